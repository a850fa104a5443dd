#ifndef VANTREL2_SRC_USB_USBENTRY_H
#define VANTREL2_SRC_USB_USBENTRY_H

#include <cstdint>

#include "src/shared/CameraInfo.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/HALError.h"
#include "src/shared/IsoSettings.h"

// The stream entry points of the USB interface object: USB3 Vision cameras go to the USB3
// Vision stream, every other USB camera to the IEEE-1394-style stream. Once a stream is set up
// or running, its own kind decides, whatever the USB3 Vision switch says meanwhile. Cancel and
// the stream lock are HAL_StreamCancel and HAL_LockStream for every USB camera.

HALError HAL_UsbStreamInit(CameraInfo* record, IsoSettings* settings);
HALError HAL_UsbStreamDeinit(CameraInfo* record, IsoSettings settings);
HALError HAL_UsbStreamStart(CameraInfo* record, HALBufferArray* buffers, HALBufferCallback callback,
                            void* context);
HALError HAL_UsbStreamStop(CameraInfo* record);
HALError HAL_UsbStreamQueueBuffer(CameraInfo* record, HALBuffer* buffer);

// Slots without a function: 0.
HALError HAL_UsbReservedOperation1(CameraInfo* record);
HALError HAL_UsbReservedOperation2(CameraInfo* record);

namespace hal {

// Whether a USB 2 camera's stream pipe is reset after its set-up: its own device ID begins with
// the hardware ID of the maker's product 3800.
bool UsbNeedsStreamPipeReset(const CameraInfo* record);

}  // namespace hal

#endif  // VANTREL2_SRC_USB_USBENTRY_H
