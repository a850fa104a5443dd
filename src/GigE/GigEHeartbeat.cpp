#include "src/GigE/GigEHeartbeat.h"

#include <algorithm>
#include <atomic>
#include <boost/thread/thread.hpp>
#include <map>
#include <memory>

#include "platform/Mutex.h"
#include "src/GigE/GigECameraLost.h"
#include "src/GigE/gige_entry.h"

namespace {

enum : uint32_t {
    kHeartbeatTimeoutRegister = 0x0938,
    kControlPrivilegeRegister = 0x0A00,
    kFailuresForLoss = 3,
    kMinIntervalMs = 100,
    kMaxIntervalMs = 5000,
};

constexpr long kFailedBeatPauseMs = 500;
constexpr long kStopWaitMs = 5000;

struct HeartbeatEntry {
    uint64_t generation = 0;  // tells a restarted heartbeat's thread from the one it replaced
    bool running = false;
    std::shared_ptr<boost::thread> thread;
};

// The heartbeat table. A leaf lock as far as this file goes: a beat's register reads (and the
// GigE mutex they take) happen with it released, and a stop waits for a thread only after
// releasing it, so a thread never waits on a stop that waits on it.
platform::Mutex g_heartbeatMutex;
std::map<void*, HeartbeatEntry> g_heartbeats GUARDED_BY(g_heartbeatMutex);
uint64_t g_nextGeneration GUARDED_BY(g_heartbeatMutex) = 0;
std::atomic<uint32_t> g_liveThreads{0};

bool StillRunning(void* camera, uint64_t generation) {
    platform::MutexLock lock(g_heartbeatMutex);
    const auto found = g_heartbeats.find(camera);
    return found != g_heartbeats.end() && found->second.generation == generation &&
           found->second.running;
}

void Beat(void* camera, uint64_t generation) {
    uint32_t failures = 0;
    while (StillRunning(camera, generation)) {
        uint32_t timeout = 0;
        if (HAL_GvcpReadReg(camera, kHeartbeatTimeoutRegister, &timeout) == HalOk) {
            failures = 0;
            // Cameras that count only control-privilege reads as a heartbeat keep control too.
            uint32_t privilege = 0;
            HAL_GvcpReadReg(camera, kControlPrivilegeRegister, &privilege);
            boost::this_thread::sleep(
                boost::posix_time::milliseconds(hal::gige_heartbeat_interval_ms(timeout)));
            continue;
        }
        if (++failures >= kFailuresForLoss) {
            hal::GigECameraLost::Instance().Signal();
            return;
        }
        boost::this_thread::sleep(boost::posix_time::milliseconds(kFailedBeatPauseMs));
    }
}

void GigEHeartbeatThread(void* camera, uint64_t generation) {
    if (camera == nullptr) {
        return;
    }
    ++g_liveThreads;
    try {
        Beat(camera, generation);
    } catch (const boost::thread_interrupted&) {
        // Stopped: leave quietly.
    }
    --g_liveThreads;
}

}  // namespace

namespace hal {

uint32_t gige_heartbeat_interval_ms(uint32_t timeoutRegister) {
    return std::clamp<uint32_t>(timeoutRegister / 2, kMinIntervalMs, kMaxIntervalMs);
}

}  // namespace hal

HALError gige_start_heartbeat(void* camera) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    platform::MutexLock lock(g_heartbeatMutex);
    if (g_heartbeats.count(camera) != 0) {
        return HalOk;
    }
    HeartbeatEntry& entry = g_heartbeats[camera];
    entry.generation = ++g_nextGeneration;
    entry.running = true;
    entry.thread = std::make_shared<boost::thread>(GigEHeartbeatThread, camera, entry.generation);
    return HalOk;
}

HALError gige_stop_heartbeat(void* camera) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    std::shared_ptr<boost::thread> thread;
    {
        platform::MutexLock lock(g_heartbeatMutex);
        const auto found = g_heartbeats.find(camera);
        if (found == g_heartbeats.end()) {
            return HalOk;
        }
        found->second.running = false;
        thread = std::move(found->second.thread);
        g_heartbeats.erase(found);
        thread->interrupt();
    }
    // The record is freed after this returns, so the thread must have left it: a beat inside
    // a long transaction (many retries of a long time-out) is waited for past the usual bound.
    if (!thread->timed_join(boost::posix_time::milliseconds(kStopWaitMs))) {
        thread->join();
    }
    return HalOk;
}

HALError HAL_GigESetHeartbeat(void* camera, bool enable) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    return enable ? gige_start_heartbeat(camera) : gige_stop_heartbeat(camera);
}

namespace hal {

bool gige_has_heartbeat(void* camera) {
    platform::MutexLock lock(g_heartbeatMutex);
    return g_heartbeats.count(camera) != 0;
}

uint32_t gige_heartbeat_threads() {
    return g_liveThreads.load();
}

}  // namespace hal
