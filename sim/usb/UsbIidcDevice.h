#ifndef VANTREL2_SIM_USB_USBIIDCDEVICE_H
#define VANTREL2_SIM_USB_USBIIDCDEVICE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/iidc/IidcCamera.h"
#include "sim/stream/IsoTransmitter.h"

namespace sim {

// An IIDC camera behind one of the maker's USB drivers: the camera model's registers, with its
// isochronous registers (0xFFFF F0F0060C and 0xFFFF F0F00614) driving a transmitter, and its
// USB release and speed.
class UsbIidcDevice {
  public:
    static constexpr uint64_t kIsoChannelAddress = 0xFFFFF0F0060Cull;
    static constexpr uint64_t kIsoEnableAddress = 0xFFFFF0F00614ull;

    // Without a camera the device is the generic colour camera.
    explicit UsbIidcDevice(std::shared_ptr<IsoChannelBus> bus,
                           std::shared_ptr<IidcCamera> camera = nullptr);

    const std::shared_ptr<IidcCamera>& Camera() const { return m_camera; }
    IsoTransmitter& Transmitter() { return *m_transmitter; }
    const std::shared_ptr<IsoTransmitter>& TransmitterPointer() const { return m_transmitter; }
    FrameSource& Source() { return m_transmitter->Source(); }

    // A plain register; addresses never defined do not acknowledge.
    void DefineRegister(uint64_t address, uint32_t value);
    // Bus access; false: no acknowledge.
    bool Read(uint64_t address, uint32_t* value);
    bool Write(uint64_t address, uint32_t value);
    // Writes that reached an address.
    uint32_t WriteCount(uint64_t address) const;
    // Every value written to an address and acknowledged, oldest first.
    std::vector<uint32_t> WrittenValues(uint64_t address) const;

    // The device's USB release (bcdUSB) and its driver speed flag (4096 S480, 8192 S5000).
    uint16_t UsbRelease() const { return m_release; }
    void SetUsbRelease(uint16_t release) { m_release = release; }
    uint32_t SpeedFlag() const { return m_speedFlag; }
    void SetSpeedFlag(uint32_t flag) { m_speedFlag = flag; }

  private:
    const std::shared_ptr<IidcCamera> m_camera;
    const std::shared_ptr<IsoTransmitter> m_transmitter;
    uint16_t m_release = 0x0200;
    uint32_t m_speedFlag = 4096;
};

}  // namespace sim

#endif  // VANTREL2_SIM_USB_USBIIDCDEVICE_H
