#ifndef VANTREL2_TOPOLOGYNODE_H
#define VANTREL2_TOPOLOGYNODE_H

#include "Vantrel2Types.h"

namespace Vantrel2 {

struct TopologyNodeImpl;

// One node of the bus-topology tree: the host, a bus, a camera or any other device. A node owns
// its children; copying a node copies its whole subtree. A node is a plain value: share one
// between threads only under a lock of your own.
class VT2_API TopologyNode {
  public:
    enum NodeType {
        NodeTypeHost = 0,    // the root of the tree: the computer
        NodeTypeBus = 1,     // one bus kind under the root
        NodeTypeCamera = 2,  // a camera
        NodeTypeDevice = 3   // a bus device, hub, host controller or unidentified node
    };

    // The values of the port fields of IEEE 1394 self-ID packets.
    enum PortType {
        PortNotPresent = 0,  // never stored in a node
        PortNotConnected = 1,
        PortConnectedToParent = 2,
        PortConnectedToChild = 3
    };

    // A device node with a zero guid, deviceId 0, an unknown interface, no children, no ports.
    TopologyNode();
    TopologyNode(HVNGuid guid, int deviceId, NodeType nodeType, InterfaceType interfaceType);
    TopologyNode(const TopologyNode& other);

    virtual ~TopologyNode();
    virtual TopologyNode& operator=(const TopologyNode& other);
    virtual HVNGuid GetGuid() const;
    virtual int GetDeviceId() const;
    virtual NodeType GetNodeType() const;
    virtual InterfaceType GetInterfaceType() const;
    virtual unsigned int GetNumChildren() const;
    // A copy of child `index`; a default node when `index` is not below GetNumChildren().
    virtual TopologyNode GetChild(unsigned int index) const;
    // Appends a copy of `child` after the present children.
    virtual void AddChild(TopologyNode child);
    virtual unsigned int GetNumPorts() const;
    // The type of port `index`; PortNotPresent when `index` is not below GetNumPorts().
    virtual PortType GetPortType(unsigned int index) const;
    virtual void AddPortType(PortType portType);
    // Marks the first node of this subtree, in depth-first order with every node before its
    // children, whose deviceId is `deviceId`: sets its guid and node type. False when no node of
    // the subtree has that deviceId.
    virtual bool AssignGuidToNode(HVNGuid guid, int deviceId, NodeType nodeType);
    // The same, marking the node as a camera.
    virtual bool AssignGuidToNode(HVNGuid guid, int deviceId);

  private:
    TopologyNodeImpl* m_impl;
};

}  // namespace Vantrel2

#endif  // VANTREL2_TOPOLOGYNODE_H
