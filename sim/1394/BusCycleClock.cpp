/*
 * Derives bus time from the steady clock minus the time spent held, so nothing has to tick in the
 * background. Holding notes the moment, and releasing adds the pause to m_skipped. The camera
 * calls keep two counts that decide when a start hold begins and ends. Methods ending in Locked
 * expect m_mutex to be held.
 */
#include "sim/1394/BusCycleClock.h"

namespace sim {

BusCycleClock::BusCycleClock() : m_begin(Steady::now()) {}

uint64_t BusCycleClock::Ticks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return TicksLocked();
}

uint64_t BusCycleClock::TicksLocked() const {
    const Steady::time_point at = m_held ? m_heldSince : Steady::now();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at - m_begin - m_skipped);
    const uint64_t count = ns.count() > 0 ? static_cast<uint64_t>(ns.count()) : 0;
    // 24.576 ticks a microsecond, without overflow for some thousand years.
    return count / 1000000000 * kTicksPerSecond + count % 1000000000 * kTicksPerSecond / 1000000000;
}

uint32_t BusCycleClock::WordOf(uint64_t ticks) {
    const uint64_t cycles = ticks / kTicksPerCycle;
    const uint32_t seconds = static_cast<uint32_t>((cycles / kCyclesPerSecond) % 128);
    const uint32_t count = static_cast<uint32_t>(cycles % kCyclesPerSecond);
    const uint32_t offset = static_cast<uint32_t>(ticks % kTicksPerCycle);
    return (seconds << 25) | (count << 12) | offset;
}

uint64_t BusCycleClock::TicksOfMicroseconds(uint64_t microseconds) {
    return microseconds * kTicksPerSecond / 1000000;
}

void BusCycleClock::Hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    HoldLocked();
}

void BusCycleClock::Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ReleaseLocked();
}

bool BusCycleClock::Held() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

void BusCycleClock::HoldLocked() {
    // A second hold must not move m_heldSince, or the clock would jump forward.
    if (!m_held) {
        m_heldSince = Steady::now();
        m_held = true;
    }
}

void BusCycleClock::ReleaseLocked() {
    if (m_held) {
        m_skipped += Steady::now() - m_heldSince;
        m_held = false;
    }
}

void BusCycleClock::SetStartHold(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_startHold = on;
}

void BusCycleClock::Attach() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_cameras;
}

void BusCycleClock::Detach(bool wasOn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cameras > 0) {
        --m_cameras;
    }
    if (wasOn && m_camerasOn > 0) {
        --m_camerasOn;
    }
    // The camera leaving may have been the last one still off, so the others need not wait longer.
    if (m_startHold && m_camerasOn >= m_cameras) {
        ReleaseLocked();
    }
}

uint64_t BusCycleClock::OnSwitchedOn() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_camerasOn;
    if (m_startHold) {
        if (m_camerasOn < m_cameras) {
            HoldLocked();
        }
    }
    // Read before the release: of two cameras, the first stops the clock and the second reads the
    // same tick before it runs on.
    const uint64_t ticks = TicksLocked();
    if (m_startHold && m_camerasOn >= m_cameras) {
        ReleaseLocked();
    }
    return ticks;
}

void BusCycleClock::OnSwitchedOff() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_camerasOn > 0) {
        --m_camerasOn;
    }
}

}  // namespace sim
