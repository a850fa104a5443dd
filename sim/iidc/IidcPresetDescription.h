#ifndef VANTREL2_SIM_IIDC_IIDCPRESETDESCRIPTION_H
#define VANTREL2_SIM_IIDC_IIDCPRESETDESCRIPTION_H

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/iidc/IidcIdentity.h"

namespace sim {

// One register of a preset, at an offset from the command base.
struct IidcPresetRegister {
    uint32_t value = 0;
    bool writable = true;
    uint32_t writeMask = 0xFFFFFFFFu;
};

// What a GigE Vision preset answers in its GigE Vision bootstrap registers (kept for the GigE
// camera, which serves them itself).
struct GigEBootstrapPreset {
    uint32_t version = 0x00010002;  // major in bits 31-16
    std::array<uint8_t, 6> mac{};
    uint32_t ipAddress = 0;
    uint32_t subnetMask = 0;
    uint32_t defaultGateway = 0;
    std::string manufacturerName;
    std::string modelName;
    std::string deviceVersion;
    std::string serialNumber;
    std::string userDefinedName;
    // Empty: the URL of the camera's own register description.
    std::string firstUrl;
    uint32_t gvcpCapability = 0;
    uint32_t heartbeatTimeoutMs = 3000;
    // A camera whose firmware is being replaced: it marks itself so in its discovery answer and
    // tells its identity only over the older register protocol.
    bool updaterMode = false;
    // The low MAC words of further cameras the same server answers discovery for.
    std::vector<uint32_t> alsoDiscoveredAs;
};

// A simulated IIDC camera as data: its identity, its registers and its bus speed. Presets are
// built by starting from a register set and changing entries.
struct IidcPresetDescription {
    IidcIdentity identity;
    // Speed flag the IEEE-1394 drivers report (4 = S400, 8 = S800).
    uint32_t speedFlag = 4;
    std::map<uint32_t, IidcPresetRegister> registers;
    std::optional<GigEBootstrapPreset> bootstrap;

    void ReadOnly(uint32_t offset, uint32_t value) { registers[offset] = {value, false}; }
    void ReadWrite(uint32_t offset, uint32_t value, uint32_t writeMask = 0xFFFFFFFFu) {
        registers[offset] = {value, true, writeMask};
    }
    // Changes the value and keeps how the register takes writes.
    void Set(uint32_t offset, uint32_t value) { registers[offset].value = value; }
    void Remove(uint32_t offset) { registers.erase(offset); }
};

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_IIDCPRESETDESCRIPTION_H
