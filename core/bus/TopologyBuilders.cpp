#include "core/bus/TopologyBuilders.h"

#include <algorithm>
#include <deque>

#include "core/InternalError.h"
#include "platform/ByteOrder.h"

namespace Vantrel2 {
namespace TopologyBuilders {

namespace {

constexpr uint32_t kMorePackets = 1u;
constexpr uint32_t kPhyIdShift = 24;
constexpr uint32_t kPhyIdMask = 0x3F;
// Bit positions of the port fields, in port order.
constexpr uint32_t kPacketZeroPortShifts[] = {6, 4, 2};
constexpr uint32_t kExtendedPortShifts[] = {16, 14, 12, 10, 8, 6, 4, 2};

template <size_t N>
void ParsePorts(const uint32_t& packet, const uint32_t (&shifts)[N], PortList* ports,
                uint32_t* childCount) {
    const uint32_t quadlet = platform::LoadBe32(&packet);
    for (uint32_t shift : shifts) {
        const auto port = static_cast<TopologyNode::PortType>((quadlet >> shift) & 3);
        if (port == TopologyNode::PortNotPresent) {
            continue;
        }
        ports->push_back(port);
        if (port == TopologyNode::PortConnectedToChild) {
            ++*childCount;
        }
    }
}

TopologyNode Ieee1394Node(int phyId) {
    return TopologyNode(HVNGuid(), phyId, TopologyNode::NodeTypeDevice, InterfaceIeee1394);
}

TopologyNode Usb3Node(int deviceId) {
    return TopologyNode(HVNGuid(), deviceId, TopologyNode::NodeTypeDevice, InterfaceUsb3);
}

// The nibbles of a route string that name the path to a device at `depth` (below 8).
uint32_t RouteMask(uint32_t depth) {
    return (1u << (4 * depth)) - 1;
}

// A node of the self-ID walk that still waits for its children.
struct Branch {
    int phyId = 0;
    PortList ports;
    uint32_t childCount = 0;
};

}  // namespace

void ParseSelfIdPorts(const uint32_t& packet, PortList* ports, uint32_t* childCount) {
    ParsePorts(packet, kPacketZeroPortShifts, ports, childCount);
}

void ParseExtendedSelfIdPorts(const uint32_t& packet, PortList* ports, uint32_t* childCount) {
    ParsePorts(packet, kExtendedPortShifts, ports, childCount);
}

Error Build1394Topology(TopologyNode* out, uint32_t count, const uint32_t* packets) {
    if (out == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid topology node address.");
    }
    if (packets == nullptr) {
        count = 0;
    }
    TopologyNode root;
    std::deque<TopologyNode> leaves;  // finished subtrees, ascending phy_ID
    std::deque<Branch> branches;      // ascending phy_ID
    uint32_t index = 0;
    while (index < count) {
        Branch node;
        node.phyId =
            static_cast<int>((platform::LoadBe32(&packets[index]) >> kPhyIdShift) & kPhyIdMask);
        ParseSelfIdPorts(packets[index], &node.ports, &node.childCount);
        while ((platform::LoadBe32(&packets[index]) & kMorePackets) != 0 && index + 1 < count) {
            ++index;
            ParseExtendedSelfIdPorts(packets[index], &node.ports, &node.childCount);
        }
        ++index;
        if (index == count) {
            // The root reports no parent port; the tree shows the way up to the host as one.
            node.ports.insert(node.ports.begin(), TopologyNode::PortConnectedToParent);
            root = Ieee1394Node(node.phyId);
            AddPortTypes(&root, node.ports);
        } else if (node.childCount > 0) {
            branches.push_back(std::move(node));
        } else {
            TopologyNode leaf = Ieee1394Node(node.phyId);
            AddPortTypes(&leaf, node.ports);
            leaves.push_back(leaf);
        }
    }

    // A branch claims the nearest preceding unclaimed subtrees. A branch that finds none still
    // enters the leaves, so that a map whose counts do not add up loses no node.
    while (!branches.empty()) {
        const Branch branch = std::move(branches.front());
        branches.pop_front();
        std::vector<TopologyNode> holding;
        while (!leaves.empty() && leaves.front().GetDeviceId() < branch.phyId) {
            holding.push_back(leaves.front());
            leaves.pop_front();
        }
        const size_t taken = std::min<size_t>(branch.childCount, holding.size());
        const size_t kept = holding.size() - taken;
        TopologyNode subtree = Ieee1394Node(branch.phyId);
        AddChildren(&subtree, std::vector<TopologyNode>(holding.begin() + kept, holding.end()));
        AddPortTypes(&subtree, branch.ports);
        leaves.push_front(subtree);
        for (size_t k = kept; k > 0; --k) {
            leaves.push_front(holding[k - 1]);
        }
    }
    AddChildren(&root, std::vector<TopologyNode>(leaves.begin(), leaves.end()));
    *out = root;
    return VT2_OK();
}

int FindNodeNumber(const std::vector<uint32_t>& identityWords, uint32_t serialNumber) {
    for (size_t i = identityWords.size(); i > 0; --i) {
        if (identityWords[i - 1] == serialNumber) {
            return static_cast<int>(i - 1);
        }
    }
    return -1;
}

uint32_t UsbRouteDepth(uint32_t routeString) {
    uint32_t depth = 0;
    while (depth < 8 && ((routeString >> (4 * depth)) & 0xF) != 0) {
        ++depth;
    }
    return depth;
}

std::vector<UsbRootPortGroup> GroupUsbRecords(const UsbSelfId* records, uint32_t count) {
    std::vector<UsbRootPortGroup> groups;
    if (records == nullptr) {
        return groups;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const UsbSelfId& record = records[i];
        const uint32_t depth = UsbRouteDepth(record.routeString);
        if (depth >= kUsbDepthCount) {
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(), [&](const UsbRootPortGroup& g) {
            return g.rootPort == record.rootPort;
        });
        if (group == groups.end()) {
            groups.emplace_back();
            groups.back().rootPort = record.rootPort;
            group = groups.end() - 1;
        }
        // One place in the tree holds one device. A second record for the same path would hang
        // the whole subtree below it twice, and with every tier the copies multiply; the first
        // record keeps the place.
        std::vector<UsbSelfId>& list = group->depths[depth];
        const uint32_t path = record.routeString & RouteMask(depth);
        const bool placed = std::any_of(list.begin(), list.end(), [&](const UsbSelfId& other) {
            return (other.routeString & RouteMask(depth)) == path;
        });
        if (!placed) {
            list.push_back(record);
        }
    }
    return groups;
}

void BuildUsbTopology(TopologyNode* parent, uint32_t parentRoute, const UsbDepthLists& lists,
                      uint32_t depth) {
    if (depth == 0 || depth >= kUsbDepthCount || lists[depth].empty()) {
        return;
    }
    // A record hangs below the parent when the path to it begins with the parent's path: the
    // nibbles of the tiers above this one.
    const uint32_t mask = RouteMask(depth - 1);
    for (const UsbSelfId& record : lists[depth]) {
        if ((record.routeString & mask) != (parentRoute & mask)) {
            continue;
        }
        TopologyNode node = Usb3Node(record.deviceAddress);
        BuildUsbTopology(&node, record.routeString, lists, depth + 1);
        node.AddPortType(TopologyNode::PortConnectedToParent);
        parent->AddChild(node);
        parent->AddPortType(TopologyNode::PortConnectedToChild);
    }
}

TopologyNode BuildUsbHostControllerTree(const UsbSelfId* records, uint32_t count) {
    TopologyNode controller = Usb3Node(kUsbHostControllerId);
    controller.AddPortType(TopologyNode::PortConnectedToParent);
    for (const UsbRootPortGroup& group : GroupUsbRecords(records, count)) {
        const std::vector<UsbSelfId>& onRootPort = group.depths[0];
        TopologyNode node = Usb3Node(onRootPort.empty() ? 0 : onRootPort.front().deviceAddress);
        BuildUsbTopology(&node, 0, group.depths, 1);
        node.AddPortType(TopologyNode::PortConnectedToParent);
        controller.AddChild(node);
        controller.AddPortType(TopologyNode::PortConnectedToChild);
    }
    return controller;
}

void AddChildren(TopologyNode* node, const std::vector<TopologyNode>& children) {
    for (const TopologyNode& child : children) {
        node->AddChild(child);
    }
}

void AddPortTypes(TopologyNode* node, const PortList& ports) {
    for (TopologyNode::PortType port : ports) {
        node->AddPortType(port);
    }
}

}  // namespace TopologyBuilders
}  // namespace Vantrel2
