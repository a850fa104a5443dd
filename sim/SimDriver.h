#ifndef VANTREL2_SIM_SIMDRIVER_H
#define VANTREL2_SIM_SIMDRIVER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DeviceRequest.h"
#include "platform/DriverObject.h"

namespace sim {

// One request as the driver received it.
struct LoggedRequest {
    uint64_t sequence = 0;
    uint64_t fileId = 0;
    std::string path;
    uint32_t code = 0;
    std::vector<uint8_t> input;
    uint32_t outputLength = 0;
    std::thread::id thread;
    std::chrono::steady_clock::time_point time;
};

// One open of the driver's paths.
struct LoggedOpen {
    std::string path;
    uint32_t access = 0;
    uint32_t flags = 0;
};

// The common part of every simulated driver: a request log, the outstanding requests, and
// fault injection per request code, applied before the driver proper sees a request:
// - fail the next N with a Windows error (completed at once, the driver never sees them);
// - short byte count (the driver's completion is cut to that many bytes);
// - delay (the driver sees the request that much later; it is pending meanwhile);
// - never complete (pending until cancelled or its handle is closed);
// - let the next K through and then fail N (a failure in the middle of a sequence);
// - hold the next request until the test releases it (a caller kept inside a call).
// Drivers are always owned by a shared pointer (the World makes them).
class SimDriver : public platform::DriverObject, public std::enable_shared_from_this<SimDriver> {
  public:
    static constexpr uint32_t kAnyCode = 0xFFFFFFFF;

    void FailNext(uint32_t code, uint32_t count, uint32_t windowsError);
    void FailAfter(uint32_t code, uint32_t passed, uint32_t count, uint32_t windowsError);
    void ShortenNext(uint32_t code, uint32_t count, uint32_t bytes);
    void DelayNext(uint32_t code, uint32_t count, uint32_t milliseconds);
    void NeverCompleteNext(uint32_t code, uint32_t count);
    void ClearFaults();
    // The next request of `code` stays pending, unseen by the driver, until ReleaseHeld; the
    // thread that issued it waits inside its call meanwhile. Not cleared by ClearFaults.
    void HoldNext(uint32_t code);
    // Waits until a request has been held; false on time-out.
    bool WaitForHeld(uint32_t timeoutMs = 5000) const;
    // Hands the held requests to the driver and drops holds not taken yet.
    void ReleaseHeld();
    // Opens fail with the error while it is non-zero; closes report it while it is non-zero.
    void SetOpenRefusal(uint32_t windowsError);
    void SetCloseFailure(uint32_t windowsError);

    // On by default. Benchmarks turn it off: the log grows by one entry per request and costs
    // the issuing thread what a real driver does not.
    void SetRequestLogging(bool on);
    std::vector<LoggedRequest> RequestLog() const;
    size_t RequestCount(uint32_t code = kAnyCode) const;
    void ClearLog();
    std::vector<LoggedOpen> OpenLog() const;
    size_t OpenHandles() const;
    // Requests issued to the driver and not completed yet.
    size_t Outstanding() const;
    // Bounded waits on the driver's state; false on time-out.
    bool WaitForOutstanding(size_t count, uint32_t timeoutMs = 5000) const;
    bool WaitForRequests(uint32_t code, size_t count, uint32_t timeoutMs = 5000) const;

  protected:
    // The driver proper: complete the request now or keep it and complete it later, through
    // Complete/CompleteWithOutput below so that the faults apply.
    virtual void Handle(const std::shared_ptr<platform::DeviceRequest>& request) = 0;
    // The request was cancelled; drop it.
    virtual void OnCancelled(const std::shared_ptr<platform::DeviceRequest>& /*request*/) {}
    virtual uint32_t OnOpen(const platform::DeviceFileInfo& /*file*/) { return 0; }
    virtual void OnClose(const platform::DeviceFileInfo& /*file*/) {}

    bool Complete(const std::shared_ptr<platform::DeviceRequest>& request, uint32_t status,
                  uint32_t bytes);
    bool CompleteWithOutput(const std::shared_ptr<platform::DeviceRequest>& request,
                            uint32_t status, const void* data, uint32_t size);

  private:
    enum class FaultKind { Fail, Shorten, Delay, Never };
    struct Fault {
        FaultKind kind;
        uint32_t code;
        uint32_t remaining;
        uint32_t value;
        uint32_t passBefore = 0;  // matching requests still let through untouched
    };

    void Dispatch(const std::shared_ptr<platform::DeviceRequest>& request) final;
    void Cancelled(const std::shared_ptr<platform::DeviceRequest>& request) final;
    uint32_t Open(const platform::DeviceFileInfo& file) final;
    uint32_t Close(const platform::DeviceFileInfo& file) final;
    void AddFault(FaultKind kind, uint32_t code, uint32_t count, uint32_t value);
    bool TakeFault(uint32_t code, Fault* fault);
    bool TakeHold(const std::shared_ptr<platform::DeviceRequest>& request);
    void Changed() const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Fault> m_faults;
    std::vector<LoggedRequest> m_log;
    bool m_logging = true;
    std::vector<LoggedOpen> m_opens;
    std::vector<std::shared_ptr<platform::DeviceRequest>> m_live;
    std::map<uint64_t, uint32_t> m_shortened;  // by request sequence
    std::vector<uint32_t> m_holdCodes;
    std::vector<std::shared_ptr<platform::DeviceRequest>> m_held;
    size_t m_openHandles = 0;
    uint32_t m_openRefusal = 0;
    uint32_t m_closeFailure = 0;
};

}  // namespace sim

#endif  // VANTREL2_SIM_SIMDRIVER_H
