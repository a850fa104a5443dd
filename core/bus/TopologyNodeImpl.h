#ifndef VANTREL2_CORE_BUS_TOPOLOGYNODEIMPL_H
#define VANTREL2_CORE_BUS_TOPOLOGYNODEIMPL_H

#include <vector>

#include <vantrel2/TopologyNode.h>
#include <vantrel2/Vantrel2Types.h>

namespace Vantrel2 {

// The record behind every TopologyNode. The children are values, so copying the record copies
// the subtree.
struct TopologyNodeImpl {
    HVNGuid guid;
    int deviceId = 0;
    InterfaceType interfaceType = InterfaceUnknown;
    TopologyNode::NodeType nodeType = TopologyNode::NodeTypeDevice;
    std::vector<TopologyNode> children;
    std::vector<TopologyNode::PortType> portTypes;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_TOPOLOGYNODEIMPL_H
