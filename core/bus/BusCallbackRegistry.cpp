/*
 * Keeps bus callbacks by id and runs them one at a time on callback threads. Snapshot hands out
 * ids, not functions, and Run looks its id up again, so a registration removed in between is
 * skipped. Run marks the call it makes in m_running, which Remove waits on. A CountThreadStarting
 * is balanced either by Run or by CountThreadNotStarted.
 */
#include "core/bus/BusCallbackRegistry.h"

#include <algorithm>
#include <utility>

namespace Vantrel2 {
namespace {

// Starts at 1: 0 is never a registration, so a null handle is never valid.
std::atomic<BusCallbackRegistry::Id> g_nextId{1};
std::atomic<size_t> g_threadsAlive{0};

}  // namespace

bool BusCallbackRegistry::Add(BusEventCallback function, BusCallbackType type, void* data, Id* id) {
    if (type != BusCallbackBusReset && type != BusCallbackArrival && type != BusCallbackRemoval) {
        return false;
    }
    platform::MutexLock lock(m_mutex);
    const Id next = g_nextId.fetch_add(1);
    m_registrations.emplace(next, Registration{function, data, type});
    m_order.push_back(next);
    *id = next;
    return true;
}

bool BusCallbackRegistry::Remove(Id id) {
    platform::MutexLock lock(m_mutex);
    auto found = m_registrations.find(id);
    if (found == m_registrations.end()) {
        return false;
    }
    // Erased before the wait, so a Run that has not looked the id up yet finds nothing and only a
    // call already marked is left to wait for.
    m_registrations.erase(found);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), id), m_order.end());
    // From inside its own call the caller would wait for itself.
    if (m_running == id && m_runningThread == std::this_thread::get_id()) {
        return true;
    }
    // The wait gives up m_mutex so that Run can clear the mark. Another call may set its own id
    // before this thread wakes, say 9 after 7, and that ends the wait for 7 as well.
    while (m_running == id) {
        m_callEnded.Wait(lock);
    }
    return true;
}

// Unlike Remove this does not wait, so the data of a running call must outlive that call.
void BusCallbackRegistry::Clear() {
    platform::MutexLock lock(m_mutex);
    m_registrations.clear();
    m_order.clear();
}

std::vector<BusCallbackRegistry::Id> BusCallbackRegistry::Snapshot(BusCallbackType type) {
    platform::MutexLock lock(m_mutex);
    std::vector<Id> ids;
    for (Id id : m_order) {
        // An id in m_order is also in the map, because both change under m_mutex; at() relies on
        // that.
        if (m_registrations.at(id).type == type) {
            ids.push_back(id);
        }
    }
    return ids;
}

void BusCallbackRegistry::Run(const std::shared_ptr<BusCallbackRegistry>& registry, Id id,
                              uint32_t serialNumber) {
    {
        platform::MutexLock turn(registry->m_runLock);
        BusEventCallback function = nullptr;
        void* data = nullptr;
        {
            // Lookup and mark share one hold of the mutex. Otherwise Remove could come between
            // them, see no running call and return just before the function is called.
            platform::MutexLock lock(registry->m_mutex);
            auto found = registry->m_registrations.find(id);
            if (found != registry->m_registrations.end()) {
                function = found->second.function;
                data = found->second.data;
                registry->m_running = id;
                registry->m_runningThread = std::this_thread::get_id();
            }
        }
        if (function != nullptr) {
            // Called from local copies with m_mutex free, so the callback may add or remove
            // registrations, its own included.
            function(data, serialNumber);
            platform::MutexLock lock(registry->m_mutex);
            registry->m_running = 0;
            registry->m_runningThread = std::thread::id();
            registry->m_callEnded.NotifyAll();
        }
    }
    // Counted out after the block, once the run lock is free for the next call.
    g_threadsAlive.fetch_sub(1);
}

size_t BusCallbackRegistry::ThreadsAlive() {
    return g_threadsAlive.load();
}

void BusCallbackRegistry::CountThreadStarting() {
    g_threadsAlive.fetch_add(1);
}

// Takes back CountThreadStarting when no thread came of it, since Run will not do so.
void BusCallbackRegistry::CountThreadNotStarted() {
    g_threadsAlive.fetch_sub(1);
}

}  // namespace Vantrel2
