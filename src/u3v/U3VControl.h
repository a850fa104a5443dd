#ifndef VANTREL2_SRC_U3V_U3VCONTROL_H
#define VANTREL2_SRC_U3V_U3VCONTROL_H

#include <cstdint>

#include "platform/Handle.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

// The USB3 Vision control channel: memory reads and writes as command and acknowledge frames
// through the USB 3 host-controller driver, one transaction at a time on the whole machine
// (the named mutex "MS_U3V_CAMERA_MUTEX"), and the bootstrap registers the layer uses.

// Driver requests of the control channel (buffered).
enum : uint32_t {
    kIoctlU3VSendCommand = 0x222400,
    kIoctlU3VReadAck = 0x222404,
};

// Bootstrap register addresses.
enum : uint64_t {
    kU3VAbrmManufacturerName = 0x0004,
    kU3VAbrmModelName = 0x0044,
    kU3VAbrmSerialNumber = 0x0144,
    kU3VAbrmSbrmAddress = 0x01D8,
    kU3VSbrmCapability = 0x04,
    kU3VSbrmSirmAddress = 0x20,
    kU3VSbrmEirmAddress = 0x2C,
    kU3VSirmControl = 0x04,
    kU3VSirmPayloadTransferSize = 0x1C,
    kU3VSirmPayloadTransferCount = 0x20,
    kU3VSirmFinalTransfer1Size = 0x24,
    kU3VSirmFinalTransfer2Size = 0x28,
    kU3VEirmControl = 0x00,
    kU3VEirmMaxEventTransferLength = 0x04,
};
constexpr uint32_t kU3VBootstrapNameSize = 64;

// The longest wait one pending acknowledge may ask for. The machine-wide mutex is held all the
// while, so a camera must not be able to stall every other camera's control channel for longer.
constexpr uint32_t kU3VMaxPendingMs = 10000;

HALError U3VReadMemory(CameraInfo* record, uint32_t addressLow, uint32_t addressHigh, void* data,
                       uint32_t size);
HALError U3VWriteMemory(CameraInfo* record, uint32_t addressLow, uint32_t addressHigh,
                        const void* data, uint32_t size);
HALError U3VReadMemory64(CameraInfo* record, uint64_t address, void* data, uint32_t size);
HALError U3VWriteMemory64(CameraInfo* record, uint64_t address, const void* data, uint32_t size);

namespace hal {

// The USB3 Vision probe of the USB enumeration: clears the record's mark and request id, then
// marks it when the device answers an 8-byte memory read at address 0.
void U3VProbeCamera(CameraInfo* record);

}  // namespace hal

// Waits for the mutex: true when obtained, also when its previous owner ended without releasing
// it; false when the wait failed or timed out.
bool AcquireMutex(platform::Handle mutex, uint32_t timeoutMs);

// The bootstrap addresses, each read at first use and cached in the record (a cached 0 is read
// again).
HALError U3VGetSbrmAddress(CameraInfo* record, uint64_t* out);
HALError U3VGetEirmAddress(CameraInfo* record, uint64_t* out);
HALError U3VGetSirmAddress(CameraInfo* record, uint64_t* out);
// False, not an error, when the capability register cannot be read.
bool U3VIsEventChannelSupported(CameraInfo* record);
HALError U3VSetStreamEnable(CameraInfo* record, bool enable);

// The camera's identity in the shape of the IIDC configuration information. The name sizes
// are capacities on input (at least 64) and text lengths on output; names are terminated.
HALError U3VGetConfigInfo(CameraInfo* record, uint32_t* registerBase, uint32_t* vendorId,
                          uint32_t* chipId, uint32_t* unitSwVersion, uint32_t* unitSubSwVersion,
                          char* vendorName, char* modelName, uint32_t* vendorNameSize,
                          uint32_t* modelNameSize);

#endif  // VANTREL2_SRC_U3V_U3VCONTROL_H
