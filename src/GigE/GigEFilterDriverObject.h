#ifndef VANTREL2_SRC_GIGE_GIGEFILTERDRIVEROBJECT_H
#define VANTREL2_SRC_GIGE_GIGEFILTERDRIVEROBJECT_H

#include <cstdint>
#include <list>
#include <memory>

#include "platform/Handle.h"
#include "platform/Overlapped.h"
#include "src/GigE/GigEBufferTokens.h"
#include "src/GigE/GigEFilterDriverRecords.h"

namespace hal {

// One open of a GigE filter driver: for a stream, or a probe that only sees whether a driver
// opens. The failures are the interface's error codes (0 none).
//
// Threads: queueing runs at stream start before the grab thread, waiting on the grab thread,
// releasing on the application's, closing after the grab thread has ended; so only the token
// map, which release reads, has a lock (a leaf).
class GigEFilterDriverObject {
  public:
    enum : uint32_t {
        kErrorNoDevice = 1,
        kErrorOpenStream = 2,
        kErrorCompletionPort = 3,
        kErrorAllocation = 4,
        kErrorQueueBuffer = 5,
        kErrorWait = 6,
        kErrorStatistics = 7,
        kErrorTimeout = 8,
        kErrorRelease = 9,
        kErrorControlCode = 100,
    };

    GigEFilterDriverObject() = default;
    ~GigEFilterDriverObject();
    GigEFilterDriverObject(const GigEFilterDriverObject&) = delete;
    GigEFilterDriverObject& operator=(const GigEFilterDriverObject&) = delete;

    // The LWF driver first, then the older one. With a stream-open record (kStreamOpenSize
    // bytes) the stream is opened too; a probe passes none.
    uint32_t Open(const uint8_t* streamRecord);
    // Completes the outstanding requests (995) before their records go.
    void Close();

    bool Lwf() const { return m_lwf; }

    // Queues an image buffer with the driver; it stays with the driver until the stream stops.
    uint32_t PutBuffer(uint8_t* buffer, uint32_t size);
    // The next finished buffer: its token, the driver's status and the frame information
    // (kFrameInfoSize bytes). A wait that times out leaves its completion request for the next.
    uint32_t WaitBuffer(uint32_t timeoutMs, uint32_t* token, uint32_t* status, uint8_t* frameInfo);
    // Cancels the completion request a timed-out wait left with the driver and takes back its
    // packet, for a grab thread that leaves: a request it posted after the driver's stop would
    // otherwise stay with the driver until the stream closes.
    void AbandonWait();
    uint32_t ReleaseBuffer(uint32_t token);
    uint32_t Statistics(uint32_t code, uint8_t* out);
    uint32_t SendControlCode(uint32_t code);
    // The driver's answer to a query, false when the request failed.
    bool Query(uint32_t value, uint16_t* answer);

    // The token a buffer was queued under (0 for none), and back.
    uint32_t TokenOf(const uint8_t* buffer);
    uint8_t* BufferOf(uint32_t token);

    // Requests issued and not yet taken back (queued buffers and completion requests).
    size_t OutstandingRecords() const { return m_outstanding.size(); }

  private:
    struct RequestRecord {
        enum Kind : uint32_t { kQueuedBuffer = 1, kCompletionRequest = 2 };
        uint32_t kind = 0;
        platform::Overlapped overlapped;
        uint8_t completion[kCompletionSize] = {};
    };

    bool DeviceOpen() const;
    RequestRecord* Find(const platform::Overlapped* overlapped);
    void Forget(RequestRecord* record);

    platform::Handle m_device = platform::kInvalidHandle;
    platform::Handle m_port = platform::kInvalidHandle;
    bool m_timedOut = false;
    bool m_lwf = true;
    std::list<std::unique_ptr<RequestRecord>> m_outstanding;

    GigEBufferTokens m_tokens;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEFILTERDRIVEROBJECT_H
