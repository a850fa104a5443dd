#ifndef VANTREL2_SIM_1394_BUSCYCLECLOCK_H
#define VANTREL2_SIM_1394_BUSCYCLECLOCK_H

#include <chrono>
#include <cstdint>
#include <mutex>

namespace sim {

// The cycle clock of one simulated IEEE-1394 bus: 8000 cycles a second of 3072 offset ticks
// each, read as the cycle-time word (seconds in bits 25-31, cycle count 12-24, offset 0-11).
// It runs with the process's steady clock except while held: a held clock stands still, and
// once let go runs on from where it stood.
//
// The cameras of the bus tell it when their transmission goes on and off. With the start hold
// set, the clock stands still from an on-switch that leaves a camera of the bus off until every
// camera is on, so cameras switched on one after the other start on the same cycle however the
// threads that switch them are scheduled.
class BusCycleClock {
  public:
    static constexpr uint64_t kTicksPerCycle = 3072;
    static constexpr uint64_t kCyclesPerSecond = 8000;
    static constexpr uint64_t kTicksPerSecond = kTicksPerCycle * kCyclesPerSecond;

    BusCycleClock();

    // Offset ticks since the clock began.
    uint64_t Ticks() const;
    uint32_t Word() const { return WordOf(Ticks()); }
    // The cycle-time word of a tick count; the seconds wrap at 128.
    static uint32_t WordOf(uint64_t ticks);
    static uint64_t TicksOfMicroseconds(uint64_t microseconds);

    void Hold();
    void Release();
    bool Held() const;
    void SetStartHold(bool on);

    // A camera's transmitter joins the bus, or leaves it (switched on or not).
    void Attach();
    void Detach(bool wasOn);
    // A camera's transmission goes on: the clock's time of the switch.
    uint64_t OnSwitchedOn();
    void OnSwitchedOff();

  private:
    using Steady = std::chrono::steady_clock;

    uint64_t TicksLocked() const;
    void HoldLocked();
    void ReleaseLocked();

    mutable std::mutex m_mutex;
    const Steady::time_point m_begin;
    // Time the clock stood still, left out of its count.
    Steady::duration m_skipped{0};
    bool m_held = false;
    Steady::time_point m_heldSince;
    bool m_startHold = false;
    uint32_t m_cameras = 0;
    uint32_t m_camerasOn = 0;
};

}  // namespace sim

#endif  // VANTREL2_SIM_1394_BUSCYCLECLOCK_H
