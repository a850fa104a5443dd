#include "platform/Clock.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/ServiceSlot.h"

namespace platform {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifferenceSeconds = 11644473600ULL;

ServiceSlot<Clock> g_clock;

}  // namespace

CalendarDate Clock::UtcDate() const {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    return CalendarDate{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

uint64_t Clock::FileTimeNow() const {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<uint64_t>(now.tv_sec) + kEpochDifferenceSeconds) * 10000000ULL +
           static_cast<uint64_t>(now.tv_nsec) / 100U;
}

std::shared_ptr<Clock> CurrentClock() {
    return g_clock.Current();
}

std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock) {
    return g_clock.Replace(std::move(clock));
}

CalendarDate UtcDate() {
    return CurrentClock()->UtcDate();
}

uint64_t FileTimeNow() {
    return CurrentClock()->FileTimeNow();
}

void Sleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetCurrentThreadPriority(int priority) {
    // Positive priorities ask for more of the processor, as the callers' values do; a nice value
    // below the current one needs a privilege this process rarely has, and failing is fine.
    const int bounded = priority > 19 ? 19 : (priority < -19 ? -19 : priority);
    const int nice = -bounded;
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, nice);
}

}  // namespace platform
