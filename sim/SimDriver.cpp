/*
 * Stands between the platform and a simulated driver, so that tests can observe and disturb the
 * request traffic. Dispatch logs a request, adds it to the live list, and then parks it, applies a
 * fault or passes it to Handle; the driver finishes it through Complete, where a shortened byte
 * count takes effect. One mutex guards the lists, and state changes wake the bounded waits.
 * TakeHold and TakeFault expect that mutex to be held, while Changed takes it itself and must be
 * called without it. The driver's own hooks run unlocked, so they may call Complete.
 */
#include "sim/SimDriver.h"

#include <algorithm>

#include "platform/WinError.h"

namespace sim {

using platform::DeviceRequest;

// Faults are searched in the order they were added, so for one code an earlier fault is used up
// before a later one starts.
void SimDriver::AddFault(FaultKind kind, uint32_t code, uint32_t count, uint32_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back(Fault{kind, code, count, value});
}

void SimDriver::FailNext(uint32_t code, uint32_t count, uint32_t windowsError) {
    AddFault(FaultKind::Fail, code, count, windowsError);
}

// With passed 2 and count 1, the first two matching requests go through, the third fails and the
// fourth goes through again.
void SimDriver::FailAfter(uint32_t code, uint32_t passed, uint32_t count, uint32_t windowsError) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back(Fault{FaultKind::Fail, code, count, windowsError, passed});
}

void SimDriver::ShortenNext(uint32_t code, uint32_t count, uint32_t bytes) {
    AddFault(FaultKind::Shorten, code, count, bytes);
}

void SimDriver::DelayNext(uint32_t code, uint32_t count, uint32_t milliseconds) {
    AddFault(FaultKind::Delay, code, count, milliseconds);
}

void SimDriver::NeverCompleteNext(uint32_t code, uint32_t count) {
    AddFault(FaultKind::Never, code, count, 0);
}

void SimDriver::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

// Each call holds one request, so two calls with the same code park the next two.
void SimDriver::HoldNext(uint32_t code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdCodes.push_back(code);
}

bool SimDriver::WaitForHeld(uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return !m_held.empty(); });
}

void SimDriver::ReleaseHeld() {
    std::vector<std::shared_ptr<DeviceRequest>> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The lists are emptied under the lock but handled after it, because Handle may complete a
        // request at once and Complete locks the same mutex.
        held.swap(m_held);
        m_holdCodes.clear();
    }
    for (const auto& request : held) {
        // A request cancelled or closed while held is not the driver's any more.
        if (!request->IsCompleted()) {
            // Goes straight to the driver: a request that was held is not matched against the
            // faults afterwards.
            Handle(request);
        }
    }
    Changed();
}

bool SimDriver::TakeHold(const std::shared_ptr<DeviceRequest>& request) {
    for (auto it = m_holdCodes.begin(); it != m_holdCodes.end(); ++it) {
        if (*it == request->Code() || *it == kAnyCode) {
            m_holdCodes.erase(it);
            m_held.push_back(request);
            return true;
        }
    }
    return false;
}

void SimDriver::SetOpenRefusal(uint32_t windowsError) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_openRefusal = windowsError;
}

void SimDriver::SetCloseFailure(uint32_t windowsError) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closeFailure = windowsError;
}

bool SimDriver::TakeFault(uint32_t code, Fault* fault) {
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if ((it->code == code || it->code == kAnyCode) && it->remaining > 0) {
            // A request let through ends the search here, so faults further down the list do not
            // see it either.
            if (it->passBefore > 0) {
                --it->passBefore;
                return false;
            }
            *fault = *it;
            if (--it->remaining == 0) {
                m_faults.erase(it);
            }
            return true;
        }
    }
    return false;
}

// Requests complete outside the mutex. Taking it before notifying means a waiter has either not
// yet checked its condition or is already asleep, so the wake-up cannot fall between the two.
void SimDriver::Changed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed.notify_all();
}

void SimDriver::Dispatch(const std::shared_ptr<DeviceRequest>& request) {
    Fault fault{};
    bool faulted = false;
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_logging) {
            LoggedRequest entry;
            entry.sequence = request->Sequence();
            entry.fileId = request->File().id;
            entry.path = request->File().path;
            entry.code = request->Code();
            entry.input = request->Input();
            entry.outputLength = request->OutputLength();
            entry.thread = request->IssuingThread();
            entry.time = std::chrono::steady_clock::now();
            m_log.push_back(std::move(entry));
        }
        // Completed requests are dropped only when the next one arrives, which is why the
        // outstanding counts filter the list again.
        m_live.erase(std::remove_if(m_live.begin(), m_live.end(),
                                    [](const auto& r) { return r->IsCompleted(); }),
                     m_live.end());
        m_live.push_back(request);
        held = TakeHold(request);
        // A held request does not use up a fault; the fault waits for the next matching request.
        faulted = !held && TakeFault(request->Code(), &fault);
        // The limit is kept by sequence number because the driver may complete the request much
        // later, from another thread.
        if (faulted && fault.kind == FaultKind::Shorten) {
            m_shortened[request->Sequence()] = fault.value;
        }
    }
    // Waiters are woken before the driver runs, so a test can see a request that Handle is still
    // busy with.
    Changed();
    if (held) {
        return;
    }
    if (!faulted || fault.kind == FaultKind::Shorten) {
        Handle(request);
        return;
    }
    switch (fault.kind) {
        case FaultKind::Fail:
            request->Complete(fault.value, 0);
            Changed();
            break;
        // Nothing is done: the request stays in the live list and counts as outstanding until it
        // is completed elsewhere.
        case FaultKind::Never:
            break;
        case FaultKind::Delay: {
            // The detached thread holds only a weak pointer, so a pending delay does not keep the
            // driver alive. If the driver is gone, or the request completed during the sleep, it
            // is not handed over.
            std::weak_ptr<SimDriver> self = weak_from_this();
            const uint32_t delay = fault.value;
            std::thread([self, request, delay] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                if (auto driver = self.lock(); driver && !request->IsCompleted()) {
                    driver->Handle(request);
                }
            }).detach();
            break;
        }
        case FaultKind::Shorten:
            break;
    }
}

void SimDriver::Cancelled(const std::shared_ptr<DeviceRequest>& request) {
    // The driver lets go of the request first, without the lock; then its unused byte limit is
    // removed, as no completion will come to consume it.
    OnCancelled(request);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shortened.erase(request->Sequence());
    }
    Changed();
}

uint32_t SimDriver::Open(const platform::DeviceFileInfo& file) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Logged before the refusal is checked, so refused opens appear in OpenLog too. Only
        // accepted ones raise the handle count.
        m_opens.push_back(LoggedOpen{file.path, file.access, file.flags});
        if (m_openRefusal != 0) {
            return m_openRefusal;
        }
    }
    const uint32_t refusal = OnOpen(file);
    if (refusal == 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_openHandles;
    }
    Changed();
    return refusal;
}

uint32_t SimDriver::Close(const platform::DeviceFileInfo& file) {
    OnClose(file);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The count drops even when a close failure is reported. The waiters are notified directly
    // because the lock is already held and Changed would take it again.
    --m_openHandles;
    m_changed.notify_all();
    return m_closeFailure;
}

bool SimDriver::Complete(const std::shared_ptr<DeviceRequest>& request, uint32_t status,
                         uint32_t bytes) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_shortened.find(request->Sequence());
        if (it != m_shortened.end()) {
            // The limit can only lower the count: 100 bytes with a limit of 10 report 10, with a
            // limit of 200 still 100. It is consumed by this completion.
            bytes = std::min(bytes, it->second);
            m_shortened.erase(it);
        }
    }
    const bool done = request->Complete(status, bytes);
    Changed();
    return done;
}

// Writes as much as fits and reports that size; if the write is refused, the request is not
// completed here. A shorten fault changes only the reported count: 64 bytes into a 32-byte buffer
// with a limit of 8 write 32 and report 8.
bool SimDriver::CompleteWithOutput(const std::shared_ptr<DeviceRequest>& request, uint32_t status,
                                   const void* data, uint32_t size) {
    const uint32_t fit = std::min(size, request->OutputLength());
    if (!request->WriteOutput(0, data, fit)) {
        return false;
    }
    return Complete(request, status, fit);
}

void SimDriver::SetRequestLogging(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logging = on;
}

std::vector<LoggedRequest> SimDriver::RequestLog() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

// Counts log entries, so requests that came while logging was off or before ClearLog are not
// included.
size_t SimDriver::RequestCount(uint32_t code) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_log.begin(), m_log.end(), [code](const auto& e) {
        return code == kAnyCode || e.code == code;
    }));
}

void SimDriver::ClearLog() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

std::vector<LoggedOpen> SimDriver::OpenLog() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opens;
}

size_t SimDriver::OpenHandles() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openHandles;
}

size_t SimDriver::Outstanding() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_live.begin(), m_live.end(),
                                             [](const auto& r) { return !r->IsCompleted(); }));
}

// Waits for exactly this many pending requests, not at least as many. The state is checked before
// the clock, so a time-out of 0 still tests it once.
bool SimDriver::WaitForOutstanding(size_t count, uint32_t timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const auto pending = static_cast<size_t>(std::count_if(
            m_live.begin(), m_live.end(), [](const auto& r) { return !r->IsCompleted(); }));
        if (pending == count) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        // Requests may also complete without passing through here (cancel, close); look again
        // every few milliseconds until the deadline.
        m_changed.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)));
    }
}

// Satisfied by count or more matching log entries, including those logged before the call;
// ClearLog starts the count afresh. With logging off no new entries arrive, so it can succeed only
// on what is already logged.
bool SimDriver::WaitForRequests(uint32_t code, size_t count, uint32_t timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_until(lock, deadline, [&] {
        return static_cast<size_t>(std::count_if(m_log.begin(), m_log.end(), [code](const auto& e) {
                   return code == kAnyCode || e.code == code;
               })) >= count;
    });
}

}  // namespace sim
