#include "sim/stream/IsoTransmitter.h"

#include <chrono>

#include "sim/stream/SimStream.h"

namespace sim {

IsoTransmitter::IsoTransmitter(std::shared_ptr<IsoChannelBus> bus) : m_bus(std::move(bus)) {}

IsoTransmitter::~IsoTransmitter() {
    std::unique_lock<std::mutex> lock(m_mutex);
    StopThread(lock);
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
    if (on == m_enabled) {
        return;
    }
    if (on) {
        ++m_enables;
        m_enabled = true;
        const uint64_t run = ++m_run;
        m_thread = std::thread([this, run] { Run(run); });
    } else {
        ++m_disables;
        m_enabled = false;
        StopThread(lock);
    }
}

void IsoTransmitter::StopThread(std::unique_lock<std::mutex>& lock) {
    ++m_run;
    m_wake.notify_all();
    if (m_thread.joinable()) {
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

uint32_t IsoTransmitter::Channel() const {
    const uint32_t value = ChannelRegister();
    return (value & 0x8000) != 0 ? (value >> 8) & 63 : value >> 28;
}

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

void IsoTransmitter::Run(uint64_t run) {
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        const FrameSourceConfig config = m_source.Config();
        const uint32_t channel = Channel();
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (config.periodMicroseconds != 0) {
                next += std::chrono::microseconds(config.periodMicroseconds);
                m_wake.wait_until(lock, next, [&] { return m_run != run; });
            }
            if (m_run != run) {
                return;
            }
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
        const Frame frame = m_source.Next();
        if (stream) {
            stream->DeliverFrame(frame);
        }
    }
}

}  // namespace sim
