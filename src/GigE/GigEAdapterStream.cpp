/*
 * Speaks to the adapter driver for one image stream: Open obtains the stream id that the later
 * requests carry, PutBuffer queues image memory, WaitBuffer collects finished images and
 * ReleaseBuffer gives their memory back. Queue and wait requests are asynchronous and complete
 * through one shared port, so each has a heap record in m_outstanding that must stay at its
 * address until its packet is taken. That list has no lock: queueing has to finish before the
 * receive thread starts waiting, and Close has to come after that thread has ended.
 */
#include "src/GigE/GigEAdapterStream.h"

#include <algorithm>
#include <new>

#include "platform/ByteOrder.h"
#include "platform/CompletionPort.h"
#include "platform/DeviceIo.h"
#include "platform/LastError.h"
#include "platform/WinError.h"

namespace hal {

namespace {

constexpr uint32_t kErrorShortBuffer = 1;
constexpr uint32_t kErrorStreamClose = 4;
constexpr uint32_t kErrorRelease = 5;
constexpr uint32_t kErrorWait = 6;
constexpr uint32_t kErrorStatistics = 7;
constexpr uint32_t kErrorStreamOpen = 10;
constexpr uint32_t kErrorQueue = 11;
constexpr uint32_t kErrorAllocation = 14;
constexpr uint32_t kErrorTimeout = 18;

// A wait answer too short to trust counts as an incomplete image.
constexpr uint32_t kStatusShortRecord = 0xFFFFFFFF;

}  // namespace

// `record` must hold the full 95-byte stream-open record. The call succeeds only if the driver
// answers with all four bytes of the id; otherwise m_streamId keeps its former value.
uint32_t GigEAdapterStream::Open(const uint8_t* record) {
    uint8_t id[4] = {};
    uint32_t bytes = 0;
    if (!platform::DeviceControl(m_adapter, kAdapterStreamOpen, record, kAdapterStreamOpenSize, id,
                                 sizeof id, &bytes, nullptr) ||
        bytes < sizeof id) {
        return kErrorStreamOpen;
    }
    m_streamId = platform::LoadLe32(id);
    return 0;
}

uint32_t GigEAdapterStream::Close() {
    uint8_t id[4];
    platform::StoreLe32(id, m_streamId);
    uint32_t bytes = 0;
    const bool closed = platform::DeviceControl(m_adapter, kAdapterStreamClose, id, sizeof id,
                                                nullptr, 0, &bytes, nullptr);
    // The driver ended the stream's requests; their packets wait in the port until taken, so
    // take them before the records go.
    platform::Overlapped* overlapped = nullptr;
    // The zero time-out takes only packets that are already there. A request that ended in failure
    // makes the call return false but still sets `overlapped`, so it counts as ended too; a packet
    // left by Wake has no overlapped and matches no record.
    while (!m_outstanding.empty() &&
           (platform::GetQueuedCompletion(m_port, &bytes, nullptr, &overlapped, 0) ||
            overlapped != nullptr)) {
        if (RequestRecord* record = Find(overlapped)) {
            Forget(record);
        }
    }
    // A request the driver never ended may still be written: its record is left to it.
    for (auto& record : m_outstanding) {
        record.release();
    }
    m_outstanding.clear();
    return closed ? 0 : kErrorStreamClose;
}

uint32_t GigEAdapterStream::TokenOf(const uint8_t* buffer) {
    return m_tokens.TokenOf(buffer);
}

uint8_t* GigEAdapterStream::BufferOf(uint32_t token) {
    return m_tokens.BufferOf(token);
}

// Queues one image buffer without waiting for it to be filled. The stream id is written into its
// first four bytes, which is why a smaller buffer is refused, and the request names the buffer by
// a 32-bit token that a later wait returns.
uint32_t GigEAdapterStream::PutBuffer(uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr || size < 4) {
        return kErrorShortBuffer;
    }
    std::unique_ptr<RequestRecord> record(new (std::nothrow) RequestRecord);
    if (!record) {
        return kErrorAllocation;
    }
    const uint32_t token = m_tokens.TokenFor(buffer);
    record->kind = RequestRecord::kQueuedBuffer;
    platform::StoreLe32(buffer, m_streamId);
    uint8_t input[kAdapterQueueInputSize];
    platform::StoreLe32(input, m_streamId);
    platform::StoreLe32(input + 4, token);
    uint32_t bytes = 0;
    // A pending request counts as queued. On an immediate failure the unique_ptr frees the record
    // here, as it was never added to the list.
    if (!platform::DeviceControl(m_adapter, kAdapterQueueBuffer, input, sizeof input, buffer, size,
                                 &bytes, &record->overlapped) &&
        platform::LastError() != platform::kErrorIoPending) {
        return kErrorQueue;
    }
    // Moving the unique_ptr leaves the record itself where it is, so the address of `overlapped`
    // given to the driver stays valid.
    m_outstanding.push_back(std::move(record));
    return 0;
}

GigEAdapterStream::RequestRecord* GigEAdapterStream::Find(const platform::Overlapped* overlapped) {
    for (const auto& record : m_outstanding) {
        if (&record->overlapped == overlapped) {
            return record.get();
        }
    }
    return nullptr;
}

void GigEAdapterStream::Forget(RequestRecord* record) {
    m_outstanding.remove_if([record](const auto& held) { return held.get() == record; });
}

// Returns 0 with one finished image, whole or incomplete, as `status` tells. Packets of queued
// buffers met on the way are consumed, and each further turn of the loop waits up to `timeoutMs`
// again, so the whole call can last longer than that.
uint32_t GigEAdapterStream::WaitBuffer(uint32_t timeoutMs, uint32_t* token, uint32_t* status,
                                       uint8_t* frameInfo) {
    // After a time-out the earlier wait request is still with the driver. Issuing another would
    // leave two waits outstanding, so this call goes straight to the port.
    if (!m_timedOut) {
        std::unique_ptr<RequestRecord> record(new (std::nothrow) RequestRecord);
        if (!record) {
            return kErrorAllocation;
        }
        record->kind = RequestRecord::kWait;
        uint8_t id[4];
        platform::StoreLe32(id, m_streamId);
        uint32_t bytes = 0;
        if (!platform::DeviceControl(m_adapter, kAdapterWaitBuffer, id, sizeof id, record->output,
                                     kAdapterWaitSize, &bytes, &record->overlapped) &&
            platform::LastError() != platform::kErrorIoPending) {
            return kErrorWait;
        }
        m_outstanding.push_back(std::move(record));
    }
    for (;;) {
        platform::Overlapped* overlapped = nullptr;
        uint32_t bytes = 0;
        const bool done =
            platform::GetQueuedCompletion(m_port, &bytes, nullptr, &overlapped, timeoutMs);
        if (overlapped == nullptr) {
            // A packet without an overlapped is the one Wake posts. It is treated like a time-out,
            // since in both cases the wait request has not completed.
            if (done || platform::LastError() == platform::kErrorWaitTimeout) {
                m_timedOut = true;
                return kErrorTimeout;
            }
            return kErrorWait;
        }
        // An aborted request goes on to the lookup so that its record is still dropped: a queued
        // buffer is forgotten, and a wait that returned fewer than 80 bytes is reported as a short
        // record.
        if (!done && platform::LastError() != platform::kErrorOperationAborted) {
            return kErrorWait;
        }
        // Told apart by their records, never by the byte count.
        RequestRecord* record = Find(overlapped);
        if (record == nullptr) {
            continue;
        }
        if (record->kind == RequestRecord::kQueuedBuffer) {
            Forget(record);
            continue;
        }
        m_timedOut = false;
        *token = platform::LoadLe32(record->output + kAdapterWaitToken);
        *status = bytes < kAdapterWaitSize
                      ? kStatusShortRecord
                      : platform::LoadLe32(record->output + kAdapterWaitStatus);
        std::copy(record->output + kAdapterWaitFrameInfo,
                  record->output + kAdapterWaitFrameInfo + kAdapterFrameInfoSize, frameInfo);
        // Forget frees the record together with its output, so token, status and frame information
        // are copied out first.
        Forget(record);
        return 0;
    }
}

// Touches only the constant port handle, so another thread can call it while the receive thread
// works on m_outstanding.
void GigEAdapterStream::Wake() {
    platform::PostQueuedCompletion(m_port, 0, 0, nullptr);
}

// Gives a buffer back under the token it was queued with. No request record is made and
// m_outstanding is not touched, which lets application threads call this while the receive thread
// waits.
uint32_t GigEAdapterStream::ReleaseBuffer(uint32_t token) {
    uint8_t input[kAdapterReleaseInputSize];
    platform::StoreLe32(input, m_streamId);
    platform::StoreLe32(input + 4, token);
    uint32_t bytes = 0;
    return platform::DeviceControl(m_adapter, kAdapterReleaseBuffer, input, sizeof input, nullptr,
                                   0, &bytes, nullptr)
               ? 0
               : kErrorRelease;
}

// `out` must have room for the 129 bytes of kAdapterStatisticsSize.
uint32_t GigEAdapterStream::Statistics(uint8_t* out) {
    uint8_t id[4];
    platform::StoreLe32(id, m_streamId);
    uint32_t bytes = 0;
    return platform::DeviceControl(m_adapter, kAdapterStatistics, id, sizeof id, out,
                                   kAdapterStatisticsSize, &bytes, nullptr)
               ? 0
               : kErrorStatistics;
}

}  // namespace hal
