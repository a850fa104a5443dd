#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/bus/TopologyBuilders.h"
#include "platform/ByteOrder.h"

using namespace Vantrel2;
using namespace Vantrel2::TopologyBuilders;

namespace {

// "id[ports](children)": ports P to the parent, C to a child, N not connected, - not present.
std::string Describe(const TopologyNode& node) {
    std::string text = std::to_string(node.GetDeviceId()) + "[";
    for (unsigned int i = 0; i < node.GetNumPorts(); ++i) {
        text += "-NPC"[node.GetPortType(i)];
    }
    text += "]";
    if (node.GetNumChildren() > 0) {
        text += "(";
        for (unsigned int i = 0; i < node.GetNumChildren(); ++i) {
            text += (i > 0 ? "," : "") + Describe(node.GetChild(i));
        }
        text += ")";
    }
    return text;
}

// Every node of a built tree comes from a record: the builder's own fields, never a default
// node standing in for a missing child.
void ExpectOnlyBuiltNodes(const TopologyNode& node, InterfaceType interfaceType) {
    EXPECT_EQ(node.GetInterfaceType(), interfaceType) << Describe(node);
    EXPECT_EQ(node.GetNodeType(), TopologyNode::NodeTypeDevice);
    EXPECT_EQ(node.GetGuid(), HVNGuid());
    for (unsigned int i = 0; i < node.GetNumChildren(); ++i) {
        ExpectOnlyBuiltNodes(node.GetChild(i), interfaceType);
    }
}

// The quadlets as the topology map holds them: most significant byte first.
std::vector<uint32_t> InBusOrder(const std::vector<uint32_t>& quadlets) {
    std::vector<uint32_t> map(quadlets.size());
    for (size_t i = 0; i < quadlets.size(); ++i) {
        platform::StoreBe32(&map[i], quadlets[i]);
    }
    return map;
}

struct SelfIdCase {
    const char* name;
    std::vector<uint32_t> quadlets;  // self-ID packets, link active, gap count 63, S400
    const char* tree;
};

// Packet 0: 10 phy_ID(6) 0 L gap(6) sp(2) del(2) c pwr(3) p0 p1 p2 i m.
// Extended: 10 phy_ID(6) 1 n(3) rsv(2) pa pb pc pd pe pf pg ph r m.
const SelfIdCase kSelfIdCases[] = {
    {"TwoLeavesUnderTheRoot",
     {0x807F8090,   // 0: p0 parent, p1 unconnected
      0x817F8080,   // 1: p0 parent
      0x827F80F4},  // 2: p0 child, p1 child, p2 unconnected
     "2[PCCN](0[PN],1[P])"},
    {"Chain",
     {0x807F8080,   // 0: p0 parent
      0x817F80B0,   // 1: p0 parent, p1 child
      0x827F8070},  // 2: p0 unconnected, p1 child
     "2[PNC](1[PC](0[P]))"},
    {"BranchWithAnExtendedPacket",
     {0x807F8080,   // 0: p0 parent
      0x817F8080,   // 1: p0 parent
      0x827F80F5,   // 2: p0 child, p1 child, p2 unconnected, more packets
      0x82820000,   // 2, extended 0: pa parent
      0x837F80D0},  // 3: p0 child, p1 unconnected
     "3[PCN](2[CCNP](0[P],1[P]))"},
    {"RootWithAnExtendedPacket",
     {0x807F8080, 0x817F8080, 0x827F8080, 0x837F8080,
      0x847F80FD,   // 4: p0, p1, p2 child, more packets
      0x84834000},  // 4, extended 0: pa child, pb unconnected
     "4[PCCCCN](0[P],1[P],2[P],3[P])"},
    {"LeavesNotClaimedByABranchStayInOrder",
     {0x807F8080,   // 0: p0 parent
      0x817F8080,   // 1: p0 parent
      0x827F80B0,   // 2: p0 parent, p1 child: claims 1, the nearest
      0x837F80F0},  // 3: p0 child, p1 child
     "3[PCC](0[P],2[PC](1[P]))"},
    // Malformed maps: child counts that the packets do not supply.
    {"BranchWithoutPrecedingNodes",
     {0x807F80F8,   // 0: p0, p1 child, p2 parent
      0x817F80C0},  // 1: p0 child
     "1[PC](0[CCP])"},
    {"RootClaimingMoreThanThereAre",
     {0x807F8080,   // 0: p0 parent
      0x817F80FC},  // 1: p0, p1, p2 child
     "1[PCCC](0[P])"},
    {"BranchClaimingMoreThanThereAre",
     {0x807F8080,   // 0: p0 parent
      0x817F80BC,   // 1: p0 parent, p1 and p2 child
      0x827F80C0},  // 2: p0 child
     "2[PC](1[PCC](0[P]))"},
    {"MorePacketsPromisedPastTheEnd",
     {0x807F8080,   // 0: p0 parent
      0x817F80C1},  // 1: p0 child, more packets that never come
     "1[PC](0[P])"},
    {"OnlyTheRoot", {0x807F8040}, "0[PN]"},
};

void PrintTo(const SelfIdCase& c, std::ostream* out) {
    *out << c.name;
}

class Build1394TopologyTest : public ::testing::TestWithParam<SelfIdCase> {};

}  // namespace

TEST_P(Build1394TopologyTest, RebuildsTheBusFromItsSelfIds) {
    const SelfIdCase& c = GetParam();
    // Exactly as many quadlets as the map holds, so the address sanitizer sees any read past it.
    const std::vector<uint32_t> map = InBusOrder(c.quadlets);
    auto* packets = new uint32_t[map.size()];
    std::copy(map.begin(), map.end(), packets);
    TopologyNode tree(HVNGuid(), 77, TopologyNode::NodeTypeHost, InterfaceGigE);
    const Error error = Build1394Topology(&tree, static_cast<uint32_t>(map.size()), packets);
    delete[] packets;
    EXPECT_EQ(error, ErrorOk);
    EXPECT_EQ(Describe(tree), c.tree);
    ExpectOnlyBuiltNodes(tree, InterfaceIeee1394);
}

INSTANTIATE_TEST_SUITE_P(SelfIds, Build1394TopologyTest, ::testing::ValuesIn(kSelfIdCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Build1394TopologyEdgeTest, NoQuadletsGiveADefaultNodeAndANullOutputIsRefused) {
    TopologyNode tree(HVNGuid(), 5, TopologyNode::NodeTypeBus, InterfaceGigE);
    EXPECT_EQ(Build1394Topology(&tree, 0, nullptr), ErrorOk);
    EXPECT_EQ(Describe(tree), "0[]");
    EXPECT_EQ(tree.GetInterfaceType(), InterfaceUnknown);
    const uint32_t quadlet = 0;
    EXPECT_EQ(Build1394Topology(nullptr, 1, &quadlet), ErrorInvalidParameter);
}

TEST(SelfIdPortsTest, PresentPortsInOrderAndTheirChildren) {
    const std::vector<uint32_t> map = InBusOrder({0x827F80D1, 0x8283E59C});
    PortList ports;
    uint32_t children = 1;                        // added to, never reset
    ParseSelfIdPorts(map[0], &ports, &children);  // p0 child, p1 unconnected, p2 absent
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0], TopologyNode::PortConnectedToChild);
    EXPECT_EQ(ports[1], TopologyNode::PortNotConnected);
    EXPECT_EQ(children, 2u);
    // pa 11, pb 11, pc 10, pd 01, pe 01, pf 10, pg 01, ph 11.
    ParseExtendedSelfIdPorts(map[1], &ports, &children);
    const std::string expected = "CNCCPNNPNC";
    std::string got;
    for (TopologyNode::PortType port : ports) {
        got += "-NPC"[port];
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(children, 5u);
}

TEST(FindNodeNumberTest, TheLastMatchingNodeOrNone) {
    EXPECT_EQ(FindNodeNumber({7, 3, 7, 0}, 7), 2);
    EXPECT_EQ(FindNodeNumber({7, 3, 7, 0}, 3), 1);
    EXPECT_EQ(FindNodeNumber({7, 3, 7, 0}, 9), -1);
    EXPECT_EQ(FindNodeNumber({}, 0), -1);
}

TEST(UsbRouteDepthTest, NonZeroNibblesUpToTheFirstZero) {
    const struct {
        uint32_t route;
        uint32_t depth;
    } cases[] = {{0x0, 0},     {0x3, 1},   {0x21, 2}, {0x321, 3},  {0xF4321, 5},
                 {0x12345, 5}, {0x102, 1}, {0x10, 0}, {0x4321, 4}, {0xFFFFFFFF, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(UsbRouteDepth(c.route), c.depth) << std::hex << c.route;
    }
}

TEST(UsbTopologyTest, EachDeviceHangsUnderItsOwnHub) {
    // Root port 1: hub 1; hubs 2 and 3 on its ports 1 and 2; camera 4 on port 2 of hub 2 and
    // camera 5 on port 3 of hub 3; device 7 five tiers deep. Root port 2: camera 6. Root port 3
    // has only a device below a hub the driver did not report.
    // Records 9 and 10 name places that records 4 and 2 hold already (nibbles past the first
    // zero one are no part of the path).
    const UsbSelfId records[] = {
        {4, 0, 1, 0x21, 0}, {1, 0, 1, 0x0, 0},     {6, 0, 2, 0x0, 0},  {3, 0, 1, 0x2, 0},
        {2, 0, 1, 0x1, 0},  {7, 0, 1, 0x12345, 0}, {5, 0, 1, 0x32, 0}, {8, 0, 3, 0x1, 0},
        {9, 0, 1, 0x21, 0}, {10, 0, 1, 0x5001, 0},
    };
    const TopologyNode tree = BuildUsbHostControllerTree(records, 10);
    EXPECT_EQ(Describe(tree), "63[PCCC](1[CCP](3[CP](5[P]),2[CP](4[P])),6[P],0[CP](8[P]))");
    ExpectOnlyBuiltNodes(tree, InterfaceUsb3);

    const std::vector<UsbRootPortGroup> groups = GroupUsbRecords(records, 10);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].rootPort, 1u);
    EXPECT_EQ(groups[0].depths[1].size(), 2u);
    EXPECT_EQ(groups[0].depths[2].size(), 2u);
    EXPECT_TRUE(groups[0].depths[3].empty());
    EXPECT_TRUE(groups[0].depths[4].empty());
    EXPECT_EQ(groups[1].rootPort, 2u);
    EXPECT_EQ(groups[2].rootPort, 3u);
    EXPECT_TRUE(groups[2].depths[0].empty());

    EXPECT_EQ(Describe(BuildUsbHostControllerTree(nullptr, 0)), "63[P]");
}

TEST(UsbTopologyTest, FourHubTiersDeep) {
    // Depth 4 is the deepest tree level; the path must match at every tier.
    const UsbSelfId records[] = {
        {1, 0, 1, 0x0, 0},   {2, 0, 1, 0x1, 0},    {3, 0, 1, 0x21, 0},
        {4, 0, 1, 0x321, 0}, {5, 0, 1, 0x4321, 0}, {6, 0, 1, 0x4322, 0},
    };
    EXPECT_EQ(Describe(BuildUsbHostControllerTree(records, 6)),
              "63[PC](1[CP](2[CP](3[CP](4[CP](5[P])))))");
}
