#ifndef VANTREL2_SIM_GIGE_GIGESIMCAMERA_H
#define VANTREL2_SIM_GIGE_GIGESIMCAMERA_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/gige/GigESimFaultScript.h"
#include "sim/gige/GigESimHeartbeat.h"
#include "sim/gige/GigESimLog.h"
#include "sim/iidc/IidcCamera.h"

namespace sim {

// One datagram the camera sends.
struct GigESimDatagram {
    sockaddr_in destination{};
    std::vector<uint8_t> bytes;
    uint32_t delayMs = 0;          // after the request arrived
    bool fromOtherSource = false;  // from another port than the control port
    std::string note;
};

// The simulated GigE Vision camera's protocol engine, without sockets: GVCP (discovery,
// register and memory access, PENDING_ACK, control privilege) and the maker's older register
// protocol on the same port, over a register map and memory, with a fault script and a log.
//
// Address spaces: GVCP addresses and the older protocol's space 0x7F (address high 0xFFFF) are
// one store; the older protocol's spaces 0x80 and 0x81 are stores of their own. GVCP accesses
// outside the mapped ranges answer status 0x8003; the older protocol reads unset quadlets as 0.
class GigESimCamera {
  public:
    struct Identity {
        bool gvcp = true;    // answers GVCP (discovery, register and memory access)
        bool legacy = true;  // answers the older register protocol
        // Several operations in one READREG or WRITEREG; without it the camera acts on the
        // first only, as a camera that does not advertise it may.
        bool concatenation = true;
        // PACKETRESEND is taken (GVCP capability bit 0x04) and handed to the resend observer.
        bool packetResend = true;
        // FORCEIP: a controlled camera discards it, as the standard asks; the acknowledge goes
        // to the requester, or to the limited broadcast address when asked or by this option.
        bool forceIpWhileControlled = false;
        bool broadcastForceIpAck = false;
        uint32_t ip = 0x7F000002;  // host order
        uint32_t subnetMask = 0xFF000000;
        uint32_t gateway = 0;
        uint16_t macHigh = 0x00C0;
        uint32_t macLow = 0xDE123456;
        std::string manufacturer = "Halvorn";
        std::string model = "Simulated GigE Vision camera";
        std::string deviceVersion = "1.0";
        std::string manufacturerInfo;
        std::string serialNumber = "9021345";
        std::string userName;
        // The first URL register's text; empty for the URL of the camera's own description.
        std::string firstUrl;
        // Further cameras this one answers discovery for, as a server that speaks for many
        // does: each a copy of the camera's own acknowledge with this low MAC word.
        std::vector<uint32_t> alsoDiscoveredAs;
    };

    enum : uint32_t {
        kRegVersion = 0x0000,
        kRegDeviceMode = 0x0004,
        kRegMacHigh = 0x0008,
        kRegMacLow = 0x000C,
        kRegCurrentIp = 0x0024,
        kRegSubnetMask = 0x0034,
        kRegGateway = 0x0044,
        kRegManufacturer = 0x0048,
        kRegModel = 0x0068,
        kRegDeviceVersion = 0x0088,
        kRegManufacturerInfo = 0x00A8,
        kRegSerialNumber = 0x00D8,
        kRegUserName = 0x00E8,
        kRegIpConfigOptions = 0x0010,
        kRegIpConfigCurrent = 0x0014,
        kRegFirstUrl = 0x0200,
        kRegSecondUrl = 0x0400,
        kRegInterfaceCount = 0x0600,
        kRegLinkSpeed = 0x0670,  // Mbit/s
        kRegMessageChannels = 0x0900,
        kRegStreamChannels = 0x0904,
        kRegCapability = 0x0934,
        kRegHeartbeatTimeout = 0x0938,
        kRegTickFrequencyHigh = 0x093C,
        kRegTickFrequencyLow = 0x0940,
        kRegGvcpConfiguration = 0x0954,
        kRegControlPrivilege = 0x0A00,
        kRegPrimaryPort = 0x0A04,
        kRegPrimaryAddress = 0x0A14,
        kRegMessagePort = 0x0B00,
        kRegMessageDestination = 0x0B10,
        kRegMessageTransmissionTimeout = 0x0B14,
        kRegMessageRetryCount = 0x0B18,
        kRegMessageSourcePort = 0x0B1C,
        kRegStreamPort = 0x0D00,
        kRegStreamPacketSize = 0x0D04,
        kRegStreamPacketDelay = 0x0D08,
        kRegStreamDestination = 0x0D18,
        // The maker's registers of the older protocol (space 0x7F).
        kRegConfigRom = 0xF0000400,
        kRegFamilySignature = 0xF3000000,
        kRegHidden = 0xF3000100,
        // The maker's delay between stream packets, in time-stamp ticks.
        kRegPacketDelayTicks = 0xF0F0404C,
        // The register description and the registers of the features it describes.
        kDescriptionAddress = 0x10000,
        kFeatureBase = 0x20000,
        kRegWidth = kFeatureBase + 0x00,
        kRegHeight = kFeatureBase + 0x04,
        kRegPixelFormat = kFeatureBase + 0x08,
        kRegPayloadSize = kFeatureBase + 0x0C,
        kRegAcquisitionMode = kFeatureBase + 0x10,
        kRegAcquisitionStart = kFeatureBase + 0x14,
        kRegAcquisitionStop = kFeatureBase + 0x18,
    };

    // GVCP capability: the heartbeat can be switched off (bit 0 of the GVCP configuration).
    static constexpr uint32_t kCapabilityHeartbeatDisable = 0x20000000;
    static constexpr uint32_t kGvcpConfigurationHeartbeatOff = 0x00000001;

    GigESimCamera();
    explicit GigESimCamera(Identity identity);

    // Handles one datagram from `source` and gives back what the camera sends in answer.
    // `broadcast` tells one that reached the camera as a broadcast: only DISCOVERY, FORCEIP and
    // older-protocol reads are answered then.
    std::vector<GigESimDatagram> OnDatagram(const sockaddr_in& source, const uint8_t* bytes,
                                            size_t size, bool broadcast = false);

    // The camera's current address (host order): FORCEIP changes it, and the server moves its
    // control socket there.
    uint32_t CurrentIp() const;

    // Puts a configuration ROM (quadlets from 0xFFFF F0000400) into the older protocol's space.
    void LoadConfigRom(const std::vector<uint32_t>& quadlets);

    // Serves the IIDC register window (0xF0F00000-0xF0F0FFFF) and the configuration ROM
    // (0xF0000400-0xF00007FF), over GVCP and the older protocol alike, from `model`: one camera
    // model on every bus. Without a model the camera's own store serves them.
    void AttachModel(std::shared_ptr<sim::IidcCamera> model);

    // The register description the first URL register names.
    static const std::string& Description();

    // The register map. `space` 0 is the GVCP store (also the older protocol's 0x7F).
    void SetRegister(uint32_t address, uint32_t value, int space = 0);
    uint32_t Register(uint32_t address, int space = 0) const;
    void SetMemory(uint32_t address, const void* data, size_t size);
    std::vector<uint8_t> Memory(uint32_t address, size_t size) const;
    void MapRange(uint32_t first, uint32_t size);  // GVCP addresses that exist

    // Heartbeat: which commands restart the timer, and what happens when control lapses (the
    // stream channel stops its stream there). Tick() lets the timer run out with no traffic;
    // the server calls it between datagrams.
    void SetHeartbeatRefresh(GigESimHeartbeat::Refresh rule);
    void SetControlLostHook(std::function<void()> hook);
    void Tick();
    bool Controlled() const;

    // An unplugged camera answers nothing and sends nothing until it is plugged in again.
    void SetUnplugged(bool unplugged) { m_unplugged = unplugged; }
    bool Unplugged() const { return m_unplugged; }
    // Called after each GVCP register write the camera took, outside the camera's lock (the
    // stream channel follows its registers this way).
    void SetWriteObserver(std::function<void(uint32_t address, uint32_t value)> observer);
    // Called for each PACKETRESEND the camera takes, outside the camera's lock.
    using ResendObserver =
        std::function<void(uint16_t block, uint32_t first, uint32_t last, uint16_t requestId)>;
    void SetResendObserver(ResendObserver observer);

    GigESimFaultScript& Faults() { return m_faults; }
    GigESimLog& Log() { return m_log; }
    const Identity& Id() const { return m_identity; }

  private:
    bool Mapped(uint32_t address, uint32_t bytes) const;
    // The model's bus address for a key of the GVCP store, or 0 when the model does not serve it.
    uint64_t ModelAddress(uint64_t key) const;
    uint32_t Load(uint64_t key) const;
    void Store(uint64_t key, uint32_t value);
    uint8_t LoadByte(uint32_t address) const;
    void StoreByte(uint32_t address, uint8_t value);
    void SetText(uint32_t address, const std::string& text, size_t field);
    bool WriteAllowed(const sockaddr_in& source) const;
    void WriteGvcpRegister(const sockaddr_in& source, uint32_t address, uint32_t value,
                           uint16_t* status);

    std::vector<GigESimDatagram> Gvcp(const sockaddr_in& source, const uint8_t* bytes, size_t size,
                                      bool broadcast);
    std::vector<uint8_t> DiscoveryAck(uint16_t id) const;
    // FORCEIP's effect; false when the camera lets the command go unanswered.
    bool ForceIp(const uint8_t* payload, uint32_t length, std::string* note);
    sockaddr_in AckDestination(const sockaddr_in& source, uint8_t flags,
                               bool broadcastAnyway) const;
    std::vector<GigESimDatagram> Legacy(const sockaddr_in& source, const uint8_t* bytes,
                                        size_t size);
    std::vector<GigESimDatagram> ApplyGvcpFault(const GigESimFaultRule& rule,
                                                const sockaddr_in& destination, uint16_t id,
                                                std::vector<uint8_t> answer);
    std::vector<GigESimDatagram> ApplyLegacyFault(const GigESimFaultRule& rule,
                                                  const sockaddr_in& source,
                                                  std::vector<uint8_t> answer);

    // Drops control when the heartbeat time-out has passed; true when it did.
    bool ExpireControl();

    mutable std::mutex m_lock;  // guards the stores, the ranges, the privilege and its timer
    Identity m_identity;
    std::unordered_map<uint64_t, uint32_t> m_store;
    std::shared_ptr<sim::IidcCamera> m_model;             // guarded by m_lock
    std::vector<std::pair<uint32_t, uint32_t>> m_ranges;  // {first, size}
    bool m_controlled = false;
    sockaddr_in m_primary{};
    GigESimHeartbeat m_heartbeat;
    std::mutex m_hookLock;  // guards m_controlLost; held while it runs, so a cleared hook is over
    std::function<void()> m_controlLost;
    std::atomic<bool> m_unplugged{false};
    std::mutex m_observerLock;  // guards m_writeObserver; held while it runs
    std::function<void(uint32_t, uint32_t)> m_writeObserver;
    bool m_observed = false;  // guarded by m_lock: an observer is set
    std::vector<std::pair<uint32_t, uint32_t>> m_observedWrites;  // guarded by m_lock
    ResendObserver m_resendObserver;                              // guarded by m_observerLock
    GigESimFaultScript m_faults;
    GigESimLog m_log;
};

}  // namespace sim

#endif  // VANTREL2_SIM_GIGE_GIGESIMCAMERA_H
