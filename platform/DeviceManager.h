#ifndef VANTREL2_PLATFORM_DEVICEMANAGER_H
#define VANTREL2_PLATFORM_DEVICEMANAGER_H

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The machine's device tree and device interfaces, as the enumerators see them: device nodes
// with an instance ID, a parent, a setup class and an installed driver, and the interfaces the
// drivers publish (a class identifier and a path). Class identifiers are texts in the
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" form and compare without regard to letter case, as do
// instance IDs and paths. Lists come back in the order the entries were added. Without a
// simulated machine the tree is empty.

struct DeviceNodeInfo {
    std::string instanceId;
    std::string parentInstanceId;  // empty for a root
    std::string setupClass;
    std::string driverDescription;
    std::string driverProvider;
    bool present = true;
    // The node's number in the tree, given by AddDeviceNode (what is passed in is ignored).
    uint32_t devInst = 0;
};

struct DeviceInterfaceInfo {
    std::string interfaceClass;
    std::string path;
    std::string instanceId;  // the device node that publishes it
    bool active = true;
};

bool AddDeviceNode(const DeviceNodeInfo& node);
// Removes the node, the nodes below it and their interfaces.
bool RemoveDeviceNode(const std::string& instanceId);
bool FindDeviceNode(const std::string& instanceId, DeviceNodeInfo* node);
bool FindDeviceNodeByNumber(uint32_t devInst, DeviceNodeInfo* node);
std::vector<std::string> DeviceNodeChildren(const std::string& instanceId);
// Present or not; an empty class lists every node.
std::vector<DeviceNodeInfo> DeviceNodesOfSetupClass(const std::string& setupClass);

bool AddDeviceInterface(const DeviceInterfaceInfo& deviceInterface);
bool RemoveDeviceInterface(const std::string& path);
bool SetDeviceInterfaceActive(const std::string& path, bool active);
std::vector<DeviceInterfaceInfo> DeviceInterfacesOfClass(const std::string& interfaceClass);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_DEVICEMANAGER_H
