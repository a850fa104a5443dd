/*
 * Tracks the requests in flight on one open device and passes them to its driver. Issue lists a
 * request before dispatching it, and Finished takes it off the list and posts a packet if a
 * completion port is bound. CancelWhere and OnClose end requests early through the same list. The
 * mutex guards the list, the closed flag and the port binding, and is released before each call
 * into the driver.
 */
#include "platform/DeviceFile.h"

#include <atomic>
#include <vector>

#include "platform/CompletionPort.h"
#include "platform/EventObject.h"
#include "platform/WinError.h"

namespace platform {

namespace {
std::atomic<uint64_t> g_overlappedReuse{0};
}

uint64_t OverlappedReuseCount() {
    return g_overlappedReuse.load();
}

std::shared_ptr<DeviceRequest> DeviceFile::Issue(uint32_t code, const void* input,
                                                 uint32_t inputSize, void* output,
                                                 uint32_t outputSize, Overlapped* overlapped,
                                                 uint32_t* error) {
    std::shared_ptr<EventObject> event;
    if (overlapped != nullptr && overlapped->event != nullptr) {
        event = LookupHandleAs<EventObject>(overlapped->event);
        if (!event) {
            *error = kErrorInvalidHandle;
            return nullptr;
        }
    }
    auto request = std::make_shared<DeviceRequest>(m_info, code, input, inputSize, output,
                                                   outputSize, overlapped, event, weak_from_this());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) {
            *error = kErrorInvalidHandle;
            return nullptr;
        }
        if (overlapped != nullptr) {
            // A record can serve one pending request at a time, matched by address. Requests
            // without a record skip this test, so several may be pending together.
            for (const auto& pending : m_pending) {
                if (pending->OverlappedRecord() == overlapped) {
                    ++g_overlappedReuse;
                    *error = kErrorInvalidParameter;
                    return nullptr;
                }
            }
            overlapped->internalStatus = kErrorIoPending;
            overlapped->internalBytes = 0;
        }
        // Listed before dispatch, since Finished may run before Dispatch returns; adding it
        // afterwards would leave a finished request on the list.
        m_pending.push_back(request);
    }
    // Reset ahead of Dispatch so that an event set while the driver runs stays set.
    if (event) {
        event->Reset();
    }
    // Called without m_mutex: Finished locks it too, and a completion reported on this thread
    // during the call would deadlock. The success set below means the request was issued; its
    // outcome comes through the request itself.
    m_driver->Dispatch(request);
    *error = kErrorSuccess;
    return request;
}

std::shared_ptr<DeviceRequest> DeviceFile::FindPending(const Overlapped* overlapped) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& pending : m_pending) {
        if (pending->OverlappedRecord() == overlapped) {
            return pending;
        }
    }
    return nullptr;
}

size_t DeviceFile::CancelWhere(const std::function<bool(const DeviceRequest&)>& select) {
    std::vector<std::shared_ptr<DeviceRequest>> chosen;
    {
        // The matches are copied under the lock and completed after it is released, because
        // Finished needs the same mutex. The select callback does run under the lock, so it must
        // not call back into this file's locking methods.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& pending : m_pending) {
            if (select(*pending)) {
                chosen.push_back(pending);
            }
        }
    }
    size_t cancelled = 0;
    for (const auto& request : chosen) {
        // Requests that refuse completion are neither counted nor reported to the driver: with
        // three chosen and one refusing, the result is 2.
        if (request->Complete(kErrorOperationAborted, 0)) {
            ++cancelled;
            m_driver->Cancelled(request);
        }
    }
    return cancelled;
}

size_t DeviceFile::PendingCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size();
}

// The caller must keep the request alive throughout, as erasing may drop a reference and the
// request is read again afterwards.
void DeviceFile::Finished(const DeviceRequest* request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->get() == request) {
            m_pending.erase(it);
            break;
        }
    }
    // Posting under m_mutex fixes the lock order as device file first, then port; Post must
    // therefore never call back into the file.
    if (m_port && request->OverlappedRecord() != nullptr) {
        CompletionPacket packet;
        packet.overlapped = request->OverlappedRecord();
        packet.status = request->Status();
        packet.bytes = request->Bytes();
        packet.key = m_portKey;
        m_port->Post(packet);
    }
}

bool DeviceFile::BindPort(std::shared_ptr<CompletionPort> port, uintptr_t key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A binding lasts as long as the file object, so a second port is refused even after the first
    // one has been closed.
    if (m_port || m_closed) {
        return false;
    }
    m_port = std::move(port);
    m_portKey = key;
    return true;
}

uint32_t DeviceFile::OnClose() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    // The flag is set first so that Issue adds nothing more to the list. CancelWhere takes the
    // mutex itself, hence the scope above ends before this call.
    CancelWhere([](const DeviceRequest&) { return true; });
    return m_driver->Close(m_info);
}

}  // namespace platform
