/*
 * Builds a CameraInfo record for each USB camera found, in two walks: the camera-driver class
 * first, then the host-controller class. Both walks store into the caller's array through one
 * running count, so the second continues where the first ended and the count may pass the
 * capacity. The USB3 Vision probe runs only after both walks, on the stored records. The two
 * counting functions run an enumerator on a scratch array and keep nothing but the number.
 */
#include "src/usb/UsbEnumeration.h"

#include <string>
#include <vector>

#include "src/1394/Ieee1394BusServices.h"
#include "src/shared/ConfigRom.h"
#include "src/shared/DeviceDriverInfo.h"
#include "src/shared/DriverCheck.h"
#include "src/shared/DriverRequests.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalSettings.h"
#include "src/shared/HalTrace.h"
#include "src/u3v/U3VControl.h"

namespace {

const char* const kUsbCameraClass = "{CC881AAE-9030-40C1-9CC3-2E515D68065E}";
const char* const kUsbHostClass = "{F999B6C3-3879-4165-879E-0DF4FB7C3485}";
// These codes choose the driver file to check, and they also go into busIndex of an incompatible
// record, where they tell which driver failed the check.
constexpr uint32_t kDriverFileUsbCamera = 7;
constexpr uint32_t kDriverFileUsbHost = 8;
constexpr uint32_t kUsbBus = 1;
// Device addresses of one controller are 7-bit; the walk never goes beyond them.
constexpr uint32_t kMaxDeviceNumbers = 128;
constexpr uint32_t kNumRecords = 100;

// Strictly less, because the field also needs room for the terminating zero: a field of 8 bytes
// holds 7 characters, not 8.
bool Fits(const std::string& text, size_t size) {
    return text.size() < size;
}

// The camera-driver class: one record per interface.
void WalkCameraDriver(const std::vector<DeviceInterfaceDetail>& list, CameraInfo** records,
                      uint32_t capacity, uint32_t* found) {
    for (const DeviceInterfaceDetail& detail : list) {
        // A path the record cannot hold makes a device that cannot be used; the others of the
        // class are still found.
        if (!Fits(detail.path, sizeof(CameraInfo::devicePath))) {
            HAL_TraceError("HAL_UsbGetCameras", "Device path too long", VT2_SOURCE_FILE, __LINE__);
            continue;
        }
        if (!IsCameraDevicePath(detail.path.c_str())) {
            continue;
        }
        const bool compatible = HAL_IsDriverCompatible(detail.path.c_str(), kDriverFileUsbCamera,
                                                       detail.device.setupClass.c_str());
        auto* record = new CameraInfo();
        hal::CopyTextField(record->devicePath, sizeof(record->devicePath), detail.path);
        // Unlike an overlong path, an overlong instance ID does not drop the device; the ID is
        // just not copied. This has to come before the bus number lookup, which reads deviceId.
        if (Fits(detail.device.instanceId, sizeof(record->deviceId))) {
            hal::CopyTextField(record->deviceId, sizeof(record->deviceId),
                               detail.device.instanceId);
        }
        record->busValue = Get1394BusNumber(HalKindUsbCamera, record->deviceId);
        // This value stands for no bus number. The record has not been stored yet, so it is still
        // owned here and must be deleted before moving on.
        if (record->busValue == 0xFFFFFFFF) {
            delete record;
            continue;
        }
        if (compatible) {
            record->driverKind = HalKindUsbCamera;
            record->nodeId = 0;
        } else {
            // An incompatible driver does not hide the camera: the record is still reported, with
            // a kind that says so and busIndex holding the driver file code 7.
            record->driverKind = HalKindIncompatible;
            record->nodeId = 0xFFFF;
            record->busIndex = kDriverFileUsbCamera;
        }
        GetDeviceDriverInfo(&detail.device, record->driverName, sizeof(record->driverName),
                            &record->provider);
        // A full array destroys the record but the walk goes on, so the count tells the caller
        // how large an array it needs.
        hal::StoreCameraRecord(record, records, capacity, found, "HAL_UsbGetCameras");
    }
}

// The host-controller class: one record per device number of each interface.
void WalkHostDriver(const std::vector<DeviceInterfaceDetail>& list, CameraInfo** records,
                    uint32_t capacity, uint32_t* found) {
    // The index counts skipped interfaces too, since it is the position in the list: if interface
    // 0 is skipped, the records of the next one get busIndex 1.
    for (uint32_t index = 0; index < list.size(); ++index) {
        const DeviceInterfaceDetail& detail = list[index];
        if (!Fits(detail.path, sizeof(CameraInfo::devicePath))) {
            HAL_TraceError("HAL_UsbGetCameras", "Device path too long", VT2_SOURCE_FILE, __LINE__);
            continue;
        }
        if (!IsCameraDevicePath(detail.path.c_str())) {
            continue;
        }
        const char* path = detail.path.c_str();
        const bool compatible =
            HAL_IsDriverCompatible(path, kDriverFileUsbHost, detail.device.setupClass.c_str());
        for (uint32_t number = 0; number < kMaxDeviceNumbers; ++number) {
            uint16_t node = 0;
            // The first number without a node ends this controller's walk, so later numbers are
            // not tried. A failed identity read below skips just its own number.
            if (GetBusDeviceNode(number, path, &node, false) != 0) {
                break;
            }
            char vendorName[kDeviceIdentityNameSize] = {};
            char modelName[kDeviceIdentityNameSize] = {};
            uint32_t vendorId = 0;
            uint32_t chipId = 0;
            uint32_t registerBase = 0;
            if (!ReadDeviceIdentity(path, &node, vendorName, modelName, &vendorId, &chipId,
                                    &registerBase, HalKindUsbHost)) {
                HAL_TraceError("HAL_UsbGetCameras", "Failed to read the device identity",
                               VT2_SOURCE_FILE, __LINE__);
                continue;
            }
            auto* record = new CameraInfo();
            record->driverKind = HalKindUsbHost;
            hal::CopyTextField(record->devicePath, sizeof(record->devicePath), detail.path);
            record->busIndex = index;
            record->bandwidthAllocation = 1;
            record->nodeId = node;
            uint32_t first = 0;
            uint32_t second = 0;
            uint32_t third = 0;
            // A failure here is traced but does not drop the camera; busValue then takes what is
            // in first, which starts at 0.
            if (GetBusNumbers(path, nullptr, &first, &second, &third) != 0) {
                HAL_TraceError("HAL_UsbGetCameras", "Failed to get bus number", VT2_SOURCE_FILE,
                               __LINE__);
            }
            record->busValue = first;
            MakeCameraDeviceId(record->deviceId, sizeof(record->deviceId), vendorName, modelName,
                               vendorId, chipId);
            // This must follow the normal set-up because it overwrites two of its values: the
            // kind, and busIndex, which changes from the list position to the driver file code 8.
            if (!compatible) {
                record->driverKind = HalKindIncompatible;
                record->busIndex = kDriverFileUsbHost;
                hal::CopyTextField(record->driverName, sizeof(record->driverName), "USB Camera");
            }
            hal::StoreCameraRecord(record, records, capacity, found, "HAL_UsbGetCameras");
        }
    }
}

}  // namespace

HALError HAL_UsbGetCameras(CameraInfo** records, uint32_t* count) {
    if (records == nullptr || count == nullptr) {
        return HalInvalidArgument;
    }
    // A disabled bus is a success with no cameras, and no driver is asked.
    if (HAL_IsBusEnumerationDisabled(kUsbBus)) {
        *count = 0;
        return HalOk;
    }
    // Read before the walks, as count is both the capacity coming in and the result going out.
    const uint32_t capacity = *count;
    uint32_t found = 0;
    for (const char* interfaceClass : {kUsbCameraClass, kUsbHostClass}) {
        std::vector<DeviceInterfaceDetail> list;
        if (!hal::ListDeviceInterfaces(interfaceClass, &list)) {
            HAL_TRACE("Failed to get Device Interface Set");
            // If the second class cannot be listed, the records of the first are freed here, so a
            // failed call leaves the caller nothing to free. Both bounds are needed, since found
            // may be larger than the array. The caller's count stays as it was.
            for (uint32_t i = 0; i < found && i < capacity; ++i) {
                delete records[i];
                records[i] = nullptr;
            }
            return HalDeviceOpenFailed;
        }
        // This compares pointers, not text. It works because the loop runs over these same two
        // constants.
        if (interfaceClass == kUsbCameraClass) {
            WalkCameraDriver(list, records, capacity, &found);
        } else {
            WalkHostDriver(list, records, capacity, &found);
        }
    }
    // With room for 4 and 6 found, 4 records are probed and count returns 6 along with
    // HalArrayTooSmall.
    const uint32_t stored = found < capacity ? found : capacity;
    for (uint32_t i = 0; i < stored; ++i) {
        hal::U3VProbeCamera(records[i]);
    }
    if (found > capacity) {
        *count = found;
        return HalArrayTooSmall;
    }
    *count = stored;
    return HalOk;
}

// The records argument is ignored, so it may be null; only count is checked.
HALError HAL_UsbGetDevices(CameraInfo** /*records*/, uint32_t* count) {
    if (count == nullptr) {
        return HalInvalidArgument;
    }
    *count = 0;
    return HalOk;
}

namespace {

// Succeeds only if everything fits in the scratch array. With 120 cameras the enumerator reports
// HalArrayTooSmall, the 100 stored records are freed, and the caller gets HalFailed with count 0.
HALError CountWith(HALError (*enumerate)(CameraInfo**, uint32_t*), uint32_t* count) {
    if (count == nullptr) {
        return HalInvalidArgument;
    }
    std::vector<CameraInfo*> records(kNumRecords, nullptr);
    uint32_t found = kNumRecords;
    const HALError result = enumerate(records.data(), &found);
    // A full array still holds the records it had room for.
    if (result == HalOk || result == HalArrayTooSmall) {
        for (uint32_t i = 0; i < found && i < kNumRecords; ++i) {
            HAL_UsbFreeCamera(records[i]);
        }
    }
    if (result != HalOk) {
        *count = 0;
        return HalFailed;
    }
    *count = found;
    return HalOk;
}

}  // namespace

HALError HAL_UsbGetNumCameras(uint32_t* count) {
    return CountWith(&HAL_UsbGetCameras, count);
}

HALError HAL_UsbGetNumDevices(uint32_t* count) {
    return CountWith(&HAL_UsbGetDevices, count);
}
