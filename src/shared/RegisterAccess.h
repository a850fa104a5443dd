#ifndef VANTREL2_SRC_SHARED_REGISTERACCESS_H
#define VANTREL2_SRC_SHARED_REGISTERACCESS_H

#include <cstdint>

#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

// Register and block access through the maker's IEEE-1394 and USB 2 camera drivers, the bus
// reset check around IEEE-1394 accesses, and the speeds of a device. Every request opens the
// record's device path, issues one device request and closes the handle again.

// Device requests.
enum : uint32_t {
    kIoctlAsyncRead = 0x222008,
    kIoctlAsyncWrite = 0x22200C,
    kIoctlMaxSpeed = 0x222058,
    kIoctlAsyncSpeed = 0x22205C,
    kIoctlBusGeneration = 0x222068,
    kIoctlUsbDeviceDescriptor = 0x222194,
};

// The asynchronous request: a 36-byte head in host order, the data quadlets (most significant
// byte first) and one reserved word.
constexpr uint32_t kAsyncRequestHead = 36;
enum : uint32_t {
    kAsyncMode = 0,          // u32: addressing mode
    kAsyncConstant4 = 4,     // u32: 1
    kAsyncNode = 8,          // u16
    kAsyncAddressHigh = 12,  // u16
    kAsyncAddressLow = 16,
    kAsyncLength = 20,         // bytes of data
    kAsyncVirtualLength = 24,  // the same, on the virtual driver only
    kAsyncBroadcast = 28,      // 8 for a broadcast write
};

// The maximum-speed request (268 bytes in and out, host order).
enum : uint32_t {
    kMaxSpeedRequestSize = 268,
    kMaxSpeedConstant0 = 0,  // u32: 1
    kMaxSpeedNode = 264,     // u16 in; the answer's u32 speed flag
};
namespace hal {

inline uint32_t AsyncRequestSize(uint32_t quadlets) {
    return 40 + 4 * quadlets;
}

}  // namespace hal

// Quadlet and block primitives, without the generation check.
HALError WriteQuad(const CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                   uint32_t value, bool broadcast);
HALError ReadQuad(const CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                  uint32_t* value);
HALError WriteBulk(const CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                   const uint32_t* values, uint32_t count);
HALError ReadBulk(const CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                  uint32_t* values, uint32_t count);
HALError Get1394BusGeneration(const char* devicePath, uint32_t* generation);
namespace hal {

// ReadQuad addressed to another node than the record's (the node-directed reads of the bus
// services use addressing mode 1).
HALError ReadQuadFromNode(const CameraInfo* record, uint16_t nodeId, uint32_t addressingMode,
                          uint32_t addressLow, uint16_t addressHigh, uint32_t* value);

}  // namespace hal

// The IEEE-1394 register entry points: the primitive between two generation reads; 31 when the
// generation changed (the access itself took place).
HALError HAL_1394WriteRegister(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                               uint32_t value, bool broadcast);
HALError HAL_1394ReadRegister(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                              uint32_t* value);
HALError HAL_1394WriteRegisterBlock(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                                    const uint32_t* values, uint32_t count);
HALError HAL_1394ReadRegisterBlock(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                                   uint32_t* values, uint32_t count);

// Whether the record is served as a USB3 Vision camera: it answered the probe and USB3 Vision
// support is on in the process. (The USB register entry points are in src/usb.)
bool HAL_UsbIsU3VCamera(const CameraInfo* record);

// Speeds (HAL speed codes).
HALError GetMaxSpeed(const CameraInfo* record, uint32_t* speedCode);
HALError GetMaxSpeedUSB(const CameraInfo* record, uint32_t* speedCode);
HALError SetAsyncBusSpeed(const CameraInfo* record, uint32_t speedCode);
HALError HAL_1394GetMaxBusSpeed(CameraInfo* record, uint32_t* speedCode);
HALError HAL_UsbGetMaxBusSpeed(CameraInfo* record, uint32_t* speedCode);
HALError HAL_1394SetAsyncBusSpeed(CameraInfo* record, uint32_t speedCode);

// The drivers keep their own time-outs and retries: these do nothing and answer 0.
HALError HAL_1394GetAsyncParameters(CameraInfo* record, uint32_t* timeout, uint32_t* retries);
HALError HAL_1394SetAsyncParameters(CameraInfo* record, uint32_t timeout, uint32_t retries);
HALError HAL_UsbGetAsyncParameters(CameraInfo* record, uint32_t* timeout, uint32_t* retries);
HALError HAL_UsbSetAsyncParameters(CameraInfo* record, uint32_t timeout, uint32_t retries);

#endif  // VANTREL2_SRC_SHARED_REGISTERACCESS_H
