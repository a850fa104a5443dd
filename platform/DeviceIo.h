#ifndef VANTREL2_PLATFORM_DEVICEIO_H
#define VANTREL2_PLATFORM_DEVICEIO_H

#include <cstdint>
#include <memory>
#include <string>

#include "platform/DriverObject.h"
#include "platform/Handle.h"
#include "platform/Overlapped.h"

namespace platform {

enum : uint32_t {
    kGenericRead = 0x80000000,
    kGenericWrite = 0x40000000,
    kFileShareRead = 0x1,
    kFileShareWrite = 0x2,
    kFileFlagOverlapped = 0x40000000,
};

// Opens a device path (existing only). kInvalidHandle with last error 2 when no driver serves
// the path, or with the driver's refusal.
Handle OpenDeviceFile(const std::string& path, uint32_t access, uint32_t share, uint32_t flags);

// Issues one device request.
// - A handle opened without the overlapped flag, or an overlapped one with a null record: waits
//   for completion; true on success, else false with the error as last error. *bytes receives
//   the count either way.
// - An overlapped handle with a record: true when the request completed at once (successfully;
//   *bytes set, the record's event set); false with 997 when it is pending; false with another
//   error when it failed at once.
bool DeviceControl(Handle device, uint32_t code, const void* input, uint32_t inputSize,
                   void* output, uint32_t outputSize, uint32_t* bytes, Overlapped* overlapped);

// The result of an overlapped request. A completed one answers at once from its record, even
// when its auto-reset event was already consumed by a wait. A pending one waits when `wait` is
// set, else answers false with 996.
bool OverlappedResult(Handle device, Overlapped* overlapped, uint32_t* bytes, bool wait);

// Cancels the requests the calling thread issued on the handle.
bool CancelThreadRequests(Handle device);
// Cancels one request, or every request of the handle when `overlapped` is null; false with
// 1168 when nothing was pending.
bool CancelRequest(Handle device, Overlapped* overlapped);

// The pending requests of an open device handle (0 for any other handle).
size_t PendingRequestCount(Handle device);

// What an open device handle refers to, for services that act per open (device notifications
// on a handle): false for any other handle.
bool DeviceFileOf(Handle device, DeviceFileInfo* info, std::shared_ptr<DriverObject>* driver);

// Whether the kernel offers a function that the lower layers look up by name ("CancelIoEx",
// "GetNativeSystemInfo", "Wow64DisableWow64FsRedirection", ...). All are offered unless a test
// says otherwise.
bool KernelOffers(const std::string& functionName);
void SetKernelFunctionOffered(const std::string& functionName, bool offered);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_DEVICEIO_H
