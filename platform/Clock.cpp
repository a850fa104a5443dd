#include "platform/Clock.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifferenceSeconds = 11644473600ULL;

std::mutex g_clockMutex;
std::shared_ptr<Clock> g_clock;

std::shared_ptr<Clock> SystemClock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<Clock>();
    return clock;
}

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
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_clock ? g_clock : SystemClock();
}

std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    std::shared_ptr<Clock> previous = g_clock ? g_clock : SystemClock();
    g_clock = std::move(clock);
    return previous;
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
