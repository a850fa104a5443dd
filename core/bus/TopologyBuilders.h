#ifndef VANTREL2_CORE_BUS_TOPOLOGYBUILDERS_H
#define VANTREL2_CORE_BUS_TOPOLOGYBUILDERS_H

#include <array>
#include <cstdint>
#include <vector>

#include <vantrel2/Error.h>
#include <vantrel2/TopologyNode.h>

#include "src/usb/UsbTopology.h"

namespace Vantrel2 {

// The pieces of the bus-topology tree that need only what the drivers report: the tree of an
// IEEE-1394 bus from its self-ID packets and the tree of a USB 3 host controller from its
// topology records. None of them touches a device.
namespace TopologyBuilders {

typedef std::vector<TopologyNode::PortType> PortList;

// USB 3 records by hub tier: depths 0 (on a root port) to 4.
constexpr uint32_t kUsbDepthCount = 5;
typedef std::array<std::vector<UsbSelfId>, kUsbDepthCount> UsbDepthLists;

// The records under one root port, by depth, in record order.
struct UsbRootPortGroup {
    uint32_t rootPort = 0;
    UsbDepthLists depths;
};

// The deviceId of the host-controller node at the top of a USB 3 tree.
constexpr int kUsbHostControllerId = 63;

// Self-ID quadlets are taken as the topology map holds them: most significant byte first in
// memory, whatever the host's byte order.
//
// Append the present ports of a self-ID packet 0 (p0, p1, p2) or of an extended self-ID packet
// (pa to ph) to `ports`, in port order, and add the ports connected to a child to `childCount`.
void ParseSelfIdPorts(const uint32_t& packet, PortList* ports, uint32_t* childCount);
void ParseExtendedSelfIdPorts(const uint32_t& packet, PortList* ports, uint32_t* childCount);

// The tree of one IEEE-1394 bus from its `count` self-ID quadlets (nodes in ascending phy_ID
// order, the root last): each node's children are the nearest preceding subtrees not yet
// claimed. A node never gets more children than the packets supply, and nothing past
// `count` quadlets is read. No quadlets give a default node.
Error Build1394Topology(TopologyNode* out, uint32_t count, const uint32_t* packets);

// The node whose identity word (the low word of its unique id) is `serialNumber`: the last
// such index, or -1 when no word matches.
int FindNodeNumber(const std::vector<uint32_t>& identityWords, uint32_t serialNumber);

// The hub tier of a USB 3 device: the non-zero nibbles of its route string counted from
// nibble 0 up to the first zero one. kUsbDepthCount or more is too deep for a tree.
uint32_t UsbRouteDepth(uint32_t routeString);

// The records sorted into root-port groups, in the order in which the root ports first occur;
// records too deep for a tree are left out, and so is a record whose path (root port and the
// route nibbles of its depth) an earlier record already has.
std::vector<UsbRootPortGroup> GroupUsbRecords(const UsbSelfId* records, uint32_t count);

// Appends below `parent` (whose route string is `parentRoute`) the subtrees of the records at
// `depth` that hang below it, each listing its child ports first and its parent port last.
void BuildUsbTopology(TopologyNode* parent, uint32_t parentRoute, const UsbDepthLists& lists,
                      uint32_t depth);

// The tree of one USB 3 host controller: the controller node (deviceId 63, parent port first)
// with one node per root-port group, named by the group's first record on the root port (0
// when the group has none).
TopologyNode BuildUsbHostControllerTree(const UsbSelfId* records, uint32_t count);

void AddChildren(TopologyNode* node, const std::vector<TopologyNode>& children);
void AddPortTypes(TopologyNode* node, const PortList& ports);

}  // namespace TopologyBuilders
}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_TOPOLOGYBUILDERS_H
