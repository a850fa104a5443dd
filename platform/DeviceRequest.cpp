/*
 * Carries one device request from issue to completion. The constructor captures the input and
 * picks the output memory: a system buffer for buffered requests, the caller's own memory for
 * direct ones. The driver side then reads and writes through ReadOutput and WriteOutput until
 * Complete fixes the result, fills the caller's record, informs the owning file, sets the event
 * and wakes waiters. m_mutex guards the completion state and output access, while the const
 * members are read without it.
 */
#include "platform/DeviceRequest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/DeviceFile.h"
#include "platform/EventObject.h"
#include "platform/WinError.h"

namespace platform {

namespace {
std::atomic<uint64_t> g_sequence{1};
}

// A null input gives an empty m_input and a null output gives length 0, whatever sizes were
// passed, so later range checks need no null tests.
DeviceRequest::DeviceRequest(const DeviceFileInfo& file, uint32_t code, const void* input,
                             uint32_t inputSize, void* output, uint32_t outputSize,
                             Overlapped* overlapped, std::shared_ptr<EventObject> event,
                             std::weak_ptr<DeviceFile> owner)
    : m_file(file),
      m_code(code),
      m_input(static_cast<const uint8_t*>(input),
              static_cast<const uint8_t*>(input) + (input != nullptr ? inputSize : 0)),
      m_callerOutput(output),
      m_outputSize(output != nullptr ? outputSize : 0),
      m_overlapped(overlapped),
      m_event(std::move(event)),
      m_owner(std::move(owner)),
      m_thread(std::this_thread::get_id()),
      m_sequence(g_sequence++) {
    if (!IsDirect()) {
        // The buffer must hold the larger of the two: 16 input bytes with 4 output bytes make 16,
        // and with 64 output bytes they make 64 with zeros after the input.
        m_systemBuffer.assign(std::max<size_t>(m_input.size(), m_outputSize), 0);
        std::copy(m_input.begin(), m_input.end(), m_systemBuffer.begin());
    }
}

void* DeviceRequest::OutputBase() {
    return IsDirect() ? m_callerOutput : static_cast<void*>(m_systemBuffer.data());
}

bool DeviceRequest::WriteOutput(size_t offset, const void* data, size_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Subtracting avoids the wrap that offset + size could have. For an output of 8, offset 6 and
    // size 4 are refused because 4 exceeds the 2 bytes left.
    if (m_completed || offset > m_outputSize || size > m_outputSize - offset) {
        return false;
    }
    if (size != 0) {
        std::memcpy(static_cast<uint8_t*>(OutputBase()) + offset, data, size);
    }
    return true;
}

bool DeviceRequest::ReadOutput(size_t offset, void* data, size_t size) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t limit = IsDirect() ? m_outputSize : m_systemBuffer.size();
    if (offset > limit || size > limit - offset || (IsDirect() && m_completed)) {
        return false;
    }
    const void* base =
        IsDirect() ? m_callerOutput : static_cast<const void*>(m_systemBuffer.data());
    if (size != 0) {
        std::memcpy(data, static_cast<const uint8_t*>(base) + offset, size);
    }
    return true;
}

bool DeviceRequest::Complete(uint32_t status, uint32_t bytes) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first completion wins, so a driver finishing a request that was already cancelled
        // gets false and changes nothing.
        if (m_completed) {
            return false;
        }
        m_completed = true;
        m_status = status;
        const bool delivers = status == kErrorSuccess || status == kErrorMoreData;
        // A count of 100 for a 64-byte output becomes 64, which also bounds the copy below.
        m_bytes = delivers ? std::min(bytes, m_outputSize) : 0;
        if (!IsDirect() && m_bytes != 0) {
            std::memcpy(m_callerOutput, m_systemBuffer.data(), m_bytes);
        }
        if (m_overlapped != nullptr) {
            m_overlapped->internalBytes = m_bytes;
            m_overlapped->internalStatus = status;
        }
    }
    // The record is written before the request leaves the outstanding list, so whoever no
    // longer finds it there reads the final result from the record.
    if (auto owner = m_owner.lock()) {
        // Called without m_mutex, which is not recursive, so the owner can query this request. The
        // weak reference means a pending request does not keep its file alive.
        owner->Finished(this);
    }
    if (m_event) {
        m_event->Set();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done.notify_all();
    }
    return true;
}

bool DeviceRequest::CompleteWithOutput(uint32_t status, const void* data, uint32_t size) {
    // Data beyond the output is cut off rather than refused, and Complete bounds the count in the
    // same way.
    if (!WriteOutput(0, data, std::min(size, m_outputSize))) {
        return false;
    }
    return Complete(status, size);
}

bool DeviceRequest::IsCompleted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_completed;
}

uint32_t DeviceRequest::Status() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

uint32_t DeviceRequest::Bytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

bool DeviceRequest::WaitCompleted(uint32_t milliseconds) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (milliseconds == kInfinite) {
        m_done.wait(lock, [this] { return m_completed; });
        return true;
    }
    return m_done.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return m_completed; });
}

}  // namespace platform
