/*
 * Checks the listing of devices and interfaces against a small simulated tree: one host with two
 * cameras below it, plus a camera that is not present. The first test walks an interface class
 * from index to path, device and instance id; the second lists a setup class, reads the installed
 * driver and injects faults; the third moves through the tree by node number. Set calls report
 * failure through LastError, while the Cm calls return their status directly. Sets are handles
 * that the tests must destroy themselves.
 */
#include <gtest/gtest.h>

#include "platform/ConfigManager.h"
#include "platform/DeviceInfoSet.h"
#include "platform/LastError.h"
#include "platform/WinError.h"
#include "sim/ToyDriver.h"
#include "sim/World.h"

using namespace platform;

namespace {

const char kHostSetup[] = "{6BDD1FC1-810F-11D0-BEC7-08002BE2092F}";
const char kCameraSetup[] = "{361A40FB-DC46-4ED9-BFF4-068E83D5C8AF}";
const char kCameraInterface[] = "{0B098CA3-DBBA-4F77-B74C-D2775F88012D}";

// Returns a value, so it can only use EXPECT: a text that does not parse marks the test as failed
// but lets it run on.
Guid G(const char* text) {
    Guid guid;
    EXPECT_TRUE(Guid::Parse(text, &guid));
    return guid;
}

class DeviceInfoSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto driver = world.MakeDriver<sim::ToyDriver>();
        ASSERT_TRUE(world.AddDeviceNode({"PCI\\VEN_104C\\0", "", kHostSetup, "Host", "OS"}));
        ASSERT_TRUE(world.AddDeviceNode({"1394\\MAKER&CAM\\0000000000000001", "PCI\\VEN_104C\\0",
                                         kCameraSetup, "Camera Driver", "Maker, Inc."}));
        ASSERT_TRUE(world.AddDeviceNode(
            {"1394\\MAKER&CAM\\0000000000000002", "PCI\\VEN_104C\\0", kCameraSetup, "", ""}));
        // Shares the setup class of the two cameras above but is not present, which is why the
        // class lists 3 devices without kDigcfPresent and 2 with it.
        DeviceNodeInfo gone{"1394\\MAKER&CAM\\0000000000000003", "", kCameraSetup, "D", "P"};
        gone.present = false;
        ASSERT_TRUE(world.AddDeviceNode(gone));
        ASSERT_TRUE(world.AddInterface(kCameraInterface,
                                       "\\\\?\\1394#maker&cam#0000000000000001#{0b098ca3}",
                                       "1394\\MAKER&CAM\\0000000000000001", driver));
        ASSERT_TRUE(world.AddInterface(kCameraInterface,
                                       "\\\\?\\1394#maker&cam#0000000000000002#{0b098ca3}",
                                       "1394\\MAKER&CAM\\0000000000000002", driver));
        // The interface stays registered and is only switched off: the enumeration still returns
        // it at index 1, with flags 0 instead of kSpintActive.
        SetDeviceInterfaceActive("\\\\?\\1394#maker&cam#0000000000000002#{0b098ca3}", false);
    }

    sim::World world;
};

}  // namespace

TEST_F(DeviceInfoSetTest, InterfacesWalkWithPathsDevicesAndIds) {
    const Guid cls = G(kCameraInterface);
    Handle set = GetClassDevices(&cls, kDigcfPresent | kDigcfDeviceInterface);
    ASSERT_NE(set, kInvalidHandle);
    DeviceInterfaceData data;
    ASSERT_TRUE(EnumDeviceInterfaces(set, cls, 0, &data));
    EXPECT_EQ(data.flags, kSpintActive);

    char path[2048];
    uint32_t required = 0;
    DeviceInfoData device;
    // A buffer of 10 is too small, but the call still reports the size needed: 46 characters of
    // path and the NUL make 47.
    EXPECT_FALSE(GetDeviceInterfaceDetail(set, data, path, 10, &required, &device));
    EXPECT_EQ(LastError(), kErrorInsufficientBuffer);
    EXPECT_EQ(required, 47u);  // the path and its NUL
    ASSERT_TRUE(GetDeviceInterfaceDetail(set, data, path, sizeof(path), &required, &device));
    EXPECT_STREQ(path, "\\\\?\\1394#maker&cam#0000000000000001#{0b098ca3}");
    EXPECT_EQ(device.classGuid, G(kCameraSetup));
    char id[256];
    // The device record filled in by the detail call leads from the interface to its node; the
    // instance id is spelled differently from the path, with backslashes and capitals.
    ASSERT_TRUE(GetDeviceInstanceId(set, device, id, sizeof(id), &required));
    EXPECT_STREQ(id, "1394\\MAKER&CAM\\0000000000000001");

    ASSERT_TRUE(EnumDeviceInterfaces(set, cls, 1, &data));
    EXPECT_EQ(data.flags, 0u);
    EXPECT_FALSE(EnumDeviceInterfaces(set, cls, 2, &data));
    EXPECT_EQ(LastError(), kErrorNoMoreItems);
    EXPECT_TRUE(DestroyDeviceInfoList(set));

    // A class nobody publishes is an empty set, not a failure.
    const Guid other = G("{CC881AAE-9030-40C1-9CC3-2E515D68065E}");
    set = GetClassDevices(&other, kDigcfPresent | kDigcfDeviceInterface);
    ASSERT_NE(set, kInvalidHandle);
    EXPECT_FALSE(EnumDeviceInterfaces(set, other, 0, &data));
    EXPECT_EQ(LastError(), kErrorNoMoreItems);
    EXPECT_TRUE(DestroyDeviceInfoList(set));
}

TEST_F(DeviceInfoSetTest, DevicesOfASetupClassAndTheirInstalledDriver) {
    const Guid cls = G(kCameraSetup);
    Handle all = GetClassDevices(&cls, 0);
    Handle present = GetClassDevices(&cls, kDigcfPresent);
    DeviceInfoData device;
    uint32_t count = 0;
    // count serves as the index and the total: the call fails at the first index past the end,
    // which equals the number of devices.
    while (EnumDeviceInfo(all, count, &device)) {
        ++count;
    }
    EXPECT_EQ(count, 3u);
    count = 0;
    while (EnumDeviceInfo(present, count, &device)) {
        ++count;
    }
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(LastError(), kErrorNoMoreItems);

    ASSERT_TRUE(EnumDeviceInfo(present, 0, &device));
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint32_t flags = 1;
    ASSERT_TRUE(GetDeviceInstallParams(present, device, &flags));
    EXPECT_EQ(flags, 0u);
    // The new bit is joined to the flags just read, so that a set does not drop others.
    ASSERT_TRUE(SetDeviceInstallParams(present, device, flags | kDiFlagsExInstalledDriver));
    ASSERT_TRUE(GetDeviceInstallParams(present, device, &flags));
    EXPECT_EQ(flags, kDiFlagsExInstalledDriver);
    DriverInfo driver;
    EXPECT_FALSE(EnumDriverInfo(present, device, kSpditCompatDriver, 0, &driver));  // not built
    // The driver list has to be built for a device before it can be enumerated; the same call
    // failed one line up. With the installed driver flag set, the list holds exactly one entry.
    ASSERT_TRUE(BuildDriverInfoList(present, device, kSpditCompatDriver));
    ASSERT_TRUE(EnumDriverInfo(present, device, kSpditCompatDriver, 0, &driver));
    EXPECT_EQ(driver.description, "Camera Driver");
    EXPECT_EQ(driver.provider, "Maker, Inc.");
    EXPECT_FALSE(EnumDriverInfo(present, device, kSpditCompatDriver, 1, &driver));
    EXPECT_EQ(LastError(), kErrorNoMoreItems);

    ASSERT_TRUE(EnumDeviceInfo(present, 1, &device));  // no driver installed
    // Building succeeds even when there is nothing to list; the lack of a driver only shows at
    // index 0.
    ASSERT_TRUE(BuildDriverInfoList(present, device, kSpditCompatDriver));
    EXPECT_FALSE(EnumDriverInfo(present, device, kSpditCompatDriver, 0, &driver));

    // Destroyed before the fault is set, since the fault is tied to the function's name and not to
    // one handle.
    EXPECT_TRUE(DestroyDeviceInfoList(all));
    SetDeviceInfoFault("DestroyDeviceInfoList", kErrorInvalidHandle);
    // The injected error is reported, yet the set is released, so the next attempt fails even with
    // the fault cleared.
    EXPECT_FALSE(DestroyDeviceInfoList(present));
    SetDeviceInfoFault("DestroyDeviceInfoList", 0);
    EXPECT_FALSE(DestroyDeviceInfoList(present));  // gone either way

    SetDeviceInfoFault("GetClassDevices", kErrorNotEnoughMemory);
    EXPECT_EQ(GetClassDevices(&cls, 0), kInvalidHandle);
    EXPECT_EQ(LastError(), kErrorNotEnoughMemory);
    // Faults are set through a free function and not through world, so the test clears this one
    // itself.
    SetDeviceInfoFault("GetClassDevices", 0);
}

TEST_F(DeviceInfoSetTest, TreeWalkByNodeNumber) {
    DeviceNodeInfo host;
    DeviceNodeInfo first;
    DeviceNodeInfo second;
    ASSERT_TRUE(FindDeviceNode("PCI\\VEN_104C\\0", &host));
    ASSERT_TRUE(FindDeviceNode("1394\\MAKER&CAM\\0000000000000001", &first));
    ASSERT_TRUE(FindDeviceNode("1394\\MAKER&CAM\\0000000000000002", &second));
    uint32_t node = 0;
    ASSERT_EQ(CmGetChild(&node, host.devInst), kCrSuccess);
    EXPECT_EQ(node, first.devInst);
    // node is both the start and the result: it enters as the first camera and leaves as the
    // second.
    ASSERT_EQ(CmGetSibling(&node, node), kCrSuccess);
    EXPECT_EQ(node, second.devInst);
    // The second camera ends the chain; the one that is not present does not appear in this walk.
    EXPECT_EQ(CmGetSibling(&node, second.devInst), kCrNoSuchDevnode);
    EXPECT_EQ(CmGetChild(&node, first.devInst), kCrNoSuchDevnode);
    ASSERT_EQ(CmGetParent(&node, second.devInst), kCrSuccess);
    EXPECT_EQ(node, host.devInst);

    // Exactly large enough: the id has 31 characters and its NUL makes 32.
    char id[32];
    EXPECT_EQ(CmGetDeviceId(first.devInst, id, 10), kCrBufferSmall);
    ASSERT_EQ(CmGetDeviceId(first.devInst, id, sizeof(id)), kCrSuccess);
    EXPECT_STREQ(id, "1394\\MAKER&CAM\\0000000000000001");
    EXPECT_EQ(CmGetDeviceId(9999, id, sizeof(id)), kCrNoSuchDevnode);
}
