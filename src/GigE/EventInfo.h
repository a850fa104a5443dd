#ifndef VANTREL2_SRC_GIGE_EVENTINFO_H
#define VANTREL2_SRC_GIGE_EVENTINFO_H

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/Mutex.h"
#include "platform/UdpSocket.h"

// One receive buffer of the message channel. One byte more than the largest event datagram
// taken, so that a longer datagram shows itself instead of arriving cut to size.
struct EventReceiveEntry {
    enum : uint32_t { kBufferSize = 576 };
    std::array<uint8_t, kBufferSize + 1> buffer{};
    uint32_t received = 0;
};

// The message channel of one socket-path camera: a socket the camera sends its event commands
// to, a thread that receives, acknowledges and queues them, and the queue the caller takes them
// from one at a time.
//
// Lock order: eventLock, then postedLock (a caller handing an entry back holds the first while
// it takes the second); the event thread takes them one after the other, never both.
struct EventInfo {
    platform::UdpSocket socket;
    sockaddr_in localAddress{};
    uint32_t cameraPort = 0;  // the camera's message source port; 0 when it has none to tell
    uint32_t cameraIp = 0;    // host order
    uint32_t bufferSize = EventReceiveEntry::kBufferSize;
    std::atomic<bool> stop{false};
    boost::thread eventThread;

    platform::Mutex postedLock;
    platform::ConditionVariable postedCondition;
    std::deque<EventReceiveEntry*> posted GUARDED_BY(postedLock);

    platform::Mutex eventLock ACQUIRED_BEFORE(postedLock);
    platform::ConditionVariable eventCondition;
    std::deque<EventReceiveEntry*> queue GUARDED_BY(eventLock);
    uint64_t cancels GUARDED_BY(eventLock) = 0;  // a waiter that sees it move ends with 35
    bool closing GUARDED_BY(eventLock) = false;
    uint32_t callers GUARDED_BY(eventLock) = 0;  // inside a wait, cancel or flush
    uint32_t waiting GUARDED_BY(eventLock) = 0;  // of them, waiting for an event

    // The event thread's own: the request id of the event it queued last.
    bool anyQueued = false;
    uint16_t lastQueuedId = 0;

    std::vector<std::unique_ptr<EventReceiveEntry>> entries;  // owns every receive entry
};

#endif  // VANTREL2_SRC_GIGE_EVENTINFO_H
