/*
 * Opens device paths and carries requests from callers to the driver through DeviceFile, turning
 * the outcome into a return value and a last error. OpenDeviceFile asks the driver for consent and
 * registers the handle; DeviceControl issues a request and either waits for it or reports it as
 * pending. A pending request is later collected with OverlappedResult or ended by one of the
 * cancel calls. Apart from this, a mutex-guarded set of names records which kernel functions are
 * to appear missing.
 */
#include "platform/DeviceIo.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "platform/DeviceFile.h"
#include "platform/DeviceNamespace.h"
#include "platform/LastError.h"
#include "platform/WinError.h"

namespace platform {

namespace {

// Atomic because opens may run in parallel. An open the driver refuses still uses up its number,
// so the ids of open files can have gaps.
std::atomic<uint64_t> g_nextFileId{1};
std::mutex g_kernelMutex;
// Holds only the exceptions, so a name that was never mentioned counts as offered. Callers must
// hold g_kernelMutex.
std::set<std::string>& MissingFunctions() {
    static auto* missing = new std::set<std::string>();
    return *missing;
}

std::shared_ptr<DeviceFile> DeviceOf(Handle device) {
    auto file = LookupHandleAs<DeviceFile>(device);
    if (!file) {
        SetLastError(kErrorInvalidHandle);
    }
    return file;
}

// Turns a completed request into the caller's result. The byte count is stored before the status
// is examined, so a failed request delivers its count too.
bool Report(const DeviceRequest& request, uint32_t* bytes) {
    if (bytes != nullptr) {
        *bytes = request.Bytes();
    }
    if (request.Status() != kErrorSuccess) {
        SetLastError(request.Status());
        return false;
    }
    return true;
}

}  // namespace

Handle OpenDeviceFile(const std::string& path, uint32_t access, uint32_t share, uint32_t flags) {
    std::shared_ptr<DriverObject> driver = LookupDevicePath(path);
    if (!driver) {
        SetLastError(kErrorFileNotFound);
        return kInvalidHandle;
    }
    DeviceFileInfo info;
    info.id = g_nextFileId++;
    info.path = path;
    info.access = access;
    info.share = share;
    info.flags = flags;
    info.overlapped = (flags & kFileFlagOverlapped) != 0;
    // The driver is asked before a DeviceFile exists, so a refused open leaves no handle to clean
    // up.
    const uint32_t refusal = driver->Open(info);
    if (refusal != kErrorSuccess) {
        SetLastError(refusal);
        return kInvalidHandle;
    }
    return RegisterHandle(std::make_shared<DeviceFile>(std::move(info), std::move(driver)));
}

bool DeviceControl(Handle device, uint32_t code, const void* input, uint32_t inputSize,
                   void* output, uint32_t outputSize, uint32_t* bytes, Overlapped* overlapped) {
    auto file = DeviceOf(device);
    if (!file) {
        return false;
    }
    // Both conditions are needed: a record passed on a handle opened without the overlapped flag
    // is not handed to Issue, and the call waits instead.
    const bool asynchronous = file->Info().overlapped && overlapped != nullptr;
    uint32_t error = kErrorSuccess;
    auto request = file->Issue(code, input, inputSize, output, outputSize,
                               asynchronous ? overlapped : nullptr, &error);
    // Null means the request was not accepted, for example because the record is still in flight;
    // there is nothing to wait for or collect.
    if (!request) {
        SetLastError(error);
        return false;
    }
    if (!asynchronous) {
        request->WaitCompleted(kInfinite);
        return Report(*request, bytes);
    }
    // A request that finishes between Issue and this check is reported as its final result, not as
    // pending. On the pending path *bytes is left unwritten.
    if (!request->IsCompleted()) {
        SetLastError(kErrorIoPending);
        return false;
    }
    return Report(*request, bytes);
}

bool OverlappedResult(Handle device, Overlapped* overlapped, uint32_t* bytes, bool wait) {
    auto file = DeviceOf(device);
    if (!file) {
        return false;
    }
    if (overlapped == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    // The shared pointer keeps the request alive after it completes and leaves the outstanding
    // list, so its status can still be read below.
    if (auto pending = file->FindPending(overlapped)) {
        if (!wait && !pending->IsCompleted()) {
            SetLastError(kErrorIoIncomplete);
            return false;
        }
        // Returns at once if the request completed after it was found, so the poll and the wait
        // share this path.
        pending->WaitCompleted(kInfinite);
        return Report(*pending, bytes);
    }
    // This is reached when the handle has no outstanding request for the record. Even with `wait`
    // set it answers at once, because waiting here would never end.
    if (overlapped->internalStatus == kErrorIoPending) {
        // Never issued on this handle, or issued elsewhere: nothing will complete it here.
        SetLastError(kErrorIoIncomplete);
        return false;
    }
    if (bytes != nullptr) {
        *bytes = overlapped->internalBytes;
    }
    if (overlapped->internalStatus != kErrorSuccess) {
        SetLastError(overlapped->internalStatus);
        return false;
    }
    return true;
}

bool CancelThreadRequests(Handle device) {
    auto file = DeviceOf(device);
    if (!file) {
        return false;
    }
    const std::thread::id self = std::this_thread::get_id();
    // The number cancelled is ignored: having nothing to cancel counts as success here, unlike in
    // CancelRequest.
    file->CancelWhere([self](const DeviceRequest& r) { return r.IssuingThread() == self; });
    return true;
}

bool CancelRequest(Handle device, Overlapped* overlapped) {
    auto file = DeviceOf(device);
    if (!file) {
        return false;
    }
    const size_t cancelled = file->CancelWhere([overlapped](const DeviceRequest& r) {
        return overlapped == nullptr || r.OverlappedRecord() == overlapped;
    });
    if (cancelled == 0) {
        SetLastError(kErrorNotFound);
        return false;
    }
    return true;
}

// Looks the handle up directly instead of through DeviceOf, so a handle that is not a device gives
// 0 without this function setting an error.
size_t PendingRequestCount(Handle device) {
    auto file = LookupHandleAs<DeviceFile>(device);
    return file ? file->PendingCount() : 0;
}

// Either output may be null when the caller does not need it. The driver is handed out as a shared
// pointer, so it stays valid after the handle is closed.
bool DeviceFileOf(Handle device, DeviceFileInfo* info, std::shared_ptr<DriverObject>* driver) {
    auto file = LookupHandleAs<DeviceFile>(device);
    if (!file) {
        return false;
    }
    if (info != nullptr) {
        *info = file->Info();
    }
    if (driver != nullptr) {
        *driver = file->Driver();
    }
    return true;
}

bool KernelOffers(const std::string& functionName) {
    std::lock_guard<std::mutex> lock(g_kernelMutex);
    return MissingFunctions().count(functionName) == 0;
}

// Sets a state and does not count calls: one call with true makes the function available again
// however often it was withdrawn.
void SetKernelFunctionOffered(const std::string& functionName, bool offered) {
    std::lock_guard<std::mutex> lock(g_kernelMutex);
    if (offered) {
        MissingFunctions().erase(functionName);
    } else {
        MissingFunctions().insert(functionName);
    }
}

}  // namespace platform
