/*
 * Builds small trees of nodes by hand and checks how a node stores its children, ports, guid and
 * type. SampleTree supplies the common fixture, and the tests rely on its shape: deviceId 2 occurs
 * at two depths and the ports start with the one to the parent. One group of tests changes a copy
 * and looks for traces in the source, another follows the search by deviceId, and the last reads
 * past the ends of both lists.
 */
#include <gtest/gtest.h>

#include <vantrel2/TopologyNode.h>

using namespace Vantrel2;

namespace {

// Words 1 and 2 stay as the default constructor leaves them. Word 0 and its complement in word 3
// can't both be zero, and different arguments give different guids.
HVNGuid Guid(unsigned int first) {
    HVNGuid guid;
    guid.value[0] = first;
    guid.value[3] = ~first;
    return guid;
}

TopologyNode Device(int deviceId) {
    return TopologyNode(HVNGuid(), deviceId, TopologyNode::NodeTypeDevice, InterfaceIeee1394);
}

// 9 ( 1 ( 2 ), 2, 3 ): deviceId 2 twice, the first of them below node 1.
TopologyNode SampleTree() {
    TopologyNode one = Device(1);
    // Node 1 must be complete before the loop below, because the braced list there copies it; a
    // child added later would be missing from the root.
    one.AddChild(Device(2));
    one.AddPortType(TopologyNode::PortConnectedToChild);
    one.AddPortType(TopologyNode::PortConnectedToParent);
    TopologyNode root = Device(9);
    // The parent port goes in first, so port 0 leads to the parent and ports 1 to 3 to the
    // children. The port checks in the tests depend on this order.
    root.AddPortType(TopologyNode::PortConnectedToParent);
    for (const TopologyNode& child : {one, Device(2), Device(3)}) {
        root.AddChild(child);
        root.AddPortType(TopologyNode::PortConnectedToChild);
    }
    return root;
}

}  // namespace

TEST(TopologyNodeTest, DefaultsAndTheFieldConstructor) {
    const TopologyNode node;
    EXPECT_EQ(node.GetGuid(), HVNGuid());
    EXPECT_EQ(node.GetDeviceId(), 0);
    EXPECT_EQ(node.GetInterfaceType(), InterfaceUnknown);
    EXPECT_EQ(node.GetNodeType(), TopologyNode::NodeTypeDevice);
    EXPECT_EQ(node.GetNumChildren(), 0u);
    EXPECT_EQ(node.GetNumPorts(), 0u);

    const TopologyNode bus(Guid(5), 7, TopologyNode::NodeTypeBus, InterfaceGigE);
    EXPECT_EQ(bus.GetGuid(), Guid(5));
    EXPECT_EQ(bus.GetDeviceId(), 7);
    EXPECT_EQ(bus.GetNodeType(), TopologyNode::NodeTypeBus);
    EXPECT_EQ(bus.GetInterfaceType(), InterfaceGigE);
    EXPECT_EQ(bus.GetNumChildren(), 0u);
    EXPECT_EQ(bus.GetNumPorts(), 0u);
}

TEST(TopologyNodeTest, CopiesAreDeepBothWays) {
    const TopologyNode original = SampleTree();
    TopologyNode copy(original);
    ASSERT_TRUE(copy.AssignGuidToNode(Guid(1), 2));  // the grandchild below node 1
    copy.AddChild(Device(4));
    copy.AddPortType(TopologyNode::PortNotConnected);
    EXPECT_EQ(copy.GetChild(0).GetChild(0).GetGuid(), Guid(1));
    EXPECT_EQ(original.GetChild(0).GetChild(0).GetGuid(), HVNGuid());
    // The type is checked too, since a successful assignment without a type argument also turns
    // the node into a camera.
    EXPECT_EQ(original.GetChild(0).GetChild(0).GetNodeType(), TopologyNode::NodeTypeDevice);
    EXPECT_EQ(original.GetNumChildren(), 3u);
    EXPECT_EQ(original.GetNumPorts(), 4u);

    TopologyNode assigned;
    assigned = original;
    // Only the root's third child has deviceId 3, so the change must show at index 2.
    ASSERT_TRUE(assigned.AssignGuidToNode(Guid(2), 3));
    EXPECT_EQ(original.GetChild(2).GetGuid(), HVNGuid());
    EXPECT_EQ(assigned.GetChild(2).GetGuid(), Guid(2));
    EXPECT_EQ(assigned.GetChild(0).GetNumChildren(), 1u);
    EXPECT_EQ(assigned.GetPortType(3), TopologyNode::PortConnectedToChild);

    // A child handed out is a copy too.
    TopologyNode child = original.GetChild(0);
    child.AddChild(Device(8));
    EXPECT_EQ(original.GetChild(0).GetNumChildren(), 1u);
}

TEST(TopologyNodeTest, AssignmentFromItselfOrFromItsOwnChild) {
    TopologyNode node = SampleTree();
    TopologyNode& same = node;
    // An assignment that dropped the old children before copying would lose the whole tree here.
    node = same;
    EXPECT_EQ(node.GetDeviceId(), 9);
    EXPECT_EQ(node.GetNumChildren(), 3u);
    EXPECT_EQ(node.GetNumPorts(), 4u);
    EXPECT_EQ(node.GetChild(0).GetNumChildren(), 1u);

    // The new value comes from inside the tree being replaced: root 9 becomes node 1 and keeps
    // that node's single child 2.
    node = node.GetChild(0);
    EXPECT_EQ(node.GetDeviceId(), 1);
    EXPECT_EQ(node.GetNumChildren(), 1u);
    EXPECT_EQ(node.GetChild(0).GetDeviceId(), 2);
}

TEST(TopologyNodeTest, AssignGuidMarksTheFirstNodeInDepthFirstPreOrder) {
    TopologyNode tree = SampleTree();
    // deviceId 2: the grandchild below node 1 comes before the root's second child.
    EXPECT_TRUE(tree.AssignGuidToNode(Guid(3), 2));
    EXPECT_EQ(tree.GetChild(0).GetChild(0).GetGuid(), Guid(3));
    EXPECT_EQ(tree.GetChild(0).GetChild(0).GetNodeType(), TopologyNode::NodeTypeCamera);
    EXPECT_EQ(tree.GetChild(1).GetGuid(), HVNGuid());
    EXPECT_EQ(tree.GetChild(1).GetNodeType(), TopologyNode::NodeTypeDevice);

    // The node itself before its children; the given type is kept.
    EXPECT_TRUE(tree.AssignGuidToNode(Guid(4), 9, TopologyNode::NodeTypeDevice));
    EXPECT_EQ(tree.GetGuid(), Guid(4));
    EXPECT_EQ(tree.GetNodeType(), TopologyNode::NodeTypeDevice);

    // Taken after both successful assignments, so the failed searches for deviceId 6 must leave
    // guids 3 and 4 in place as well.
    const TopologyNode before = tree;
    EXPECT_FALSE(tree.AssignGuidToNode(Guid(5), 6));
    EXPECT_FALSE(tree.AssignGuidToNode(Guid(5), 6, TopologyNode::NodeTypeBus));
    EXPECT_EQ(tree.GetGuid(), before.GetGuid());
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(tree.GetChild(i).GetGuid(), before.GetChild(i).GetGuid()) << i;
        EXPECT_EQ(tree.GetChild(i).GetNodeType(), before.GetChild(i).GetNodeType()) << i;
    }
}

TEST(TopologyNodeTest, IndicesPastTheCountGiveADefaultNodeAndNoPort) {
    const TopologyNode tree = SampleTree();
    // With three children, 3 is the first index past the end; 0xFFFFFFFF below would wrap to 0 if
    // the bounds check added one to it.
    const TopologyNode past = tree.GetChild(3);
    EXPECT_EQ(past.GetDeviceId(), 0);
    EXPECT_EQ(past.GetInterfaceType(), InterfaceUnknown);
    EXPECT_EQ(past.GetNumChildren(), 0u);
    EXPECT_EQ(tree.GetChild(0xFFFFFFFFu).GetNumChildren(), 0u);
    EXPECT_EQ(tree.GetPortType(0), TopologyNode::PortConnectedToParent);
    EXPECT_EQ(tree.GetPortType(4), TopologyNode::PortNotPresent);
    EXPECT_EQ(TopologyNode().GetPortType(0), TopologyNode::PortNotPresent);
}
