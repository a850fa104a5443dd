/*
 * Checks the topology tree that a BusMaster builds over simulated buses, first with no cameras and
 * then with two IEEE-1394 cameras and a USB 3 camera. The fixture plugs the cameras in, the test
 * enumerates them, and GetTopology fills a root node that is then searched for GUIDs to see where
 * a camera or host device was marked. No test calls Start(); they call SetInitialized themselves,
 * because GetTopology refuses to answer before that.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <vantrel2/TopologyNode.h>

#include "core/bus/BusMaster.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/usb/UsbHostDriver.h"
#include "tests/core/bus/BusMasterTestWorld.h"

namespace {

using Vantrel2::TopologyNode;
using namespace bustest;

// Every node of a tree with the path of child indices that leads to it.
struct Found {
    std::vector<unsigned> path;
    TopologyNode node;
};

// Visits a node before its children, so the root comes first with an empty path. Each child
// extends its own copy of the path, which keeps siblings from seeing each other's index: the first
// child of the root's second child gets {1, 0}.
void Walk(const TopologyNode& node, std::vector<unsigned> path, std::vector<Found>* out) {
    out->push_back({path, node});
    for (unsigned i = 0; i < node.GetNumChildren(); ++i) {
        std::vector<unsigned> below = path;
        below.push_back(i);
        Walk(node.GetChild(i), below, out);
    }
}

// Returns all matches rather than the first, so that a caller can require a size of 1 and catch a
// device marked twice.
std::vector<Found> NodesWith(const TopologyNode& root, HVNGuid guid) {
    std::vector<Found> all;
    Walk(root, {}, &all);
    std::vector<Found> matching;
    for (const Found& found : all) {
        if (found.node.GetGuid() == guid) {
            matching.push_back(found);
        }
    }
    return matching;
}

// An IEEE-1394 bus driver with cameras at nodes 0 and 1 and the host at node 2, and a USB 3 host
// controller with an IIDC camera.
class BusMasterTopologyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master = BusMaster::Acquire();
        world1394.AddController();
        first = sim::MakeMonoCamera(1);
        second = sim::MakeColorCamera(2);
        world1394.BusOf(0)->SetNode(0, first);
        world1394.BusOf(0)->SetNode(1, second);
        // Null stands for the host itself. It takes the highest node number, which the device ID
        // check below relies on.
        world1394.BusOf(0)->SetNode(2, nullptr);
        world1394.AddBusDriver(0);
        usbHost = world.MakeDriver<sim::UsbHostDriver>(7);
        usbCamera = sim::MakeMonoCamera(11);
        usbHost->AddDevice(1, usbCamera, 2);
        ASSERT_FALSE(sim::AddUsbHostController(world, usbHost, 1).empty());
    }
    void TearDown() override { BusMaster::Release(); }

    sim::IsolatedState state;
    sim::World world;
    sim::Ieee1394World world1394{world};
    std::shared_ptr<sim::IidcCamera> first;
    std::shared_ptr<sim::IidcCamera> second;
    std::shared_ptr<sim::UsbHostDriver> usbHost;
    std::shared_ptr<sim::IidcCamera> usbCamera;
    BusMaster* master = nullptr;
};

// The first call passes a valid node and the second an initialised registry, so each error has
// just one possible cause.
TEST(BusMasterTopology, RefusesANullRootAndAnUninitialisedRegistry) {
    sim::IsolatedState state;
    BusMaster* master = BusMaster::Acquire();
    TopologyNode root;
    Vantrel2::Error error = master->GetTopology(&root);
    EXPECT_EQ(error.GetType(), Vantrel2::ErrorNotInitialized);
    EXPECT_STREQ(error.GetDescription(), "Object not initialized.");
    master->SetInitialized(true);
    error = master->GetTopology(nullptr);
    EXPECT_EQ(error.GetType(), Vantrel2::ErrorInvalidParameter);
    EXPECT_STREQ(error.GetDescription(), "Invalid topology node address.");

    // No cameras: the bare host node.
    ASSERT_EQ(master->GetTopology(&root), Vantrel2::ErrorOk);
    EXPECT_EQ(root.GetNodeType(), TopologyNode::NodeTypeHost);
    EXPECT_EQ(root.GetNumChildren(), 0u);
    EXPECT_EQ(root.GetNumPorts(), 0u);
    BusMaster::Release();
}

TEST_F(BusMasterTopologyTest, CamerasAndTheHostDeviceAreMarkedInTheirBusTrees) {
    ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
    master->SetInitialized(true);
    TopologyNode root;
    ASSERT_EQ(master->GetTopology(&root), Vantrel2::ErrorOk);
    EXPECT_EQ(root.GetNodeType(), TopologyNode::NodeTypeHost);
    ASSERT_EQ(root.GetNumChildren(), 2u);
    ASSERT_EQ(root.GetNumPorts(), 2u);
    EXPECT_EQ(root.GetPortType(0), TopologyNode::PortConnectedToChild);

    const TopologyNode ieee1394 = root.GetChild(0);
    EXPECT_EQ(ieee1394.GetNodeType(), TopologyNode::NodeTypeBus);
    EXPECT_EQ(ieee1394.GetInterfaceType(), Vantrel2::InterfaceIeee1394);
    ASSERT_EQ(ieee1394.GetNumChildren(), 1u);  // both cameras share one bus tree
    EXPECT_EQ(ieee1394.GetPortType(0), TopologyNode::PortConnectedToParent);
    for (const auto& camera : {first, second}) {
        const std::vector<Found> marked = NodesWith(root, CameraGuid(*camera));
        ASSERT_EQ(marked.size(), 1u);
        EXPECT_EQ(marked[0].node.GetNodeType(), TopologyNode::NodeTypeCamera);
        // Index 0 at the front means the camera lies under the IEEE-1394 child. front() needs a
        // path that is not empty, so the match must not be the root.
        EXPECT_EQ(marked[0].path.front(), 0u);
    }
    BusMasterHandleList devices;
    ASSERT_EQ(BusMaster::UpdateDeviceList(&devices), Vantrel2::ErrorOk);
    ASSERT_FALSE(devices.empty());
    // The host device is found by the GUID from the device list, so the handles are freed only
    // after this lookup.
    const std::vector<Found> host = NodesWith(root, devices[0]->guid);
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].node.GetNodeType(), TopologyNode::NodeTypeDevice);
    EXPECT_EQ(host[0].node.GetDeviceId(), 2);  // the root of the bus: its highest node
    BusMaster::FreeDeviceHandles(&devices);

    // The USB 3 camera sits in its host controller's tree.
    const TopologyNode usb3 = root.GetChild(1);
    EXPECT_EQ(usb3.GetInterfaceType(), Vantrel2::InterfaceUsb3);
    ASSERT_EQ(usb3.GetNumChildren(), 1u);
    EXPECT_EQ(usb3.GetChild(0).GetDeviceId(), 63);
    const std::vector<Found> usb = NodesWith(root, CameraGuid(*usbCamera));
    ASSERT_EQ(usb.size(), 1u);
    EXPECT_EQ(usb[0].node.GetNodeType(), TopologyNode::NodeTypeCamera);
    // At least three steps: index 1 for the USB 3 bus, index 0 for its single child, then one or
    // more down to the camera.
    EXPECT_GE(usb[0].path.size(), 3u);
}

}  // namespace
