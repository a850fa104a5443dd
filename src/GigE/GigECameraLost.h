#ifndef VANTREL2_SRC_GIGE_GIGECAMERALOST_H
#define VANTREL2_SRC_GIGE_GIGECAMERALOST_H

#include <chrono>
#include <cstdint>

#include "platform/Mutex.h"

namespace hal {

// The process-wide news that a GigE camera stopped answering its heartbeat. Losses are counted
// rather than only signalled, so a loss that happens while no bus-event thread is waiting (one
// is inside its callback, or none is registered yet) is still reported by every registration.
// A leaf lock: nothing else is taken while it is held.
class GigECameraLost {
  public:
    static GigECameraLost& Instance();

    // One more camera lost; wakes every waiter.
    void Signal();

    // Wakes every waiter without a loss (a deregistration that cleared its flag).
    void WakeAll();

    // Waits until the loss count differs from `*seen` or `stop()` answers true. True, with
    // `*seen` set to the current count, when a loss is to be reported; false when stopped.
    // `stop` runs under the lock, so a flag cleared before WakeAll is never missed, and a
    // report is decided before any stop that follows it.
    template <class Stop>
    bool WaitForLoss(uint64_t* seen, Stop stop) {
        platform::MutexLock lock(m_lock);
        m_changed.Wait(lock, [&] { return Count() != *seen || stop(); });
        if (stop()) {
            return false;
        }
        *seen = Count();
        return true;
    }

    uint64_t Losses();

  private:
    uint64_t Count() NO_THREAD_SAFETY_ANALYSIS { return m_losses; }

    platform::Mutex m_lock;
    platform::ConditionVariable m_changed;
    uint64_t m_losses GUARDED_BY(m_lock) = 0;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGECAMERALOST_H
