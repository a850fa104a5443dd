/*
 * Talks to the filter driver through device control requests and collects their results from a
 * completion port. Open picks a driver and, given a stream record, adds the port and starts the
 * stream. PutBuffer and WaitBuffer then issue overlapped requests whose records stay in
 * m_outstanding until their packets are taken off the port. m_timedOut carries a completion
 * request left pending by one wait over to the next wait or to AbandonWait. Release, statistics,
 * control codes and queries go straight to the device and do not use the port.
 */
#include "src/GigE/GigEFilterDriverObject.h"

#include <algorithm>
#include <new>

#include "platform/ByteOrder.h"
#include "platform/CompletionPort.h"
#include "platform/DeviceIo.h"
#include "platform/LastError.h"
#include "platform/WinError.h"

namespace hal {

namespace {

// A completion record too short to trust counts as an incomplete image.
constexpr uint32_t kStatusShortRecord = 0xFFFFFFFF;
// How long a cancelled completion request may take to post its packet.
constexpr uint32_t kAbandonWaitMs = 500;

// Sharing for read and write lets a probe open the driver while a stream has it open. The
// overlapped flag is what allows buffer and completion requests to stay pending.
platform::Handle OpenDriver(const char* path) {
    return platform::OpenDeviceFile(path, kFilterDeviceAccess,
                                    platform::kFileShareRead | platform::kFileShareWrite,
                                    platform::kFileFlagOverlapped);
}

}  // namespace

GigEFilterDriverObject::~GigEFilterDriverObject() {
    Close();
}

bool GigEFilterDriverObject::DeviceOpen() const {
    return m_device != platform::kInvalidHandle;
}

// The Lwf path is tried first and the older one only when that fails. A null record stops after
// the device is open, which is enough for probes and Query, but leaves no port to wait on.
uint32_t GigEFilterDriverObject::Open(const uint8_t* streamRecord) {
    m_device = OpenDriver(kFilterDriverLwfPath);
    if (!DeviceOpen()) {
        m_lwf = false;
        m_device = OpenDriver(kFilterDriverOlderPath);
        if (!DeviceOpen()) {
            return kErrorNoDevice;
        }
    }
    if (streamRecord == nullptr) {
        return 0;
    }
    // The port is tied to the device before the stream opens, so the packets of later overlapped
    // requests have somewhere to arrive.
    m_port = platform::CreateCompletionPort(m_device, 0);
    if (m_port == platform::kInvalidHandle) {
        Close();
        return kErrorCompletionPort;
    }
    uint32_t bytes = 0;
    if (!platform::DeviceControl(m_device, kFilterOpenStream, streamRecord, kStreamOpenSize,
                                 nullptr, 0, &bytes, nullptr)) {
        Close();
        return kErrorOpenStream;
    }
    return 0;
}

void GigEFilterDriverObject::Close() {
    // Closing the device completes every request still outstanding, so no driver writes a
    // record after it is freed.
    if (DeviceOpen()) {
        platform::CloseHandle(m_device);
        m_device = platform::kInvalidHandle;
    }
    if (m_port != platform::kInvalidHandle) {
        platform::CloseHandle(m_port);
        m_port = platform::kInvalidHandle;
    }
    m_outstanding.clear();
}

uint32_t GigEFilterDriverObject::TokenOf(const uint8_t* buffer) {
    return m_tokens.TokenOf(buffer);
}

uint8_t* GigEFilterDriverObject::BufferOf(uint32_t token) {
    return m_tokens.BufferOf(token);
}

// The driver gets the token as input and the caller's memory as the output area, so the buffer
// must stay valid until the driver is done with it. Success means the request was queued, not that
// an image has arrived.
uint32_t GigEFilterDriverObject::PutBuffer(uint8_t* buffer, uint32_t size) {
    std::unique_ptr<RequestRecord> record(new (std::nothrow) RequestRecord);
    if (!record) {
        return kErrorAllocation;
    }
    if (!DeviceOpen()) {
        return kErrorNoDevice;
    }
    const uint32_t token = m_tokens.TokenFor(buffer);
    record->kind = RequestRecord::kQueuedBuffer;
    uint8_t input[kQueueBufferInputSize];
    platform::StoreLe32(input, token);
    uint32_t bytes = 0;
    // A pending request is the normal outcome of an overlapped call, so only other errors count as
    // a failure. On those the record is freed at once, since it was never added to the list.
    if (!platform::DeviceControl(m_device, kFilterQueueBuffer, input, sizeof input, buffer, size,
                                 &bytes, &record->overlapped) &&
        platform::LastError() != platform::kErrorIoPending) {
        return kErrorQueueBuffer;
    }
    // The list moves only the pointer, so the overlapped structure keeps the address the driver
    // was given.
    m_outstanding.push_back(std::move(record));
    return 0;
}

// Compares addresses without reading through `overlapped`, so a packet that matches no held record
// simply gives null.
GigEFilterDriverObject::RequestRecord* GigEFilterDriverObject::Find(
    const platform::Overlapped* overlapped) {
    for (const auto& record : m_outstanding) {
        if (&record->overlapped == overlapped) {
            return record.get();
        }
    }
    return nullptr;
}

// Frees the record too, so nothing may be read from it afterwards.
void GigEFilterDriverObject::Forget(RequestRecord* record) {
    m_outstanding.remove_if([record](const auto& held) { return held.get() == record; });
}

uint32_t GigEFilterDriverObject::WaitBuffer(uint32_t timeoutMs, uint32_t* token, uint32_t* status,
                                            uint8_t* frameInfo) {
    if (!DeviceOpen()) {
        return kErrorNoDevice;
    }
    // After a timeout the earlier completion request is still with the driver, so it is waited on
    // again instead of issuing a second one. For example, a wait that returns error 8 followed by
    // another wait makes one request in total.
    if (!m_timedOut) {
        std::unique_ptr<RequestRecord> record(new (std::nothrow) RequestRecord);
        if (!record) {
            return kErrorAllocation;
        }
        record->kind = RequestRecord::kCompletionRequest;
        uint32_t bytes = 0;
        if (!platform::DeviceControl(m_device, kFilterWaitBuffer, nullptr, 0, record->completion,
                                     kCompletionSize, &bytes, &record->overlapped) &&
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
        // No overlapped pointer means no packet was taken. On a timeout the request's record stays
        // in the list, because the driver may still write to it.
        if (!done && overlapped == nullptr) {
            if (platform::LastError() == platform::kErrorWaitTimeout) {
                m_timedOut = true;
                return kErrorTimeout;
            }
            return kErrorWait;
        }
        // An aborted request also delivers a packet, reported as not done but with its overlapped
        // pointer set. It goes on to the lookup so that its record is dropped like that of a
        // finished one.
        if (!done && platform::LastError() != platform::kErrorOperationAborted) {
            return kErrorWait;
        }
        RequestRecord* record = Find(overlapped);
        if (record == nullptr) {
            continue;
        }
        if (record->kind == RequestRecord::kQueuedBuffer) {
            // A queued buffer's request ends when the driver's stream stops; its buffer is no
            // longer the driver's.
            Forget(record);
            continue;
        }
        // This completion request is over, finished or aborted: the next wait asks anew.
        m_timedOut = false;
        *token = platform::LoadLe32(record->completion + kCompletionToken);
        *status = bytes < kCompletionSize
                      ? kStatusShortRecord
                      : platform::LoadLe32(record->completion + kCompletionStatus);
        // `frameInfo` must have room for kFrameInfoSize bytes. The copy comes before Forget, which
        // frees the memory it reads from.
        std::copy(record->completion + kCompletionFrameInfo,
                  record->completion + kCompletionFrameInfo + kFrameInfoSize, frameInfo);
        Forget(record);
        return 0;
    }
}

// Withdraws the completion request that a timed-out wait left behind; without such a request it
// does nothing.
void GigEFilterDriverObject::AbandonWait() {
    if (!m_timedOut || !DeviceOpen()) {
        return;
    }
    m_timedOut = false;
    RequestRecord* pending = nullptr;
    for (const auto& record : m_outstanding) {
        if (record->kind == RequestRecord::kCompletionRequest) {
            pending = record.get();
        }
    }
    if (pending == nullptr || !platform::CancelRequest(m_device, &pending->overlapped)) {
        return;
    }
    // A cancelled request still posts its packet; other packets met on the way are those of a
    // stopped stream, whose buffers are no longer the driver's.
    for (;;) {
        platform::Overlapped* overlapped = nullptr;
        uint32_t bytes = 0;
        // The result is ignored because a cancelled request is reported as a failure; the
        // overlapped pointer alone tells whether a packet came.
        platform::GetQueuedCompletion(m_port, &bytes, nullptr, &overlapped, kAbandonWaitMs);
        // With no packet within the 500 ms the record stays in the list, so its memory is still
        // there if the driver finishes the request later.
        if (overlapped == nullptr) {
            return;
        }
        RequestRecord* record = Find(overlapped);
        if (record != nullptr) {
            Forget(record);
        }
        if (record == pending) {
            return;
        }
    }
}

// Takes the token that WaitBuffer reported and sends it as four little-endian bytes, the same form
// PutBuffer used. The token table is not changed.
uint32_t GigEFilterDriverObject::ReleaseBuffer(uint32_t token) {
    if (!DeviceOpen()) {
        return kErrorNoDevice;
    }
    uint8_t input[4];
    platform::StoreLe32(input, token);
    uint32_t bytes = 0;
    if (!platform::DeviceControl(m_device, kFilterReleaseBuffer, input, sizeof input, nullptr, 0,
                                 &bytes, nullptr)) {
        return kErrorRelease;
    }
    return 0;
}

uint32_t GigEFilterDriverObject::Statistics(uint32_t code, uint8_t* out) {
    if (!DeviceOpen()) {
        return kErrorNoDevice;
    }
    // The answer lands in a local first, so `out` is written only after a complete one; it must
    // hold kStatisticsSize bytes.
    uint8_t answer[kStatisticsSize] = {};
    uint32_t bytes = 0;
    // A short answer would leave the counters half read.
    if (!platform::DeviceControl(m_device, code, nullptr, 0, answer, sizeof answer, &bytes,
                                 nullptr) ||
        bytes < kStatisticsSize) {
        return kErrorStatistics;
    }
    std::copy(answer, answer + kStatisticsSize, out);
    return 0;
}

uint32_t GigEFilterDriverObject::SendControlCode(uint32_t code) {
    if (!DeviceOpen()) {
        return kErrorNoDevice;
    }
    uint32_t bytes = 0;
    if (!platform::DeviceControl(m_device, code, nullptr, 0, nullptr, 0, &bytes, nullptr)) {
        return kErrorControlCode;
    }
    return 0;
}

// The value goes out as four little-endian bytes and the answer comes back low byte first: 0x34
// then 0x12 gives 0x1234. A reply shorter than two bytes fails and leaves `*answer` unchanged.
bool GigEFilterDriverObject::Query(uint32_t value, uint16_t* answer) {
    if (!DeviceOpen()) {
        return false;
    }
    uint8_t input[4];
    platform::StoreLe32(input, value);
    uint8_t output[2] = {};
    uint32_t bytes = 0;
    if (!platform::DeviceControl(m_device, kFilterQuery, input, sizeof input, output, sizeof output,
                                 &bytes, nullptr) ||
        bytes < sizeof output) {
        return false;
    }
    *answer = static_cast<uint16_t>(output[0] | (output[1] << 8));
    return true;
}

}  // namespace hal
