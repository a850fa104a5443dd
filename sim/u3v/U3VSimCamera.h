#ifndef VANTREL2_SIM_U3V_U3VSIMCAMERA_H
#define VANTREL2_SIM_U3V_U3VSIMCAMERA_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/iidc/IidcCamera.h"

namespace sim {

// How the camera answers one control command (the next one it receives, in script order).
struct U3VAckScript {
    // A pending acknowledge with this time-out goes first.
    std::optional<uint16_t> pendingMs;
    // Acknowledge reads that time out in the driver (Windows error 23) before the answer.
    uint32_t silentReads = 0;
    // The answer never comes: every acknowledge read times out.
    bool noAnswer = false;
    // Replacements for fields of the answer.
    std::optional<uint16_t> status;
    std::optional<uint16_t> commandId;
    std::optional<uint16_t> length;
    std::optional<uint16_t> bytesWritten;
    int32_t requestIdDelta = 0;
    // A read answer of only the 12 header bytes (a refusal without data).
    bool headerOnly = false;
    // The command takes effect (a write changes memory).
    bool execute = true;
};

// One control command as the camera received it.
struct U3VReceivedCommand {
    bool parsed = false;  // a well-formed memory read or write
    uint32_t prefix = 0;
    uint16_t flags = 0;
    uint16_t commandId = 0;
    uint16_t length = 0;
    uint16_t requestId = 0;
    uint64_t address = 0;
    uint16_t readLength = 0;
    std::vector<uint8_t> data;
    size_t frameSize = 0;
};

// One step of the answer the driver hands out to acknowledge reads.
struct U3VAckItem {
    bool silent = false;  // the read times out
    std::vector<uint8_t> frame;
};

// Identity of a simulated USB3 Vision camera.
struct U3VIdentity {
    std::string manufacturer = "Halvorn";
    std::string model = "U3 Sim Camera";
    std::string serialNumber = "12345678";
    uint32_t iidcChipId = 0x00BC614E;
};

// The register and memory model of a USB3 Vision camera: ABRM (protocol version, names, serial
// number, SBRM address), SBRM (capability, SIRM and EIRM addresses), SIRM, EIRM, the IIDC
// register window at 0xFFFF F0F00000, and a scriptable control responder. Reads and writes
// outside these areas are refused with status 0x8003 (invalid address).
//
// With an IIDC camera model attached, every address whose high word is 0xFFFF is the model's
// (its configuration ROM included), one little-endian quadlet per register, so the camera on
// this bus is the same camera as on the others; an access the model does not acknowledge is
// refused as an invalid address. Lock order: this camera's mutex, then the model's store.
class U3VSimCamera {
  public:
    static constexpr uint64_t kSbrm = 0x00010000;
    static constexpr uint64_t kSirm = 0x00020000;
    static constexpr uint64_t kEirm = 0x00030000;
    static constexpr uint64_t kIidcWindow = 0x0000FFFFF0F00000ull;
    static constexpr uint16_t kStatusInvalidAddress = 0x8003;

    explicit U3VSimCamera(U3VIdentity identity = {});

    const U3VIdentity& Identity() const { return m_identity; }

    // Memory as the camera holds it (little-endian registers).
    bool ReadMemory(uint64_t address, void* out, uint32_t size) const;
    bool WriteMemory(uint64_t address, const void* data, uint32_t size);
    uint32_t ReadU32(uint64_t address) const;
    void WriteU32(uint64_t address, uint32_t value);
    void SetSbrmAddress(uint64_t address);
    void SetSirmAddress(uint64_t sirm);
    void SetEventCapability(bool supported);
    void SetMaxEventTransferLength(uint32_t bytes);
    // Fills a bootstrap text field of 64 bytes exactly (no terminator when it is 64 long).
    void SetBootstrapText(uint64_t address, const std::string& text);

    bool StreamEnabled() const;
    bool EventsEnabled() const;
    uint32_t MaxEventTransferLength() const;
    uint32_t FinalTransfer1Size() const;

    // Serves the IIDC addresses from `model` from now on; null goes back to the plain window.
    void AttachModel(std::shared_ptr<IidcCamera> model);
    std::shared_ptr<IidcCamera> Model() const;

    // The IIDC configuration ROM the host-controller driver serves for this device (quadlets
    // from 0xFFFF F0000400, host order): the model's when one is attached.
    std::vector<uint32_t> ConfigRom() const;

    // Control responder.
    void ScriptNext(const U3VAckScript& script);
    // Answers one command frame: the steps the driver gives to the acknowledge reads.
    std::deque<U3VAckItem> OnCommand(const uint8_t* frame, size_t size);
    std::vector<U3VReceivedCommand> Commands() const;
    void ClearCommands();

  private:
    struct Region {
        uint64_t base;
        std::vector<uint8_t> bytes;
    };
    // True when the attached model serves the access; `*ok` then tells whether it acknowledged.
    bool ModelRead(uint64_t address, void* out, uint32_t size, bool* ok) const;
    bool ModelWrite(uint64_t address, const void* data, uint32_t size, bool* ok);
    Region* Find(uint64_t address, uint32_t size);
    const Region* Find(uint64_t address, uint32_t size) const;

    const U3VIdentity m_identity;
    mutable std::recursive_mutex m_mutex;  // guards everything below
    std::vector<Region> m_regions;
    std::deque<U3VAckScript> m_scripts;
    std::vector<U3VReceivedCommand> m_commands;
    std::shared_ptr<IidcCamera> m_model;
};

}  // namespace sim

#endif  // VANTREL2_SIM_U3V_U3VSIMCAMERA_H
