#ifndef VANTREL2_SRC_USB_USBENUMERATION_H
#define VANTREL2_SRC_USB_USBENUMERATION_H

#include <cstdint>

#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

// The USB cameras behind the maker's USB camera driver and USB 3 host-controller driver, with
// the USB3 Vision probe of every record found.

// `count` holds the array's capacity on input and the records found on output. A full array
// answers 23 with the number of records it would need; the records beyond it are destroyed.
// Either way the records stored are the first min(count, capacity) of the array, and those are
// what the caller frees, each with HAL_UsbFreeCamera.
HALError HAL_UsbGetCameras(CameraInfo** records, uint32_t* count);
// USB has no devices but cameras: count 0.
HALError HAL_UsbGetDevices(CameraInfo** records, uint32_t* count);
// The enumerators into an array of 100 records, counted and freed again; 1 (count 0) on a
// failure.
HALError HAL_UsbGetNumCameras(uint32_t* count);
HALError HAL_UsbGetNumDevices(uint32_t* count);

#endif  // VANTREL2_SRC_USB_USBENUMERATION_H
