#ifndef VANTREL2_SRC_GIGE_GIGEADAPTERSTREAM_H
#define VANTREL2_SRC_GIGE_GIGEADAPTERSTREAM_H

#include <cstdint>
#include <list>
#include <memory>

#include "platform/Handle.h"
#include "platform/Overlapped.h"
#include "src/GigE/GigEAdapterDriverRecords.h"
#include "src/GigE/GigEBufferTokens.h"

namespace hal {

// One image stream of the adapter driver, on the adapter's first handle and its completion
// port. The failures are the interface's error codes (0 none). Queueing runs before the
// receive thread, waiting on it, releasing on the application's threads: only the token map,
// which release reads, has a lock (a leaf).
class GigEAdapterStream {
  public:
    GigEAdapterStream(platform::Handle adapter, platform::Handle port)
        : m_adapter(adapter), m_port(port) {}
    GigEAdapterStream(const GigEAdapterStream&) = delete;
    GigEAdapterStream& operator=(const GigEAdapterStream&) = delete;

    uint32_t Open(const uint8_t* record);
    uint32_t Close();
    uint32_t PutBuffer(uint8_t* buffer, uint32_t size);
    // A wait that times out (18) leaves its request for the next one.
    uint32_t WaitBuffer(uint32_t timeoutMs, uint32_t* token, uint32_t* status, uint8_t* frameInfo);
    uint32_t ReleaseBuffer(uint32_t token);
    // Ends the wait in progress, or the next one, as a time-out (its request stays queued).
    void Wake();
    uint32_t Statistics(uint8_t* out);

    uint32_t TokenOf(const uint8_t* buffer);
    uint8_t* BufferOf(uint32_t token);
    size_t OutstandingRecords() const { return m_outstanding.size(); }

  private:
    struct RequestRecord {
        enum Kind : uint32_t { kQueuedBuffer = 1, kWait = 2 };
        uint32_t kind = 0;
        platform::Overlapped overlapped;
        uint8_t output[kAdapterWaitSize] = {};
    };

    RequestRecord* Find(const platform::Overlapped* overlapped);
    void Forget(RequestRecord* record);

    const platform::Handle m_adapter;
    const platform::Handle m_port;
    uint32_t m_streamId = 0;
    bool m_timedOut = false;
    std::list<std::unique_ptr<RequestRecord>> m_outstanding;

    GigEBufferTokens m_tokens;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEADAPTERSTREAM_H
