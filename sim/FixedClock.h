#ifndef VANTREL2_SIM_FIXEDCLOCK_H
#define VANTREL2_SIM_FIXEDCLOCK_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Clock.h"

namespace sim {

// A clock that shows what the test sets; installed for the lifetime of a ScopedClock.
class FixedClock : public platform::Clock {
  public:
    FixedClock(int year, int month, int day) { SetDate(year, month, day); }
    void SetDate(int year, int month, int day) {
        m_date.store(static_cast<uint32_t>(year * 10000 + month * 100 + day));
    }
    void SetFileTime(uint64_t fileTime) { m_fileTime.store(fileTime); }

    platform::CalendarDate UtcDate() const override {
        const uint32_t date = m_date.load();
        return platform::CalendarDate{static_cast<int>(date / 10000),
                                      static_cast<int>(date / 100 % 100),
                                      static_cast<int>(date % 100)};
    }
    uint64_t FileTimeNow() const override {
        const uint64_t fixed = m_fileTime.load();
        return fixed != 0 ? fixed : platform::Clock::FileTimeNow();
    }

  private:
    std::atomic<uint32_t> m_date{0};
    std::atomic<uint64_t> m_fileTime{0};
};

// Installs a clock for a scope and puts the previous one back.
class ScopedClock {
  public:
    explicit ScopedClock(std::shared_ptr<platform::Clock> clock)
        : m_previous(platform::SetClock(std::move(clock))) {}
    ~ScopedClock() { platform::SetClock(m_previous); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    std::shared_ptr<platform::Clock> m_previous;
};

}  // namespace sim

#endif  // VANTREL2_SIM_FIXEDCLOCK_H
