#ifndef VANTREL2_CORE_BUS_BUSCALLBACKREGISTRY_H
#define VANTREL2_CORE_BUS_BUSCALLBACKREGISTRY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <vantrel2/Vantrel2Types.h>

#include "platform/Mutex.h"

namespace Vantrel2 {

// The application's bus callbacks. Owned by shared pointer: the registry's owner and every
// callback thread it starts hold it, so a thread that runs after its owner is gone still finds
// the registry it was started for (now empty, so it calls nothing).
//
// Registrations are known by numbers taken from a process-wide count and never reused, so a
// stale thread cannot call a newer registration that happens to sit where an old one was.
//
// Lock order: run lock -> registry mutex. The registry mutex is never held while a callback
// runs, and nothing else is taken under it; the run lock is held by a callback thread for the
// whole of its call, so calls are made one at a time, and it is taken by nothing else.
class BusCallbackRegistry {
  public:
    using Id = uint64_t;

    BusCallbackRegistry() = default;
    BusCallbackRegistry(const BusCallbackRegistry&) = delete;
    BusCallbackRegistry& operator=(const BusCallbackRegistry&) = delete;

    // False for a type other than the three; may throw std::bad_alloc.
    bool Add(BusEventCallback function, BusCallbackType type, void* data, Id* id);
    // False when `id` is not registered. Once it returns no call of the registration runs or can
    // start, unless the caller is that call itself, which it does not wait for.
    bool Remove(Id id);
    // Drops every registration; calls already running go on, none starts.
    void Clear();
    // The registrations of a type, in registration order.
    std::vector<Id> Snapshot(BusCallbackType type);

    // The body of one callback thread: waits its turn, then calls the registration when it is
    // still registered.
    static void Run(const std::shared_ptr<BusCallbackRegistry>& registry, Id id,
                    uint32_t serialNumber);
    // Callback threads started and not yet ended, in the whole process.
    static size_t ThreadsAlive();
    // For the starter of a thread, before it starts it (Run counts it out).
    static void CountThreadStarting();
    static void CountThreadNotStarted();

  private:
    struct Registration {
        BusEventCallback function = nullptr;
        void* data = nullptr;
        BusCallbackType type = BusCallbackBusReset;
    };

    platform::Mutex m_runLock ACQUIRED_BEFORE(m_mutex);
    platform::Mutex m_mutex;
    platform::ConditionVariable m_callEnded;
    std::map<Id, Registration> m_registrations GUARDED_BY(m_mutex);
    std::vector<Id> m_order GUARDED_BY(m_mutex);
    Id m_running GUARDED_BY(m_mutex) = 0;  // the registration whose call runs now, 0 for none
    std::thread::id m_runningThread GUARDED_BY(m_mutex);
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_BUSCALLBACKREGISTRY_H
