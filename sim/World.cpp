/*
 * Registers device nodes, paths and interfaces with the platform and notes each success, so that
 * the destructor can undo them. The larger calls build on the smaller ones: AddInterfaceDevice
 * adds the node, derives the path and hands over to AddInterface, which registers the path before
 * it lists the interface.
 */
#include "sim/World.h"

#include <algorithm>
#include <cctype>

#include "platform/DeviceNamespace.h"

namespace sim {

std::string InterfacePath(const std::string& instanceId, const std::string& interfaceClass) {
    std::string path = "\\\\?\\";
    for (char c : instanceId) {
        path += c == '\\' ? '#' : c;
    }
    path += "#" + interfaceClass;
    for (char& c : path) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return path;
}

World::~World() {
    for (const auto& path : m_paths) {
        platform::UnregisterDevicePath(path);
        platform::RemoveDeviceInterface(path);
    }
    // Newest first: a parent must exist before its child is added, so this order removes children
    // before their parents.
    for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) {
        platform::RemoveDeviceNode(*it);
    }
}

bool World::AddDeviceNode(const platform::DeviceNodeInfo& node) {
    if (!node.parentInstanceId.empty() &&
        !platform::FindDeviceNode(node.parentInstanceId, nullptr)) {
        return false;
    }
    if (!platform::AddDeviceNode(node)) {
        return false;
    }
    m_nodes.push_back(node.instanceId);
    return true;
}

void World::RemoveDeviceNode(const std::string& instanceId) {
    platform::RemoveDeviceNode(instanceId);
}

bool World::AddDevicePath(const std::string& path, std::shared_ptr<SimDriver> driver) {
    if (!platform::RegisterDevicePath(path, std::move(driver))) {
        return false;
    }
    // Noted before AddInterface goes on to list the interface, so the destructor also takes the
    // path back when that listing fails.
    m_paths.push_back(path);
    return true;
}

bool World::AddInterface(const std::string& interfaceClass, const std::string& path,
                         const std::string& instanceId, std::shared_ptr<SimDriver> driver) {
    if (!AddDevicePath(path, std::move(driver))) {
        return false;
    }
    platform::DeviceInterfaceInfo info;
    info.interfaceClass = interfaceClass;
    info.path = path;
    info.instanceId = instanceId;
    return platform::AddDeviceInterface(info);
}

std::string World::AddInterfaceDevice(const platform::DeviceNodeInfo& node,
                                      const std::string& interfaceClass,
                                      std::shared_ptr<SimDriver> driver) {
    if (!AddDeviceNode(node)) {
        return {};
    }
    std::string path = InterfacePath(node.instanceId, interfaceClass);
    if (!AddInterface(interfaceClass, path, node.instanceId, std::move(driver))) {
        return {};
    }
    return path;
}

// The drivers in m_drivers are not touched, so a driver outlives the path it served.
void World::RemovePath(const std::string& path) {
    platform::UnregisterDevicePath(path);
    platform::RemoveDeviceInterface(path);
}

}  // namespace sim
