/*
 * Builds a simulated device tree in a sim::World and looks at it through the platform calls that
 * ordinary code would use. Nodes come first, then interfaces and paths that lead to a ToyDriver,
 * then handles opened on those paths. The registrations are process-wide but belong to the world,
 * so they vanish when it is destroyed. The second test follows one pending request through the
 * driver's bounded waits and its log.
 */
#include <gtest/gtest.h>

#include "platform/DeviceIo.h"
#include "platform/DeviceManager.h"
#include "platform/DeviceNamespace.h"
#include "sim/ToyDriver.h"
#include "sim/World.h"

using namespace platform;

namespace {
const char kHostClass[] = "{6BDD1FC1-810F-11D0-BEC7-08002BE2092F}";
const char kCameraClass[] = "{0B098CA3-DBBA-4F77-B74C-D2775F88012D}";
}  // namespace

TEST(WorldTest, TreeInterfacesAndPathsAreConsistentAndGoAwayWithTheWorld) {
    {
        // The inner scope ends the world before the last checks, which expect its paths,
        // interfaces and nodes to be gone.
        sim::World world;
        auto driver = world.MakeDriver<sim::ToyDriver>();
        ASSERT_TRUE(world.AddDeviceNode({"PCI\\VEN_1\\0", "", kHostClass, "Host", "Maker"}));
        // A node needs a parent that is already in the tree, and PCI\VEN_9\0 was never added.
        ASSERT_FALSE(world.AddDeviceNode({"1394\\A", "PCI\\VEN_9\\0", kCameraClass, "", ""}));
        ASSERT_TRUE(
            world.AddDeviceNode({"1394\\A&B\\1", "PCI\\VEN_1\\0", kCameraClass, "Cam", "M"}));
        // The parent is given in lower case on purpose: instance ids match regardless of case.
        ASSERT_TRUE(
            world.AddDeviceNode({"1394\\A&B\\2", "pci\\ven_1\\0", kCameraClass, "Cam", "M"}));
        ASSERT_TRUE(world.AddInterface(kCameraClass, "\\\\?\\1394#a&b#1#{0b098ca3}", "1394\\A&B\\1",
                                       driver));
        ASSERT_TRUE(world.AddInterface(kCameraClass, "\\\\?\\1394#a&b#2#{0b098ca3}", "1394\\A&B\\2",
                                       driver));
        // Differs from the path just added only in case, so it counts as a duplicate and is
        // refused.
        EXPECT_FALSE(world.AddInterface(kCameraClass, "\\\\?\\1394#A&B#2#{0B098CA3}",
                                        "1394\\A&B\\2", driver));

        const auto children = DeviceNodeChildren("PCI\\VEN_1\\0");
        ASSERT_EQ(children.size(), 2u);
        EXPECT_EQ(children[0], "1394\\A&B\\1");
        const auto interfaces = DeviceInterfacesOfClass("{0b098ca3-dbba-4f77-b74c-d2775f88012d}");
        ASSERT_EQ(interfaces.size(), 2u);
        // Interfaces are listed in the order they were added, so index 1 is the second camera.
        EXPECT_EQ(interfaces[1].instanceId, "1394\\A&B\\2");
        DeviceNodeInfo node;
        ASSERT_TRUE(FindDeviceNode("1394\\a&b\\1", &node));
        EXPECT_EQ(node.driverDescription, "Cam");
        EXPECT_EQ(DeviceNodesOfSetupClass(kCameraClass).size(), 2u);

        // Unplugging one camera: no longer listed, no longer opened; a handle already open
        // keeps working with its driver.
        Handle open = OpenDeviceFile("\\\\?\\1394#a&b#2#{0b098ca3}", kGenericRead, 0, 0);
        ASSERT_NE(open, kInvalidHandle);
        // The node and the path are withdrawn separately, as an unplugged device loses both.
        world.RemoveDeviceNode("1394\\A&B\\2");
        world.RemovePath("\\\\?\\1394#a&b#2#{0b098ca3}");
        EXPECT_EQ(DeviceInterfacesOfClass(kCameraClass).size(), 1u);
        EXPECT_EQ(OpenDeviceFile("\\\\?\\1394#a&b#2#{0b098ca3}", kGenericRead, 0, 0),
                  kInvalidHandle);
        uint8_t data[4] = {1, 2, 3, 4};
        uint32_t bytes = 0;
        // The same array serves as input and output of the echo.
        EXPECT_TRUE(DeviceControl(open, sim::ToyDriver::kEcho, data, 4, data, 4, &bytes, nullptr));
        DeviceFileInfo info;
        std::shared_ptr<DriverObject> behind;
        ASSERT_TRUE(DeviceFileOf(open, &info, &behind));
        EXPECT_EQ(behind, driver);
        EXPECT_EQ(info.path, "\\\\?\\1394#a&b#2#{0b098ca3}");
        CloseHandle(open);
        EXPECT_FALSE(DeviceFileOf(open, &info, &behind));
    }
    EXPECT_TRUE(RegisteredDevicePaths().empty());
    EXPECT_TRUE(DeviceInterfacesOfClass(kCameraClass).empty());
    EXPECT_FALSE(FindDeviceNode("PCI\\VEN_1\\0", nullptr));
}

TEST(WorldTest, DriverWaitsAreBoundedAndCountRequests) {
    sim::World world;
    auto driver = world.MakeDriver<sim::ToyDriver>();
    ASSERT_TRUE(world.AddDevicePath("\\\\.\\TOY0", driver));
    // Opened for overlapped use, so a queued request can stay pending while the test goes on. Its
    // Overlapped has to live until the request has ended.
    Handle device = OpenDeviceFile("\\\\.\\toy0", kGenericRead, 0, kFileFlagOverlapped);
    Overlapped first;
    uint32_t bytes = 0;
    ASSERT_FALSE(
        DeviceControl(device, sim::ToyDriver::kQueue, nullptr, 0, nullptr, 0, &bytes, &first));
    EXPECT_TRUE(driver->WaitForOutstanding(1, 1000));
    // Only one request is pending, so waiting for a second runs into the 20 ms bound and returns
    // false instead of hanging.
    EXPECT_FALSE(driver->WaitForOutstanding(2, 20));
    EXPECT_TRUE(driver->WaitForRequests(sim::ToyDriver::kQueue, 1, 1000));
    EXPECT_FALSE(driver->WaitForRequests(sim::ToyDriver::kEcho, 1, 20));
    const auto log = driver->RequestLog();
    ASSERT_EQ(log.size(), 1u);
    // The log keeps the path as the caller spelled it, not as it was registered.
    EXPECT_EQ(log[0].path, "\\\\.\\toy0");
    CloseHandle(device);
    // Closing the handle ends the queued request, which brings the outstanding count back to 0.
    EXPECT_TRUE(driver->WaitForOutstanding(0, 1000));
    EXPECT_EQ(driver->OpenHandles(), 0u);
}
