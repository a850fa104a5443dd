#include <gtest/gtest.h>

#include <string>

#include "platform/DeviceManager.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/usb/UsbCameraDriver.h"
#include "sim/usb/UsbHostDriver.h"
#include "src/shared/HalDevice.h"
#include "src/shared/ProcessAttach.h"
#include "src/shared/RegisterAccess.h"
#include "src/usb/UsbEnumeration.h"
#include "src/usb/UsbRegisterAccess.h"
#include "tests/src/u3v/U3VTestWorld.h"

namespace {

// A machine with a USB3 Vision camera, a host controller with an IIDC device and a USB 2 camera
// on the camera driver: only the USB3 Vision camera is marked, and with USB3 Vision switched off
// it is reached like the others.
class U3VEnumerationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        u3v = &machine.Add();
        iidcHost = machine.world.MakeDriver<sim::UsbHostDriver>(3);
        iidcHost->AddDevice(1, sim::MakeMonoCamera(11), 2);
        ASSERT_FALSE(sim::AddUsbHostController(machine.world, iidcHost, 5).empty());

        platform::DeviceNodeInfo controller;
        controller.instanceId = "PCI\\VEN_8086&DEV_1E31\\3&0&USB2";
        controller.setupClass = "{36FC9E60-C465-11CF-8056-444553540000}";
        ASSERT_TRUE(machine.world.AddDeviceNode(controller));
        usb2 = machine.world.MakeDriver<sim::UsbCameraDriver>();
        platform::DeviceNodeInfo node;
        node.instanceId = "USB\\VID_2D1F&PID_3300\\cam1";
        node.parentInstanceId = controller.instanceId;
        node.setupClass = "{4D36E96C-E325-11CE-BFC1-08002BE10318}";
        node.driverDescription = "Halvorn USB Camera Driver";
        node.driverProvider = "Halvorn, Inc.";
        ASSERT_TRUE(machine.world.AddDeviceNode(node));
        ASSERT_TRUE(machine.world.AddInterface(
            "{CC881AAE-9030-40C1-9CC3-2E515D68065E}",
            "\\\\?\\usb#vid_2d1f&pid_3300#cam1#{cc881aae-9030-40c1-9cc3-2e515d68065e}",
            node.instanceId, usb2));
    }
    void TearDown() override {
        HAL_SetU3VEnabled(1);
        // The records stored: the first min(count, capacity).
        for (uint32_t i = 0; i < count && i < kCapacity; ++i) {
            HAL_UsbFreeCamera(records[i]);
        }
    }

    CameraInfo* Find(uint32_t kind, const std::string& pathPart) {
        for (uint32_t i = 0; i < count && i < kCapacity; ++i) {
            if (records[i]->driverKind == kind &&
                std::string(records[i]->devicePath).find(pathPart) != std::string::npos) {
                return records[i];
            }
        }
        return nullptr;
    }

    U3VTestWorld machine;
    U3VTestWorld::Camera* u3v = nullptr;
    std::shared_ptr<sim::UsbHostDriver> iidcHost;
    std::shared_ptr<sim::UsbCameraDriver> usb2;
    static constexpr uint32_t kCapacity = 8;
    CameraInfo* records[kCapacity] = {};
    uint32_t count = kCapacity;
};

TEST_F(U3VEnumerationTest, OnlyTheUsb3VisionCameraIsMarked) {
    ASSERT_EQ(HAL_UsbGetCameras(records, &count), HalOk);
    ASSERT_EQ(count, 3u);
    CameraInfo* camera = Find(HalKindUsbHost, "u3v0");
    CameraInfo* host = Find(HalKindUsbHost, "iidc5");
    CameraInfo* usbCamera = Find(HalKindUsbCamera, "pid_3300");
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(usbCamera, nullptr);
    EXPECT_EQ(camera->isU3V, 1u);
    EXPECT_EQ(host->isU3V, 0u);
    EXPECT_EQ(usbCamera->isU3V, 0u);
    // The identity enumeration read from the synthesised ROM, before the probe.
    EXPECT_NE(std::string(camera->deviceId).find("U3_SIM_CAMERA"), std::string::npos);
    EXPECT_TRUE(HAL_UsbIsU3VCamera(camera));

    uint32_t value = 0;
    const size_t commands = u3v->camera->Commands().size();
    ASSERT_EQ(HAL_UsbReadRegister(camera, 0xF0F00614, 0xFFFF, &value), HalOk);
    EXPECT_EQ(u3v->camera->Commands().size(), commands + 1);

    // Switched off: the same record takes the USB 2 register path (no USB3 Vision frame).
    HAL_SetU3VEnabled(0);
    EXPECT_FALSE(HAL_UsbIsU3VCamera(camera));
    const size_t romReads = u3v->driver->RequestCount(0x222008);
    HAL_UsbReadRegister(camera, 0xF0000400, 0xFFFF, &value);
    EXPECT_EQ(u3v->camera->Commands().size(), commands + 1);
    EXPECT_EQ(u3v->driver->RequestCount(0x222008), romReads + 1);
    EXPECT_EQ(value >> 24, 4u);  // the ROM's bus-information header through the IIDC path
}

TEST_F(U3VEnumerationTest, SwitchedOffBeforeEnumerationTheCameraIsAUsb2Camera) {
    HAL_SetU3VEnabled(0);
    ASSERT_EQ(HAL_UsbGetCameras(records, &count), HalOk);
    CameraInfo* camera = Find(HalKindUsbHost, "u3v0");
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(HAL_UsbIsU3VCamera(camera));
}

}  // namespace
