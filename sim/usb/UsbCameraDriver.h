#ifndef VANTREL2_SIM_USB_USBCAMERADRIVER_H
#define VANTREL2_SIM_USB_USBCAMERADRIVER_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "sim/DriverHandshake.h"
#include "sim/SimDriver.h"
#include "sim/stream/StreamEngine.h"
#include "sim/usb/UsbIidcDevice.h"

namespace sim {

// The maker's USB camera driver: one device interface per USB 2 camera. It serves the camera's
// registers (node id 0), its device descriptor and speed, the endpoint reset, and streams with a
// status request and a data request per transfer. USB3 Vision commands are refused at once.
class UsbCameraDriver : public SimDriver {
  public:
    static constexpr uint32_t kIoctlMaxSpeed = 0x222058;
    static constexpr uint32_t kIoctlEndpointReset = 0x222188;
    static constexpr uint32_t kIoctlDeviceDescriptor = 0x222194;

    // Without a camera the driver serves the generic colour camera.
    explicit UsbCameraDriver(std::shared_ptr<IidcCamera> camera = nullptr);

    static constexpr uint32_t kIoctlHandshake = 0x22218C;

    UsbIidcDevice& Device() { return m_device; }
    DriverHandshake& Handshake() { return m_handshake; }
    StreamEngine& Streams() { return m_engine; }
    // The camera is unplugged: its streams end with 55 (the world removes its path).
    void Unplug() { m_engine.RemoveDevice(); }
    uint32_t EndpointResets() const { return m_endpointResets.load(); }

  protected:
    void Handle(const std::shared_ptr<platform::DeviceRequest>& request) override;
    void OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request) override;

  private:
    std::shared_ptr<IsoChannelBus> m_bus;
    UsbIidcDevice m_device;
    StreamEngine m_engine;
    DriverHandshake m_handshake;
    std::atomic<uint32_t> m_endpointResets{0};
};

}  // namespace sim

#endif  // VANTREL2_SIM_USB_USBCAMERADRIVER_H
