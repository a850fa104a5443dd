#ifndef VANTREL2_PLATFORM_DEVICEREQUEST_H
#define VANTREL2_PLATFORM_DEVICEREQUEST_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/DriverObject.h"
#include "platform/Overlapped.h"

namespace platform {

class DeviceFile;
class EventObject;

// The transfer method of a request code (its low two bits).
enum : uint32_t {
    kMethodBuffered = 0,
    kMethodInDirect = 1,
    kMethodOutDirect = 2,
    kMethodNeither = 3,
};

// One device request on its way through a driver. The input is copied when the request is
// issued. Buffered requests have a system buffer that starts as a copy of the input and whose
// first `bytes` bytes go to the caller's output at a successful completion; direct requests
// write the caller's output memory itself, and only while the request is pending.
class DeviceRequest {
  public:
    DeviceRequest(const DeviceFileInfo& file, uint32_t code, const void* input, uint32_t inputSize,
                  void* output, uint32_t outputSize, Overlapped* overlapped,
                  std::shared_ptr<EventObject> event, std::weak_ptr<DeviceFile> owner);

    uint32_t Code() const { return m_code; }
    uint32_t Method() const { return m_code & 3; }
    bool IsDirect() const { return Method() != kMethodBuffered; }
    const std::vector<uint8_t>& Input() const { return m_input; }
    uint32_t OutputLength() const { return m_outputSize; }
    const DeviceFileInfo& File() const { return m_file; }
    std::thread::id IssuingThread() const { return m_thread; }
    // Issue order across the process.
    uint64_t Sequence() const { return m_sequence; }
    Overlapped* OverlappedRecord() const { return m_overlapped; }

    // Writes into the output while the request is pending; false once it completed or when the
    // range does not fit the output.
    bool WriteOutput(size_t offset, const void* data, size_t size);
    // Reads the output as it stands (for buffered requests the system buffer).
    bool ReadOutput(size_t offset, void* data, size_t size) const;

    // Completes the request: the byte count is bounded by the output length; a failure other
    // than 234 (more data) returns no bytes. False when it had already completed.
    bool Complete(uint32_t status, uint32_t bytes);
    // Writes `size` bytes of output from the start, then completes with that count.
    bool CompleteWithOutput(uint32_t status, const void* data, uint32_t size);

    bool IsCompleted() const;
    uint32_t Status() const;
    uint32_t Bytes() const;
    // Waits until completed; false on time-out. 0xFFFFFFFF waits without a limit.
    bool WaitCompleted(uint32_t milliseconds) const;

  private:
    void* OutputBase();

    const DeviceFileInfo m_file;
    const uint32_t m_code;
    const std::vector<uint8_t> m_input;
    void* const m_callerOutput;
    const uint32_t m_outputSize;
    Overlapped* const m_overlapped;
    const std::shared_ptr<EventObject> m_event;
    const std::weak_ptr<DeviceFile> m_owner;
    const std::thread::id m_thread;
    const uint64_t m_sequence;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_done;
    std::vector<uint8_t> m_systemBuffer;
    bool m_completed = false;
    uint32_t m_status = 0;
    uint32_t m_bytes = 0;
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_DEVICEREQUEST_H
