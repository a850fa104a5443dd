#include "src/shared/CameraInfo.h"

#include <cstring>

// The enumerators fill the head; it starts zeroed rather than undefined, so that a record that
// is freed before it was filled never carries stale text.
CameraInfo::CameraInfo()
    : driverKind(0),
      busIndex(0),
      nodeId(0),
      busValue(0),
      deviceLock(std::make_shared<std::mutex>()),
      isoChannel(0),
      bandwidthAllocation(1),
      imageSize(0),
      firstTransferSize(0),
      streamHandle(nullptr),
      transferSize(0),
      transfersPerBuffer(10),
      streamState(nullptr),
      streamDescriptor(nullptr),
      isoSpeed(0),
      u3vRequestId(0),
      isU3V(0),
      lastTransferSize(0),
      u3vSbrmAddress(0),
      u3vEirmAddress(0),
      u3vSirmAddress(0),
      reserved{0, 0} {
    std::memset(devicePath, 0, sizeof(devicePath));
    std::memset(deviceId, 0, sizeof(deviceId));
    std::memset(driverName, 0, sizeof(driverName));
}
