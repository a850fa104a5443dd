#ifndef VANTREL2_SRC_1394_VIRTUAL1394_H
#define VANTREL2_SRC_1394_VIRTUAL1394_H

#include <cstdint>

#include "src/shared/CameraInfo.h"
#include "src/shared/DeviceDriverInfo.h"
#include "src/shared/HALError.h"

// The virtual IEEE-1394 device of the maker's tools: added to each host controller through the
// operating system's IEEE-1394 bus interface ("\\.\1394BUS<n>"), its driver installed with the
// maker's install utility, and the cameras its driver presents.

// Add or remove the virtual device of one host controller; true on failure.
bool Add1394VirtualDevice(uint32_t instance);
bool Remove1394VirtualDevice(uint32_t instance);
// Removes the virtual devices of instances 0, 1, ... up to the first failure: 1 when the first
// failure was at instance 0 (there was none), else 0.
uint32_t HAL_1394RemoveVirtualDevices();

// The host-controller interfaces, and those of them that are active.
HALError Count1394HostControllers(uint32_t* total, uint32_t* active);

// How long the install waits for the install utility.
constexpr uint32_t kDriverInstallWaitMs = 10 * 60 * 1000;

// Runs "DriverInstallUtility" from the install directory ("InstallDir", 32-bit registry view)
// with the virtual driver's INF for this operating system, then adds the virtual device to every
// active host controller: 0 when the last status is 0 or 183 (already there), else 1. The
// utility is only ever the one inside the install directory, is given an argument vector, and
// is waited for at most kDriverInstallWaitMs.
HALError HAL_1394InstallVirtualDriver();

// The cameras of the virtual driver, one new HalKindVirtual1394 record per camera whose low
// unique-id word is not among the `*count` words of `knownIds`. At most `capacity` records go
// into `records`; *count receives the number found. More than `capacity` found: 23, and no
// record is stored (each is freed). 2 for a null count, or a null array or id list that is
// needed; 1 when the interfaces cannot be listed; 0 with count 0 while IEEE-1394 enumeration
// is switched off.
HALError HAL_1394GetVirtualCameras(CameraInfo** records, uint32_t capacity,
                                   const uint32_t* knownIds, uint32_t* count);
// The number of virtual cameras, all ids counted.
HALError HAL_1394GetNumVirtualCameras(uint32_t* count);

// The record of the camera at `node` of a virtual-driver interface: status 2 for a null argument,
// 34 when the camera's node vendor id is not the maker's, the read's code when the camera cannot
// be read, or no record at all when the host controllers cannot be listed.
CameraInfo* GetVirtualDriverCamera(const DeviceInfoData* deviceInfo,
                                   const DeviceInterfaceDetail* interfaceDetail, uint32_t node,
                                   HALError* status);
HALError HAL_1394FreeVirtualCamera(CameraInfo* record);

#endif  // VANTREL2_SRC_1394_VIRTUAL1394_H
