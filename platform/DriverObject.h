#ifndef VANTREL2_PLATFORM_DRIVEROBJECT_H
#define VANTREL2_PLATFORM_DRIVEROBJECT_H

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class DeviceRequest;

// One open of a device path, as its driver sees it.
struct DeviceFileInfo {
    uint64_t id = 0;  // unique for the process's lifetime
    std::string path;
    uint32_t access = 0;
    uint32_t share = 0;
    uint32_t flags = 0;
    bool overlapped = false;
};

// What stands behind a device path: the simulated drivers implement it, and the device requests
// of the lower layers are routed to it. Requests arrive in issue order on the issuing thread; a
// driver completes each one (DeviceRequest::Complete) at once or later from any thread. The
// platform completes cancelled requests itself with 995 and then tells the driver, which must
// let go of them; after completion a request's output is no longer the driver's to write.
class DriverObject {
  public:
    virtual ~DriverObject() = default;
    // A new open of one of the driver's paths; a non-zero answer refuses it with that error.
    virtual uint32_t Open(const DeviceFileInfo& /*file*/) { return 0; }
    virtual void Dispatch(const std::shared_ptr<DeviceRequest>& request) = 0;
    // The request was cancelled (one, a thread's, all, or the handle was closed) and has been
    // completed with 995.
    virtual void Cancelled(const std::shared_ptr<DeviceRequest>& /*request*/) {}
    // The handle was closed, after its outstanding requests were completed. A non-zero answer is
    // the error the close reports (the handle is gone either way).
    virtual uint32_t Close(const DeviceFileInfo& /*file*/) { return 0; }
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_DRIVEROBJECT_H
