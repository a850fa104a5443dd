#ifndef VANTREL2_PLATFORM_CLOCK_H
#define VANTREL2_PLATFORM_CLOCK_H

#include <cstdint>
#include <memory>

namespace platform {

struct CalendarDate {
    int year;
    int month;  // 1-12
    int day;    // 1-31
};

// Wall-clock time as the lower layers use it. Tests install their own.
class Clock {
  public:
    virtual ~Clock() = default;
    // Today's date in UTC.
    virtual CalendarDate UtcDate() const;
    // Now as a file time: 100-ns units since 1601-01-01 UTC.
    virtual uint64_t FileTimeNow() const;
};

// The clock in use (never null).
std::shared_ptr<Clock> CurrentClock();
// Installs a clock; null restores the system clock. Returns the previous one.
std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock);

// Shorthands over the current clock.
CalendarDate UtcDate();
uint64_t FileTimeNow();

// Sleeps the calling thread; 0 yields.
void Sleep(uint32_t milliseconds);

// Best effort: never fails the caller, whatever the system allows.
void SetCurrentThreadPriority(int priority);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_CLOCK_H
