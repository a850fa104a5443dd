/*
 * Produces the frames of one camera: Next numbers and stamps a frame, copies the current shape
 * into it and attaches the oldest queued fault, if there is one. The shape comes from Follow until
 * Configure has been called once. Next does not look at the budget, so a caller that wants the
 * limit kept must ask HasBudget first. One mutex guards the shape, the faults and the counter.
 */
#include "sim/stream/FrameSource.h"

#include <chrono>

#include "platform/Clock.h"

namespace sim {

namespace {

// The IIDC cycle time of the moment: seconds (7 bits), cycle count (13 bits, 8000 per second)
// and cycle offset (12 bits).
uint32_t CycleWordNow() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const uint64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    // 1234567 us gives second 1, cycle 1876 and, from the 67 us left, offset 1646.
    const uint32_t seconds = static_cast<uint32_t>((us / 1000000) & 0x7F);
    const uint32_t cycles = static_cast<uint32_t>((us % 1000000) / 125);
    const uint32_t offset = static_cast<uint32_t>(((us % 125) * 3072) / 125);
    return (seconds << 25) | (cycles << 12) | offset;
}

}  // namespace

void FrameSource::Configure(const FrameSourceConfig& config) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config = config;
    m_configured = true;
}

void FrameSource::Follow(const FrameSourceConfig& config) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_configured) {
        m_config = config;
    }
}

FrameSourceConfig FrameSource::Config() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config;
}

void FrameSource::InjectFault(const FrameFault& fault) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back(fault);
}

Frame FrameSource::Next() {
    Frame frame;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        frame.number = m_next++;
        frame.bytes = m_config.frameBytes;
        frame.writePixels = m_config.writePixels;
        // A frame takes one fault at most; further faults wait for the following frames.
        if (!m_faults.empty()) {
            frame.hasFault = true;
            frame.fault = m_faults.front();
            m_faults.pop_front();
        }
    }
    frame.fileTime = platform::FileTimeNow();
    frame.cycleWord = CycleWordNow();
    return frame;
}

bool FrameSource::HasBudget() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_next is also the number of frames handed out, so a budget of 3 allows frames 0, 1 and 2.
    return m_config.frameBudget == 0 || m_next < m_config.frameBudget;
}

uint32_t FrameSource::FramesSent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_next;
}

}  // namespace sim
