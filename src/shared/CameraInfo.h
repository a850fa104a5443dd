#ifndef VANTREL2_SRC_SHARED_CAMERAINFO_H
#define VANTREL2_SRC_SHARED_CAMERAINFO_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Handle.h"

// The per-device record of the IEEE-1394, USB 2 and USB3 Vision paths of the hardware access
// layer, created by the enumerators and handed back to every entry point. Distinct from the
// public Vantrel2::CameraInfo.
//
// Copies share `provider` and `deviceLock` (the bus-device enumeration clones records so).
struct CameraInfo {
    CameraInfo();

    uint32_t driverKind;
    char devicePath[1024];
    uint32_t busIndex;
    uint16_t nodeId;
    uint32_t busValue;
    char deviceId[1024];
    char driverName[1024];
    std::shared_ptr<std::string> provider;
    std::shared_ptr<std::mutex> deviceLock;
    uint32_t isoChannel;
    uint8_t bandwidthAllocation;
    uint32_t imageSize;
    uint32_t firstTransferSize;
    platform::Handle streamHandle;
    uint32_t transferSize;
    uint32_t transfersPerBuffer;
    // The running stream and the stream set-up descriptor; their types belong to the stream
    // paths (IEEE-1394 and USB 2, USB3 Vision), which own and cast them.
    void* streamState;
    void* streamDescriptor;
    uint32_t isoSpeed;
    uint16_t u3vRequestId;
    uint8_t isU3V;
    uint32_t lastTransferSize;
    uint64_t u3vSbrmAddress;
    uint64_t u3vEirmAddress;
    // The USB3 Vision SIRM address, cached per record like the other two (cameras need not
    // share one), 0 until read.
    uint64_t u3vSirmAddress;
    uint32_t reserved[2];
};

// Record kinds (driverKind).
enum : uint32_t {
    HalKind1394Camera = 1,
    HalKind1394Bus = 2,
    HalKindUsbCamera = 3,
    HalKindUsbHost = 4,
    HalKindVirtual1394 = 7,
    HalKindIncompatible = 8,
};

#endif  // VANTREL2_SRC_SHARED_CAMERAINFO_H
