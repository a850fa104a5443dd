#ifndef VANTREL2_SRC_U3V_U3VEVENTINFO_H
#define VANTREL2_SRC_U3V_U3VEVENTINFO_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>

#include "platform/Handle.h"
#include "platform/Mutex.h"
#include "src/u3v/U3VEventRequest.h"

// The event channel of one registration: the reads posted with the driver (pending, oldest
// first), the events received and not yet taken (oldest first), and the thread that moves
// completed reads from one queue to the other.
//
// Lock order: eventMutex, then pendingMutex.
struct U3VEventInfo {
    platform::Handle handle = nullptr;
    uint32_t maxEventSize = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    platform::Mutex eventMutex ACQUIRED_BEFORE(pendingMutex);
    platform::ConditionVariable eventChanged;
    std::deque<U3VEventRequest*> events GUARDED_BY(eventMutex);
    // Raised by every cancel wait, so a waiting consumer tells a wake-up from a spurious return.
    uint64_t wakeups GUARDED_BY(eventMutex) = 0;
    // Consumers inside U3VEventWait; the channel is destroyed only once none is left.
    uint32_t waiters GUARDED_BY(eventMutex) = 0;

    platform::Mutex pendingMutex;
    platform::ConditionVariable pendingChanged;
    std::deque<U3VEventRequest*> pending GUARDED_BY(pendingMutex);
};

#endif  // VANTREL2_SRC_U3V_U3VEVENTINFO_H
