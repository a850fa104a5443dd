/*
 * Turns writes to two registers into a sending thread that is started when bit 31 of the enable
 * value goes on and joined when it goes off. The thread takes frames from the source, looks up the
 * receiving stream on the bus by the programmed channel, stamps the cycle word and information
 * items, and delivers. It runs either on a fixed period or as fast as the receiver makes room.
 * Registers, counters and the run number share m_mutex, which the thread takes only for short
 * steps, so a stop has to release it while joining.
 */
#include "sim/stream/IsoTransmitter.h"

#include <chrono>

#include "sim/1394/BusCycleClock.h"
#include "sim/CameraThreadName.h"
#include "sim/stream/SimStream.h"

namespace sim {

IsoTransmitter::IsoTransmitter(std::shared_ptr<IsoChannelBus> bus) : m_bus(std::move(bus)) {}

IsoTransmitter::~IsoTransmitter() {
    std::unique_lock<std::mutex> lock(m_mutex);
    StopThread(lock);
    if (m_clock) {
        m_clock->Detach(m_enabled);
    }
}

// The sending thread copies the clock pointer when it starts, so a clock set during a transmission
// stamps frames only from the next one on.
void IsoTransmitter::SetCycleClock(std::shared_ptr<BusCycleClock> clock) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_clock) {
        m_clock->Detach(m_enabled);
    }
    m_clock = std::move(clock);
    if (m_clock) {
        m_clock->Attach();
    }
}

void IsoTransmitter::SetStartSkewCycles(int32_t cycles) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_skewCycles = cycles;
}

void IsoTransmitter::WriteChannelRegister(uint32_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_channelRegister = value;
}

uint32_t IsoTransmitter::ChannelRegister() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_channelRegister;
}

void IsoTransmitter::WriteEnableRegister(uint32_t value) {
    const bool on = (value & 0x80000000u) != 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Writing the state the register already has changes nothing: no second thread starts, and
    // neither the counters nor the clock see it.
    if (on == m_enabled) {
        return;
    }
    if (on) {
        ++m_enables;
        m_enabled = true;
        if (m_clock) {
            // A negative skew becomes a large unsigned number, and the addition wraps modulo 2^64,
            // which subtracts: a skew of -1 starts the transmission one kTicksPerCycle earlier.
            const int64_t skew = static_cast<int64_t>(m_skewCycles) *
                                 static_cast<int64_t>(BusCycleClock::kTicksPerCycle);
            m_startTicks = m_clock->OnSwitchedOn() + static_cast<uint64_t>(skew);
        }
        // The thread gets its own run number by value, so a later change of m_run ends it. Its
        // first lock in Run waits until this method lets go of m_mutex, by which time m_startTicks
        // is set.
        const uint64_t run = ++m_run;
        m_thread = std::thread([this, run] { Run(run); });
    } else {
        ++m_disables;
        m_enabled = false;
        if (m_clock) {
            m_clock->OnSwitchedOff();
        }
        StopThread(lock);
    }
}

// Must be called with the lock held, and returns with it held again. Raising m_run first makes the
// wait conditions in Run true, so the thread leaves at its next check.
void IsoTransmitter::StopThread(std::unique_lock<std::mutex>& lock) {
    ++m_run;
    m_wake.notify_all();
    if (m_thread.joinable()) {
        // The handle is moved out before unlocking, so m_thread is empty and a start that slips in
        // during the join can assign a new thread to it. Joining with the mutex held would
        // deadlock, since Run needs it to see the new run number.
        std::thread thread = std::move(m_thread);
        lock.unlock();
        thread.join();
        lock.lock();
    }
}

uint32_t IsoTransmitter::EnableRegister() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled ? 0x80000000u : 0;
}

// Takes m_mutex through ChannelRegister, so it must not be called with that mutex held. Both
// 0x50000000 and 0x8500 give channel 5: the first from its top four bits, the second as 0x85 & 63.
uint32_t IsoTransmitter::Channel() const {
    const uint32_t value = ChannelRegister();
    return (value & 0x8000) != 0 ? (value >> 8) & 63 : value >> 28;
}

// Bit 15 picks the form here as well: 0x8502 gives speed 2 from its low three bits, and 0x52000000
// gives 2 from bits 25-24.
uint32_t IsoTransmitter::Speed() const {
    const uint32_t value = ChannelRegister();
    return (value & 0x8000) != 0 ? value & 7 : (value >> 24) & 3;
}

bool IsoTransmitter::Transmitting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled;
}

uint32_t IsoTransmitter::EnableCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enables;
}

uint32_t IsoTransmitter::DisableCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_disables;
}

void IsoTransmitter::SetFrameInfoSource(std::function<uint32_t()> frameInfo) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameInfo = std::move(frameInfo);
}

void IsoTransmitter::ScriptEnableReadBack(std::deque<uint32_t> answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readBacks = std::move(answers);
}

// When the script is used up, `answer` is left untouched and the caller has to supply the value.
bool IsoTransmitter::TakeScriptedReadBack(uint32_t* answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_readBacks.empty()) {
        return false;
    }
    *answer = m_readBacks.front();
    m_readBacks.pop_front();
    return true;
}

uint32_t IsoTransmitter::FramesLost() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lost;
}

void IsoTransmitter::Run(uint64_t run) {
    NameCameraThread();
    auto next = std::chrono::steady_clock::now();
    std::shared_ptr<BusCycleClock> clock;
    uint64_t startTicks = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        clock = m_clock;
        startTicks = m_startTicks;
    }
    uint64_t sent = 0;  // frames of this transmission, lost ones included
    for (;;) {
        // Configuration and channel are read afresh for each pass, so changes take effect while
        // the transmission runs.
        const FrameSourceConfig config = m_source.Config();
        const uint32_t channel = Channel();
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (config.periodMicroseconds != 0) {
                // The deadline advances from the previous deadline, not from the current time, so
                // a late frame does not delay the ones after it.
                next += std::chrono::microseconds(config.periodMicroseconds);
                m_wake.wait_until(lock, next, [&] { return m_run != run; });
            }
            if (m_run != run) {
                return;
            }
        }
        if (!m_source.HasBudget()) {
            // The budget is spent: hold until ISO_EN goes off.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(1), [&] { return m_run != run; });
            continue;
        }
        std::shared_ptr<SimStream> stream = m_bus->StreamOn(channel);
        if (config.periodMicroseconds == 0) {
            // Full rate: a frame as soon as the receiver has room for all of it.
            if (!stream || !stream->WaitForRoom(config.frameBytes, 5)) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait_for(lock, std::chrono::milliseconds(stream ? 0 : 1),
                                [&] { return m_run != run; });
                continue;
            }
        }
        Frame frame = m_source.Next();
        if (clock) {
            // Paced frames get a computed time rather than the moment of sending: frame 0 carries
            // startTicks and frame 3 carries startTicks plus three periods, however late the
            // thread woke.
            frame.cycleWord =
                config.periodMicroseconds != 0
                    ? BusCycleClock::WordOf(startTicks + sent * BusCycleClock::TicksOfMicroseconds(
                                                                    config.periodMicroseconds))
                    : clock->Word();
        }
        ++sent;
        std::function<uint32_t()> frameInfo;
        {
            // The callback is copied and then called without the mutex, so it may call this
            // object's own methods.
            std::lock_guard<std::mutex> lock(m_mutex);
            frameInfo = m_frameInfo;
        }
        const uint32_t mask = frameInfo && config.embedFrameInfo ? frameInfo() : 0;
        for (uint32_t item = 0; item < kFrameInfoItems; ++item) {
            if ((mask & (1u << item)) == 0) {
                continue;
            }
            uint32_t value = 0;
            if (item == 0) {
                value = frame.cycleWord;
            } else if (item == kFrameNumberItem) {
                value = frame.number;
            }
            // Items are packed without gaps in bit order: with bits 0 and kFrameNumberItem set,
            // the frame number directly follows the cycle word. Other selected items are sent as
            // 0.
            frame.items[frame.itemCount++] = value;
        }
        // A lost frame has already been counted in `sent`, so the cycle words of later frames keep
        // their places.
        if (!stream || !stream->DeliverFrame(frame)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_lost;
        }
    }
}

}  // namespace sim
