#ifndef VANTREL2_SIM_USB_USBIIDCDEVICE_H
#define VANTREL2_SIM_USB_USBIIDCDEVICE_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/stream/IsoTransmitter.h"

namespace sim {

// An IIDC camera behind one of the maker's USB drivers, as far as its drivers need it: the
// isochronous registers (at their standard place, 0xFFFF F0F0060C and 0xFFFF F0F00614, through
// the transmitter), further registers a test defines, and its speed.
class UsbIidcDevice {
  public:
    static constexpr uint64_t kIsoChannelAddress = 0xFFFFF0F0060Cull;
    static constexpr uint64_t kIsoEnableAddress = 0xFFFFF0F00614ull;

    explicit UsbIidcDevice(std::shared_ptr<IsoChannelBus> bus) : m_transmitter(std::move(bus)) {}

    IsoTransmitter& Transmitter() { return m_transmitter; }
    FrameSource& Source() { return m_transmitter.Source(); }

    // A plain register; addresses never defined do not acknowledge.
    void DefineRegister(uint64_t address, uint32_t value);
    // Bus access; false: no acknowledge.
    bool Read(uint64_t address, uint32_t* value);
    bool Write(uint64_t address, uint32_t value);
    // Writes that reached an address.
    uint32_t WriteCount(uint64_t address) const;
    // Every value written to an address, oldest first.
    std::vector<uint32_t> WrittenValues(uint64_t address) const;

    // The device's USB release (bcdUSB) and its driver speed flag (4096 S480, 8192 S5000).
    uint16_t UsbRelease() const { return m_release; }
    void SetUsbRelease(uint16_t release) { m_release = release; }
    uint32_t SpeedFlag() const { return m_speedFlag; }
    void SetSpeedFlag(uint32_t flag) { m_speedFlag = flag; }

  private:
    IsoTransmitter m_transmitter;
    mutable std::mutex m_mutex;
    std::map<uint64_t, uint32_t> m_registers;
    std::map<uint64_t, std::vector<uint32_t>> m_writes;
    uint16_t m_release = 0x0200;
    uint32_t m_speedFlag = 4096;
};

}  // namespace sim

#endif  // VANTREL2_SIM_USB_USBIIDCDEVICE_H
