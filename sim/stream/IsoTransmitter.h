#ifndef VANTREL2_SIM_STREAM_ISOTRANSMITTER_H
#define VANTREL2_SIM_STREAM_ISOTRANSMITTER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/stream/FrameSource.h"
#include "sim/stream/IsoChannelBus.h"

namespace sim {

class BusCycleClock;

// The isochronous side of a simulated IIDC camera: its ISO_CHANNEL/ISO_SPEED register (0x60C)
// and ISO_EN register (0x614), and a thread that sends the camera's frames on the programmed
// channel of its bus while ISO_EN is set. Camera models route the two registers here.
class IsoTransmitter {
  public:
    static constexpr uint32_t kIsoChannelOffset = 0x60C;
    static constexpr uint32_t kIsoEnableOffset = 0x614;

    explicit IsoTransmitter(std::shared_ptr<IsoChannelBus> bus);
    ~IsoTransmitter();
    IsoTransmitter(const IsoTransmitter&) = delete;
    IsoTransmitter& operator=(const IsoTransmitter&) = delete;

    FrameSource& Source() { return m_source; }
    const std::shared_ptr<IsoChannelBus>& Bus() const { return m_bus; }

    // The register values as the bus sees them.
    void WriteChannelRegister(uint32_t value);
    uint32_t ChannelRegister() const;
    void WriteEnableRegister(uint32_t value);
    uint32_t EnableRegister() const;

    // The channel the register programs (the legacy form in bits 31-28, the IEEE-1394b form,
    // bit 15 set, in bits 13-8), and its speed.
    uint32_t Channel() const;
    uint32_t Speed() const;
    bool Transmitting() const;
    // How often ISO_EN was switched on and off.
    uint32_t EnableCount() const;
    uint32_t DisableCount() const;

    // The camera's FRAME_INFO register, read for every frame.
    void SetFrameInfoSource(std::function<uint32_t()> frameInfo);
    // The next reads of ISO_EN answer these values, one each, instead of the stored value.
    void ScriptEnableReadBack(std::deque<uint32_t> answers);
    bool TakeScriptedReadBack(uint32_t* answer);
    // Frames that found no buffer waiting and were lost.
    uint32_t FramesLost() const;

    // The cycle clock of the camera's bus. With one, frames carry cycle words from it: the
    // first frame of a transmission the cycle time of its ISO_EN on-write, each next one a frame
    // period later (frames at full rate the time they are sent). Without one, the steady clock's.
    void SetCycleClock(std::shared_ptr<BusCycleClock> clock);
    // Shifts the start of every later transmission by `cycles` bus cycles.
    void SetStartSkewCycles(int32_t cycles);

  private:
    void Run(uint64_t run);
    void StopThread(std::unique_lock<std::mutex>& lock);

    const std::shared_ptr<IsoChannelBus> m_bus;
    FrameSource m_source;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    uint32_t m_channelRegister = 0;
    bool m_enabled = false;
    // Raised by every start and stop; a thread runs while it holds the current value, so one
    // that is still being joined after a stop never comes back to life by a start meanwhile.
    uint64_t m_run = 0;
    uint32_t m_enables = 0;
    uint32_t m_disables = 0;
    uint32_t m_lost = 0;
    std::function<uint32_t()> m_frameInfo;
    std::deque<uint32_t> m_readBacks;
    std::shared_ptr<BusCycleClock> m_clock;
    int32_t m_skewCycles = 0;
    uint64_t m_startTicks = 0;  // of the current transmission, on the clock
    std::thread m_thread;
};

}  // namespace sim

#endif  // VANTREL2_SIM_STREAM_ISOTRANSMITTER_H
