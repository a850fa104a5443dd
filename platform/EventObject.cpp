/*
 * Implements a signal that threads can wait for, plus handle-based functions that create, set and
 * reset it. The flag, not the wake-up, carries the signal, so a Set with nobody waiting is kept
 * for the next Wait.
 */
#include "platform/EventObject.h"

#include <chrono>

#include "platform/LastError.h"
#include "platform/WinError.h"

namespace platform {

void EventObject::Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
    if (m_manualReset) {
        m_changed.notify_all();
    } else {
        m_changed.notify_one();
    }
}

void EventObject::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

uint32_t EventObject::Wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (milliseconds == kInfinite) {
        // The predicate is tested before sleeping and after each wake-up, so an earlier signal
        // returns at once and a spurious wake-up goes back to sleep.
        m_changed.wait(lock, [this] { return m_signalled; });
    } else if (!m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [this] { return m_signalled; })) {
        return kWaitTimeout;
    }
    if (!m_manualReset) {
        // Cleared under the lock that saw the signal, so one Set cannot satisfy two waits.
        m_signalled = false;
    }
    return kWaitObject0;
}

Handle CreateEventObject(bool manualReset, bool initialState) {
    return RegisterHandle(std::make_shared<EventObject>(manualReset, initialState));
}

bool SetEventObject(Handle event) {
    auto object = LookupHandleAs<EventObject>(event);
    if (!object) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    object->Set();
    return true;
}

bool ResetEventObject(Handle event) {
    auto object = LookupHandleAs<EventObject>(event);
    if (!object) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    object->Reset();
    return true;
}

}  // namespace platform
