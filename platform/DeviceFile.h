#ifndef VANTREL2_PLATFORM_DEVICEFILE_H
#define VANTREL2_PLATFORM_DEVICEFILE_H

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "platform/DeviceRequest.h"
#include "platform/DriverObject.h"
#include "platform/Handle.h"

namespace platform {

// An open device path: the handle object behind OpenDeviceFile. Keeps the outstanding requests
// in issue order so that cancel and close can complete them.
class CompletionPort;

class DeviceFile : public HandleObject, public std::enable_shared_from_this<DeviceFile> {
  public:
    DeviceFile(DeviceFileInfo info, std::shared_ptr<DriverObject> driver)
        : m_info(std::move(info)), m_driver(std::move(driver)) {}

    const DeviceFileInfo& Info() const { return m_info; }
    const std::shared_ptr<DriverObject>& Driver() const { return m_driver; }

    // Issues a request; the answer is the request, already completed or still pending, or null
    // with the error in *error (87 for an overlapped record that is still in flight, 6 once the
    // handle is being closed).
    std::shared_ptr<DeviceRequest> Issue(uint32_t code, const void* input, uint32_t inputSize,
                                         void* output, uint32_t outputSize, Overlapped* overlapped,
                                         uint32_t* error);
    // The pending request of an overlapped record, or null when none is pending.
    std::shared_ptr<DeviceRequest> FindPending(const Overlapped* overlapped);
    // Completes with 995 every pending request the predicate selects; the number cancelled.
    size_t CancelWhere(const std::function<bool(const DeviceRequest&)>& select);
    size_t PendingCount();

    // Called by a request as it completes: it leaves the outstanding list and, when the handle
    // is bound to a completion port and the request was overlapped, its packet is posted there.
    void Finished(const DeviceRequest* request);
    // Binds the handle to a completion port once; false when it is bound already.
    bool BindPort(std::shared_ptr<CompletionPort> port, uintptr_t key);

    uint32_t OnClose() override;

  private:
    const DeviceFileInfo m_info;
    const std::shared_ptr<DriverObject> m_driver;
    // Guards m_pending, m_closed and the port; never held while calling the driver. The port's
    // own lock is taken under it.
    std::mutex m_mutex;
    std::list<std::shared_ptr<DeviceRequest>> m_pending;
    bool m_closed = false;
    std::shared_ptr<CompletionPort> m_port;
    uintptr_t m_portKey = 0;
};

// How often a caller reused an overlapped record whose request was still pending (each such
// request was refused with 87). A sound caller never does.
uint64_t OverlappedReuseCount();

}  // namespace platform

#endif  // VANTREL2_PLATFORM_DEVICEFILE_H
