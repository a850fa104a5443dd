#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bus/TopologyBuilders.h"
#include "platform/ByteOrder.h"
#include "sim/1394/Ieee1394Bus.h"

using Vantrel2::TopologyNode;

namespace {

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

std::shared_ptr<sim::Ieee1394Bus> BusWithNodes(uint32_t count) {
    auto bus = std::make_shared<sim::Ieee1394Bus>();
    bus->SetNode(count - 1, nullptr);
    return bus;
}

}  // namespace

// Packet 0: 10 phy_ID(6) 0 L gap(6) sp(2) del(2) c pwr(3) p0 p1 p2 i m.
// Extended: 10 phy_ID(6) 1 n(3) rsv(2) pa pb pc pd pe pf pg ph r m.
TEST(Bus1394SelfIdTest, AChainByDefault) {
    const auto bus = BusWithNodes(3);
    const std::vector<uint32_t> expected = {
        0x807F8094,  // 0: p0 parent, p1 and p2 unconnected
        0x817F80B4,  // 1: p0 parent, p1 child, p2 unconnected
        0x827F8074,  // 2, the root: p0 unconnected, p1 child, p2 unconnected
    };
    EXPECT_EQ(bus->SelfIdPackets(), expected);
}

TEST(Bus1394SelfIdTest, ATreeWithAFivePortRoot) {
    // Nodes 0 and 1 on ports 1 and 2 of node 2; node 2 on port 0 and node 3 on port 4 of the
    // root, node 4.
    const auto bus = BusWithNodes(5);
    ASSERT_TRUE(bus->SetPortCount(4, 5));
    ASSERT_TRUE(bus->LinkToParent(0, 2, 1));
    ASSERT_TRUE(bus->LinkToParent(1, 2, 2));
    ASSERT_TRUE(bus->LinkToParent(2, 4, 0));
    ASSERT_TRUE(bus->LinkToParent(3, 4, 4));
    const std::vector<uint32_t> expected = {
        0x807F8094,  // 0: p0 parent
        0x817F8094,  // 1: p0 parent
        0x827F80BC,  // 2: p0 parent, p1 and p2 child
        0x837F8094,  // 3: p0 parent
        0x847F80D5,  // 4: p0 child, p1 and p2 unconnected, more packets
        0x8481C000,  // 4, extended 0: pa unconnected, pb child, the rest absent
    };
    const std::vector<uint32_t> packets = bus->SelfIdPackets();
    EXPECT_EQ(packets, expected);

    // The tree the library rebuilds from them, as the topology map holds them.
    std::vector<uint32_t> map(packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        platform::StoreBe32(&map[i], packets[i]);
    }
    TopologyNode tree;
    ASSERT_EQ(Vantrel2::TopologyBuilders::Build1394Topology(
                  &tree, static_cast<uint32_t>(map.size()), map.data()),
              Vantrel2::ErrorOk);
    EXPECT_EQ(Describe(tree), "4[PCNNNC](2[PCC](0[PNN],1[PNN]),3[PNN])");
}

TEST(Bus1394SelfIdTest, ExtendedPacketsCarryEightPortsEach) {
    const auto bus = BusWithNodes(2);
    ASSERT_TRUE(bus->SetPortCount(1, 12));
    ASSERT_TRUE(bus->LinkToParent(0, 1, 11));
    const std::vector<uint32_t> packets = bus->SelfIdPackets();
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[1], 0x817F8055u);  // ports 0-2 unconnected, more packets
    EXPECT_EQ(packets[2], 0x81815555u);  // extended 0: ports 3-10 unconnected, more packets
    EXPECT_EQ(packets[3], 0x81930000u);  // extended 1: port 11 child, the rest absent
}

TEST(Bus1394SelfIdTest, LinksThatNoBusCouldHaveAreRefused) {
    const auto bus = BusWithNodes(4);
    EXPECT_FALSE(bus->LinkToParent(2, 1, 1));  // a parent below its child
    EXPECT_FALSE(bus->LinkToParent(2, 2, 1));
    EXPECT_FALSE(bus->LinkToParent(0, 4, 0));  // no such node
    EXPECT_FALSE(bus->LinkToParent(0, 3, 3));  // three ports: 0 to 2
    EXPECT_FALSE(bus->LinkToParent(0, 3, 0, 3));
    ASSERT_TRUE(bus->LinkToParent(0, 1, 0));      // node 0 on port 0 of node 1
    EXPECT_FALSE(bus->LinkToParent(1, 3, 2, 0));  // node 1's port 0 has its child
    ASSERT_TRUE(bus->LinkToParent(1, 3, 2, 1));
    EXPECT_FALSE(bus->LinkToParent(2, 3, 2));  // node 1 hangs there
    EXPECT_FALSE(bus->SetPortCount(3, 2));
    EXPECT_FALSE(bus->SetPortCount(1, 1));  // its parent port is port 1
    EXPECT_FALSE(bus->SetPortCount(3, 0));
    EXPECT_FALSE(bus->SetPortCount(3, 28));
    // A node linked again moves.
    ASSERT_TRUE(bus->LinkToParent(1, 3, 0, 1));
    EXPECT_TRUE(bus->SetPortCount(3, 1));
    EXPECT_FALSE(bus->LinkToParent(2, 3, 0));
}
