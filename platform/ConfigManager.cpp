/*
 * Walks the device tree by node number, although the nodes are linked by instance ID. Each step
 * turns the number into a node, reads its parent ID or child list, and looks the resulting ID up
 * again to get a number. Nothing is cached between calls, and outputs are written only on success.
 */
#include "platform/ConfigManager.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/DeviceManager.h"

namespace platform {

namespace {

bool Same(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

uint32_t CmGetChild(uint32_t* child, uint32_t devInst) {
    if (child == nullptr) {
        return kCrInvalidPointer;
    }
    DeviceNodeInfo node;
    if (!FindDeviceNodeByNumber(devInst, &node)) {
        return kCrNoSuchDevnode;
    }
    const std::vector<std::string> children = DeviceNodeChildren(node.instanceId);
    DeviceNodeInfo first;
    // A node without children gives the same answer as an unknown number, so a caller cannot tell
    // the two apart by the result.
    if (children.empty() || !FindDeviceNode(children.front(), &first)) {
        return kCrNoSuchDevnode;
    }
    *child = first.devInst;
    return kCrSuccess;
}

uint32_t CmGetSibling(uint32_t* sibling, uint32_t devInst) {
    if (sibling == nullptr) {
        return kCrInvalidPointer;
    }
    DeviceNodeInfo node;
    if (!FindDeviceNodeByNumber(devInst, &node) || node.parentInstanceId.empty()) {
        return kCrNoSuchDevnode;
    }
    const std::vector<std::string> children = DeviceNodeChildren(node.parentInstanceId);
    // Stops one short of the end because the last child has no next: of A, B and C, B at index 1
    // yields C, while C is never compared and ends in kCrNoSuchDevnode. Adding to i instead of
    // subtracting from size() keeps an empty list from wrapping around.
    for (size_t i = 0; i + 1 < children.size(); ++i) {
        if (Same(children[i], node.instanceId)) {
            DeviceNodeInfo next;
            if (!FindDeviceNode(children[i + 1], &next)) {
                return kCrNoSuchDevnode;
            }
            *sibling = next.devInst;
            return kCrSuccess;
        }
    }
    return kCrNoSuchDevnode;
}

uint32_t CmGetParent(uint32_t* parent, uint32_t devInst) {
    if (parent == nullptr) {
        return kCrInvalidPointer;
    }
    DeviceNodeInfo node;
    DeviceNodeInfo above;
    if (!FindDeviceNodeByNumber(devInst, &node) || node.parentInstanceId.empty() ||
        !FindDeviceNode(node.parentInstanceId, &above)) {
        return kCrNoSuchDevnode;
    }
    *parent = above.devInst;
    return kCrSuccess;
}

uint32_t CmGetDeviceId(uint32_t devInst, char* buffer, uint32_t size) {
    if (buffer == nullptr) {
        return kCrInvalidPointer;
    }
    DeviceNodeInfo node;
    if (!FindDeviceNodeByNumber(devInst, &node)) {
        return kCrNoSuchDevnode;
    }
    // The NUL counts: a 20-character ID needs a size of 21, and 20 leaves the buffer untouched.
    if (size < node.instanceId.size() + 1) {
        return kCrBufferSmall;
    }
    std::memcpy(buffer, node.instanceId.c_str(), node.instanceId.size() + 1);
    return kCrSuccess;
}

}  // namespace platform
