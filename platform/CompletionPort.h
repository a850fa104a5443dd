#ifndef VANTREL2_PLATFORM_COMPLETIONPORT_H
#define VANTREL2_PLATFORM_COMPLETIONPORT_H

#include <cstdint>
#include <deque>

#include "platform/Handle.h"
#include "platform/Mutex.h"
#include "platform/Overlapped.h"

namespace platform {

// One finished overlapped request as a completion port hands it out.
struct CompletionPacket {
    Overlapped* overlapped = nullptr;
    uint32_t status = 0;
    uint32_t bytes = 0;
    uintptr_t key = 0;
};

// The queue of finished overlapped requests of the device handles bound to it, in the order
// they finished. A request finished at once gets its packet as well as a pending one does.
class CompletionPort : public HandleObject {
  public:
    void Post(const CompletionPacket& packet);
    // Waits up to `milliseconds` (kInfinite: no limit) for the next packet; false on time-out
    // or once the port is closed.
    bool Take(uint32_t milliseconds, CompletionPacket* packet, bool* closed);
    size_t Queued();
    uint32_t OnClose() override;

  private:
    Mutex m_mutex;
    ConditionVariable m_posted;
    std::deque<CompletionPacket> m_packets GUARDED_BY(m_mutex);
    bool m_closed GUARDED_BY(m_mutex) = false;
};

// Binds an open device handle to a new completion port, the handle of which it answers
// (kInvalidHandle with last error 6 for a handle that is no open device, 87 for one bound
// already). Closing the port's handle wakes its waiters.
Handle CreateCompletionPort(Handle device, uintptr_t key);

// Queues a packet of the caller's own (a wake-up of a waiter, say); false with 6 for a handle
// that is no open port.
bool PostQueuedCompletion(Handle port, uint32_t bytes, uintptr_t key, Overlapped* overlapped);

// The next finished request of the port, waiting up to `milliseconds`:
// - a successful one: true, its byte count, key and record;
// - a failed one (995 for a cancelled or aborted request): false with its error as last error,
//   and its record;
// - none within the time: false, last error 258, *overlapped null;
// - a port that is no port or closed: false, last error 6, *overlapped null.
bool GetQueuedCompletion(Handle port, uint32_t* bytes, uintptr_t* key, Overlapped** overlapped,
                         uint32_t milliseconds);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_COMPLETIONPORT_H
