#ifndef VANTREL2_PLATFORM_CONFIGMANAGER_H
#define VANTREL2_PLATFORM_CONFIGMANAGER_H

#include <cstdint>

namespace platform {

// The device tree walked by node number (DeviceNodeInfo::devInst). Answers are configuration
// manager results, not error codes.
enum : uint32_t {
    kCrSuccess = 0x00,
    kCrInvalidPointer = 0x03,
    kCrNoSuchDevnode = 0x0D,
    kCrBufferSmall = 0x1A,
};

// The first child, in the order the children were added.
uint32_t CmGetChild(uint32_t* child, uint32_t devInst);
// The next node with the same parent.
uint32_t CmGetSibling(uint32_t* sibling, uint32_t devInst);
uint32_t CmGetParent(uint32_t* parent, uint32_t devInst);
// The instance ID with its NUL; kCrBufferSmall when it does not fit `size` bytes.
uint32_t CmGetDeviceId(uint32_t devInst, char* buffer, uint32_t size);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_CONFIGMANAGER_H
