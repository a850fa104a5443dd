/*
 * Each node is a handle that alone owns one heap record, so copying a node copies its whole
 * subtree and the two share nothing afterwards. Children go in and come out by value: changing a
 * node got from GetChild does not reach the tree. AssignGuidToNode works on the stored children
 * themselves, so it can label a node deep inside a finished tree.
 */
#include <vantrel2/TopologyNode.h>

#include "core/bus/TopologyNodeImpl.h"

namespace Vantrel2 {

TopologyNode::TopologyNode() : m_impl(new TopologyNodeImpl()) {}

TopologyNode::TopologyNode(HVNGuid guid, int deviceId, NodeType nodeType,
                           InterfaceType interfaceType)
    : m_impl(new TopologyNodeImpl()) {
    m_impl->guid = guid;
    m_impl->deviceId = deviceId;
    m_impl->nodeType = nodeType;
    m_impl->interfaceType = interfaceType;
}

TopologyNode::TopologyNode(const TopologyNode& other)
    : m_impl(new TopologyNodeImpl(*other.m_impl)) {}

TopologyNode::~TopologyNode() {
    delete m_impl;
}

TopologyNode& TopologyNode::operator=(const TopologyNode& other) {
    // The test only saves a deep copy; the order below would survive self-assignment too.
    if (this != &other) {
        // Copy before letting go, so a copy that fails leaves this node as it was.
        TopologyNodeImpl* copy = new TopologyNodeImpl(*other.m_impl);
        delete m_impl;
        m_impl = copy;
    }
    return *this;
}

HVNGuid TopologyNode::GetGuid() const {
    return m_impl->guid;
}

int TopologyNode::GetDeviceId() const {
    return m_impl->deviceId;
}

TopologyNode::NodeType TopologyNode::GetNodeType() const {
    return m_impl->nodeType;
}

InterfaceType TopologyNode::GetInterfaceType() const {
    return m_impl->interfaceType;
}

unsigned int TopologyNode::GetNumChildren() const {
    return static_cast<unsigned int>(m_impl->children.size());
}

// An index past the end gives a default node (deviceId 0, InterfaceUnknown), so compare with
// GetNumChildren to tell it from a real child.
TopologyNode TopologyNode::GetChild(unsigned int index) const {
    if (index >= m_impl->children.size()) {
        return TopologyNode();
    }
    return m_impl->children[index];
}

void TopologyNode::AddChild(TopologyNode child) {
    m_impl->children.push_back(child);
}

unsigned int TopologyNode::GetNumPorts() const {
    return static_cast<unsigned int>(m_impl->portTypes.size());
}

TopologyNode::PortType TopologyNode::GetPortType(unsigned int index) const {
    if (index >= m_impl->portTypes.size()) {
        return PortNotPresent;
    }
    return m_impl->portTypes[index];
}

void TopologyNode::AddPortType(PortType portType) {
    m_impl->portTypes.push_back(portType);
}

// Searches depth first, each node before its children, and stops at the first match: with
// duplicate ids only that one changes. False means that nothing was changed.
bool TopologyNode::AssignGuidToNode(HVNGuid guid, int deviceId, NodeType nodeType) {
    if (m_impl->deviceId == deviceId) {
        m_impl->guid = guid;
        m_impl->nodeType = nodeType;
        return true;
    }
    // By reference, since a copy would take the guid and then be thrown away.
    for (TopologyNode& child : m_impl->children) {
        if (child.AssignGuidToNode(guid, deviceId, nodeType)) {
            return true;
        }
    }
    return false;
}

bool TopologyNode::AssignGuidToNode(HVNGuid guid, int deviceId) {
    return AssignGuidToNode(guid, deviceId, NodeTypeCamera);
}

}  // namespace Vantrel2
