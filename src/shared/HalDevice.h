#ifndef VANTREL2_SRC_SHARED_HALDEVICE_H
#define VANTREL2_SRC_SHARED_HALDEVICE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Handle.h"
#include "platform/Overlapped.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

// Small functions every driver request of the layer uses.

// Opens a device path for reading and writing, shared, existing only, without flags; no handle
// (platform::kInvalidHandle) for a null path or a failed open.
platform::Handle OpenDevice(const char* devicePath);
// The same with the overlapped flag: 0, 87 for a null argument, else the last error.
uint32_t OpenDeviceOverlapped(const char* devicePath, platform::Handle* handle);

// Reverses the byte order of each 32-bit word in place.
void SwapQuadlets(uint32_t* values, uint32_t count);

// HAL speed code (0-7) to the drivers' speed flag; anything else gives 0.
uint32_t SpeedToSpeedFlag(uint32_t speedCode);

// Cancels one overlapped request where the kernel offers that, else every request the calling
// thread issued on the handle.
bool CancelIoCompat(platform::Handle handle, platform::Overlapped* overlapped);

// The device-path filter of the enumerators.
bool IsCameraDevicePath(const char* devicePath);
namespace hal {

// A bounded, terminated copy of a text into a fixed field of a record.
void CopyTextField(char* field, size_t size, const std::string& text);
// Stores an enumerator's record while the caller's array has room; past it the record is
// destroyed and only counted (false), so a full array can answer with the number of records it
// would need. `enumerator` names the caller in the trace.
bool StoreCameraRecord(CameraInfo* record, CameraInfo** records, uint32_t capacity, uint32_t* found,
                       const char* enumerator);

}  // namespace hal

HALError HAL_1394FreeCamera(CameraInfo* record);
HALError HAL_1394FreeDevice(CameraInfo* record);
HALError HAL_UsbFreeCamera(CameraInfo* record);
HALError HAL_UsbFreeDevice(CameraInfo* record);

#endif  // VANTREL2_SRC_SHARED_HALDEVICE_H
