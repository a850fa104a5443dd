#ifndef VANTREL2_PLATFORM_EVENTOBJECT_H
#define VANTREL2_PLATFORM_EVENTOBJECT_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/Handle.h"

namespace platform {

// An event: manual reset (stays signalled until reset; wakes every waiter) or auto reset (a
// satisfied wait consumes the signal; wakes one waiter).
class EventObject : public HandleObject {
  public:
    EventObject(bool manualReset, bool initialState)
        : m_manualReset(manualReset), m_signalled(initialState) {}

    void Set();
    void Reset();
    uint32_t Wait(uint32_t milliseconds) override;

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const bool m_manualReset;
    bool m_signalled;
};

Handle CreateEventObject(bool manualReset, bool initialState);
// False with last error 6 when the handle is not an event.
bool SetEventObject(Handle event);
bool ResetEventObject(Handle event);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_EVENTOBJECT_H
