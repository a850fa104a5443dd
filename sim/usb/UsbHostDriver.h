#ifndef VANTREL2_SIM_USB_USBHOSTDRIVER_H
#define VANTREL2_SIM_USB_USBHOSTDRIVER_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/DriverHandshake.h"
#include "sim/SimDriver.h"
#include "sim/World.h"
#include "sim/iidc/IidcCamera.h"
#include "sim/stream/IsoTransmitter.h"
#include "sim/stream/StreamEngine.h"

namespace sim {

// The IIDC side of the maker's USB 3 host-controller driver: IIDC-style USB devices addressed by
// their device address (the node id of their records), the device-number and bus-number
// requests, the USB topology (device address, root port and route string of every device and
// hub), the controller's registers (an xHCI-like register file: CAPLENGTH in register 0, PORTSC
// and PORTLI per root port), register and ROM access through the async requests, speeds, the
// handshake and isochronous streams of the devices.
class UsbHostDriver : public SimDriver {
  public:
    static constexpr uint32_t kIoctlHostRegister = 0x22217C;
    static const char* const kInterfaceClass;

    explicit UsbHostDriver(uint32_t busFirstWord = 0);

    // A device at `address` under root port `rootPort`, reached through the hubs that
    // `routeString` names (nibble k the downstream port of the hub at tier k+1; 0 directly on
    // the root port); its ISO registers stream on the controller's channels.
    void AddDevice(uint16_t address, std::shared_ptr<IidcCamera> camera, uint32_t rootPort,
                   uint32_t speedFlag = 8192, uint32_t routeString = 0);
    // A hub: it appears in the topology like a device but is no camera and is not enumerated.
    void AddHub(uint16_t address, uint32_t rootPort, uint32_t routeString);
    std::shared_ptr<IsoTransmitter> Transmitter(uint16_t address) const;
    std::shared_ptr<IidcCamera> Camera(uint16_t address) const;

    // A controller register; offsets never set do not answer.
    void SetHostRegister(uint32_t offset, uint32_t value);
    std::vector<uint32_t> HostRegisterReads() const;
    // Topology entries the topology request reports beyond the devices (a device plugged in
    // between two reads, say).
    void SetExtraTopologyEntries(uint32_t count);

    DriverHandshake& Handshake() { return m_handshake; }
    StreamEngine& Streams() { return m_streams; }

  protected:
    void Handle(const std::shared_ptr<platform::DeviceRequest>& request) override;
    void OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request) override;

  private:
    // Where a device or hub sits in the USB tree.
    struct TopologyPlace {
        uint32_t rootPort = 0;
        uint32_t routeString = 0;
    };
    struct Device {
        std::shared_ptr<IidcCamera> camera;
        std::shared_ptr<IsoTransmitter> transmitter;
        TopologyPlace place;
        uint32_t speedFlag = 8192;
    };
    void Topology(const std::shared_ptr<platform::DeviceRequest>& request);

    const uint32_t m_busFirst;
    const std::shared_ptr<IsoChannelBus> m_bus;
    DriverHandshake m_handshake;
    StreamEngine m_streams;
    mutable std::mutex m_mutex;  // guards the maps below; never held while completing
    std::map<uint16_t, Device> m_devices;
    std::map<uint16_t, TopologyPlace> m_hubs;
    std::map<uint32_t, uint32_t> m_registers;
    std::vector<uint32_t> m_registerReads;
    uint32_t m_extraEntries = 0;
};

// A host controller in the world: its device node (setup class of USB host controllers) and
// its interface. Answers the interface path.
std::string AddUsbHostController(World& world, const std::shared_ptr<UsbHostDriver>& driver,
                                 uint32_t index);

}  // namespace sim

#endif  // VANTREL2_SIM_USB_USBHOSTDRIVER_H
