#ifndef VANTREL2_SRC_SHARED_HALDEVICE_H
#define VANTREL2_SRC_SHARED_HALDEVICE_H

#include <cstdint>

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

HALError HAL_1394FreeCamera(CameraInfo* record);
HALError HAL_1394FreeDevice(CameraInfo* record);
HALError HAL_UsbFreeCamera(CameraInfo* record);
HALError HAL_UsbFreeDevice(CameraInfo* record);

#endif  // VANTREL2_SRC_SHARED_HALDEVICE_H
