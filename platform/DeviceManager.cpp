/*
 * Keeps one process-wide tree of device nodes and a list of the interfaces they publish, both
 * behind a single mutex. Lookups scan in insertion order and hand out copies, so results stay
 * valid but do not follow later changes. Nodes are tied to parents, and interfaces to nodes, by
 * instance ID text alone; adding an entry does not check that the other end exists. Removing a
 * node takes its descendants and their interfaces with it.
 */
#include "platform/DeviceManager.h"

#include <strings.h>

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

struct Tree {
    std::vector<DeviceNodeInfo> nodes;
    std::vector<DeviceInterfaceInfo> interfaces;
    // Only ever counts up, so the number of a removed node is not given to the next one. Starting
    // at 1 keeps 0 as the value of a node that was not added.
    uint32_t nextDevInst = 1;
};

// Not recursive: code that holds it must work on the Tree directly and not call the public
// functions, which lock it again.
std::mutex g_mutex;
Tree& State() {
    static auto* tree = new Tree();
    return *tree;
}

// The length check is cheap and also covers texts with an embedded NUL, where strcasecmp would
// stop early.
bool Same(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Removes a subtree from the leaves upward; the caller holds g_mutex. For a chain A, B, C,
// removing A descends to C first, then erases C, B and A in that order.
void RemoveBelow(Tree& tree, const std::string& instanceId) {
    // The IDs are copied before anything is removed, because the recursive calls erase from
    // tree.nodes and would invalidate iterators and references into it.
    std::vector<std::string> children;
    for (const auto& node : tree.nodes) {
        if (Same(node.parentInstanceId, instanceId)) {
            children.push_back(node.instanceId);
        }
    }
    for (const auto& child : children) {
        RemoveBelow(tree, child);
    }
    tree.interfaces.erase(std::remove_if(tree.interfaces.begin(), tree.interfaces.end(),
                                         [&](const DeviceInterfaceInfo& i) {
                                             return Same(i.instanceId, instanceId);
                                         }),
                          tree.interfaces.end());
    tree.nodes.erase(
        std::remove_if(tree.nodes.begin(), tree.nodes.end(),
                       [&](const DeviceNodeInfo& n) { return Same(n.instanceId, instanceId); }),
        tree.nodes.end());
}

}  // namespace

bool AddDeviceNode(const DeviceNodeInfo& node) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& existing : State().nodes) {
        if (Same(existing.instanceId, node.instanceId)) {
            return false;
        }
    }
    State().nodes.push_back(node);
    // Overwrites the number that came with the copy. A refused duplicate returns before this point
    // and uses up no number.
    State().nodes.back().devInst = State().nextDevInst++;
    return true;
}

bool RemoveDeviceNode(const std::string& instanceId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const size_t before = State().nodes.size();
    RemoveBelow(State(), instanceId);
    // The answer comes from the number of nodes, so removing interfaces alone does not make it
    // true.
    return State().nodes.size() != before;
}

// With a null `node` this is a plain test for existence; on failure `node` is left as it was.
bool FindDeviceNode(const std::string& instanceId, DeviceNodeInfo* node) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& existing : State().nodes) {
        if (Same(existing.instanceId, instanceId)) {
            if (node != nullptr) {
                *node = existing;
            }
            return true;
        }
    }
    return false;
}

bool FindDeviceNodeByNumber(uint32_t devInst, DeviceNodeInfo* node) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& existing : State().nodes) {
        if (existing.devInst == devInst) {
            if (node != nullptr) {
                *node = existing;
            }
            return true;
        }
    }
    return false;
}

// Lists direct children only, not deeper descendants. Roots have an empty parent, so an empty ID
// lists the roots.
std::vector<std::string> DeviceNodeChildren(const std::string& instanceId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> out;
    for (const auto& node : State().nodes) {
        if (Same(node.parentInstanceId, instanceId)) {
            out.push_back(node.instanceId);
        }
    }
    return out;
}

std::vector<DeviceNodeInfo> DeviceNodesOfSetupClass(const std::string& setupClass) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<DeviceNodeInfo> out;
    for (const auto& node : State().nodes) {
        if (setupClass.empty() || Same(node.setupClass, setupClass)) {
            out.push_back(node);
        }
    }
    return out;
}

// Paths are unique across all interface classes, so a path already published under one class is
// refused under another.
bool AddDeviceInterface(const DeviceInterfaceInfo& deviceInterface) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& existing : State().interfaces) {
        if (Same(existing.path, deviceInterface.path)) {
            return false;
        }
    }
    State().interfaces.push_back(deviceInterface);
    return true;
}

bool RemoveDeviceInterface(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& list = State().interfaces;
    const size_t before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const DeviceInterfaceInfo& i) { return Same(i.path, path); }),
               list.end());
    // The erase keeps the order of the remaining entries; comparing sizes shows whether the path
    // was there.
    return list.size() != before;
}

// True means that the path was found, even if the interface already had the requested state. The
// first match is enough because paths are unique.
bool SetDeviceInterfaceActive(const std::string& path, bool active) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& existing : State().interfaces) {
        if (Same(existing.path, path)) {
            existing.active = active;
            return true;
        }
    }
    return false;
}

// Inactive interfaces are included, with their state in `active`. An empty class is no wildcard
// here, unlike in DeviceNodesOfSetupClass.
std::vector<DeviceInterfaceInfo> DeviceInterfacesOfClass(const std::string& interfaceClass) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<DeviceInterfaceInfo> out;
    for (const auto& existing : State().interfaces) {
        if (Same(existing.interfaceClass, interfaceClass)) {
            out.push_back(existing);
        }
    }
    return out;
}

}  // namespace platform
