#ifndef VANTREL2_SRC_1394_ENUMERATION1394_H
#define VANTREL2_SRC_1394_ENUMERATION1394_H

#include <cstdint>

#include "src/shared/CameraInfo.h"
#include "src/shared/DeviceDriverInfo.h"
#include "src/shared/HALError.h"

// The IEEE-1394 cameras and bus devices behind the maker's camera driver and Embrix bus driver,
// one new CameraInfo per device. `records` is the caller's array of `*count` pointers (its
// capacity). On return the records stored are the first min(*count, capacity) of the array, and
// the caller frees exactly those (HAL_1394FreeCamera or HAL_1394FreeDevice).

extern const char* const kInterfaceClassCamDriverA;  // class kind 0
extern const char* const kInterfaceClassCamDriverB;  // class kind 1
extern const char* const kInterfaceClassBusDriver;   // class kind 2
extern const char* const kInterfaceClassVirtualDriver;

// 0 with `*count` the number stored, or 23 with `*count` the number of cameras found (the
// capacity a caller needs); the records beyond the capacity are destroyed.
HALError HAL_1394GetCameras(CameraInfo** records, uint32_t* count);
// The hosts of the bus-driver buses and the nodes no camera was found at. Always 0 with
// `*count` the number stored: bus devices that find no room are dropped.
HALError HAL_1394GetDevices(CameraInfo** records, uint32_t* count);

CameraInfo* GetCamDriverCamera(const DeviceInfoData* deviceInfo,
                               const DeviceInterfaceDetail* interfaceDetail, HALError* status);
// Status 32 when the bus driver knows no device with that number.
CameraInfo* GetProDriverCamera(uint32_t interfaceIndex, uint32_t deviceNumber,
                               const DeviceInterfaceDetail* interfaceDetail, HALError* status);

#endif  // VANTREL2_SRC_1394_ENUMERATION1394_H
