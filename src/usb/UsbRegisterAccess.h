#ifndef VANTREL2_SRC_USB_USBREGISTERACCESS_H
#define VANTREL2_SRC_USB_USBREGISTERACCESS_H

#include <cstdint>

#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

// The USB register entry points (never broadcast): USB3 Vision cameras go to the USB3 Vision
// control channel, every other USB camera to the IIDC register requests of its driver.
HALError HAL_UsbWriteRegister(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                              uint32_t value);
HALError HAL_UsbReadRegister(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                             uint32_t* value);
HALError HAL_UsbWriteRegisterBlock(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                                   const uint32_t* values, uint32_t count);
HALError HAL_UsbReadRegisterBlock(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                                  uint32_t* values, uint32_t count);
// The USB3 Vision memory transactions unchanged (the read serves the enumeration's probe).
HALError HAL_UsbU3VWriteMemory(CameraInfo* record, uint32_t addressLow, uint32_t addressHigh,
                               const void* data, uint32_t size);
HALError HAL_UsbU3VReadMemory(CameraInfo* record, uint32_t addressLow, uint32_t addressHigh,
                              void* data, uint32_t size);
// The camera's identity: USB3 Vision cameras from their bootstrap registers, the others from
// their configuration ROM.
HALError HAL_UsbGetConfigInfo(CameraInfo* record, uint32_t* registerBase, uint32_t* vendorId,
                              uint32_t* chipId, uint32_t* unitSwVersion, uint32_t* unitSubSwVersion,
                              char* vendorName, char* modelName, uint32_t* vendorNameSize,
                              uint32_t* modelNameSize);

#endif  // VANTREL2_SRC_USB_USBREGISTERACCESS_H
