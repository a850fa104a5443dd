/*
 * Supplies the device helpers under the driver requests: opening paths, swapping words, cancelling
 * requests, filtering paths, and storing and freeing camera records. The two open functions use
 * the same access and sharing and differ in the overlapped flag and in how they report failure.
 * StoreCameraRecord takes ownership of a record and either places it in the caller's array or
 * deletes it; the free functions also use delete, so records must come from new.
 */
#include "src/shared/HalDevice.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/DeviceIo.h"
#include "platform/LastError.h"
#include "platform/WinError.h"
#include "src/shared/HalTrace.h"
#include "src/shared/MakerSettings.h"

// A null path returns without setting a last error, so callers that report one test the path
// first.
platform::Handle OpenDevice(const char* devicePath) {
    if (devicePath == nullptr) {
        return platform::kInvalidHandle;
    }
    return platform::OpenDeviceFile(devicePath, platform::kGenericRead | platform::kGenericWrite,
                                    platform::kFileShareRead | platform::kFileShareWrite, 0);
}

// `*handle` is written only on success; the caller then has to close it.
uint32_t OpenDeviceOverlapped(const char* devicePath, platform::Handle* handle) {
    if (devicePath == nullptr || handle == nullptr) {
        return platform::kErrorInvalidParameter;
    }
    platform::Handle opened = platform::OpenDeviceFile(
        devicePath, platform::kGenericRead | platform::kGenericWrite,
        platform::kFileShareRead | platform::kFileShareWrite, platform::kFileFlagOverlapped);
    if (opened == platform::kInvalidHandle) {
        return platform::LastError();
    }
    *handle = opened;
    return platform::kErrorSuccess;
}

void SwapQuadlets(uint32_t* values, uint32_t count) {
    if (values == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // 0x11223344 becomes 0x44332211.
        values[i] = __builtin_bswap32(values[i]);
    }
}

uint32_t SpeedToSpeedFlag(uint32_t speedCode) {
    // A table is needed because the doubling breaks off: code 5 gives 32, code 6 gives 4096.
    static const uint32_t kFlags[] = {1, 2, 4, 8, 16, 32, 4096, 8192};
    return speedCode < sizeof(kFlags) / sizeof(kFlags[0]) ? kFlags[speedCode] : 0;
}

bool CancelIoCompat(platform::Handle handle, platform::Overlapped* overlapped) {
    if (platform::KernelOffers("CancelIoEx")) {
        return platform::CancelRequest(handle, overlapped);
    }
    // This fallback ignores `overlapped` and reaches only the calling thread's requests, so it
    // must run on the thread that issued them.
    return platform::CancelThreadRequests(handle);
}

// Accepts a path unless a row rejects it: a "usb" path needs one of the two vendor tags, while a
// path without "usb" passes if it is no camera synchronizer. A tag match accepts at once, whatever
// an earlier row decided.
bool IsCameraDevicePath(const char* devicePath) {
    if (devicePath == nullptr) {
        return false;
    }
    std::string path(devicePath, strnlen(devicePath, 512));
    for (char& c : path) {
        // The row texts and the %x digits are lower case, so the path must be too. The cast keeps
        // negative chars out of tolower, where they are undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    char companyTag[16];
    char vendorTag[16];
    std::snprintf(companyTag, sizeof(companyTag), "vid_%04x", kMakerCompanyId & 0xFFFF);
    std::snprintf(vendorTag, sizeof(vendorTag), "vid_%04x", kMakerUsbVendorId & 0xFFFF);
    struct Row {
        const char* text;
        const char* second;
    };
    const Row rows[] = {{"camera_synchronizer", nullptr}, {"usb", companyTag}, {"usb", vendorTag}};
    bool rejected = false;
    for (const Row& row : rows) {
        if (path.find(row.text) == std::string::npos) {
            continue;
        }
        if (row.second != nullptr && path.find(row.second) != std::string::npos) {
            return true;
        }
        rejected = true;
    }
    return !rejected;
}

namespace hal {

// Cuts to fit: a field of 8 bytes keeps at most 7 characters and the terminator.
void CopyTextField(char* field, size_t size, const std::string& text) {
    std::snprintf(field, size, "%s", text.c_str());
}

// `*found` is both the next index and the running count, so it keeps rising past `capacity`: with
// room for 2, a third record is deleted and `*found` becomes 3. After false the caller must not
// touch the record.
bool StoreCameraRecord(CameraInfo* record, CameraInfo** records, uint32_t capacity, uint32_t* found,
                       const char* enumerator) {
    if (*found >= capacity) {
        HAL_TraceError(enumerator, "Array to store cameras is too small", VT2_SOURCE_FILE,
                       __LINE__);
        delete record;
        ++*found;
        return false;
    }
    records[(*found)++] = record;
    return true;
}

}  // namespace hal

// Null answers 25 here but 2 in HAL_UsbFreeCamera.
HALError HAL_1394FreeCamera(CameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    delete record;
    return HalOk;
}

HALError HAL_1394FreeDevice(CameraInfo* record) {
    return HAL_1394FreeCamera(record);
}

HALError HAL_UsbFreeCamera(CameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    delete record;
    return HalOk;
}

HALError HAL_UsbFreeDevice(CameraInfo* record) {
    return HAL_UsbFreeCamera(record);
}
