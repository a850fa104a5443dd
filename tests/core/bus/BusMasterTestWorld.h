#ifndef VANTREL2_TESTS_CORE_BUS_BUSMASTERTESTWORLD_H
#define VANTREL2_TESTS_CORE_BUS_BUSMASTERTESTWORLD_H

#include <gtest/gtest.h>

#include <memory>

#include "core/bus/BusMaster.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/u3v/U3VHostDriver.h"
#include "sim/u3v/U3VSimCamera.h"
#include "sim/usb/UsbHostDriver.h"

namespace bustest {

using Vantrel2::BusMaster;
using Vantrel2::BusMasterHandle;
using Vantrel2::BusMasterHandleList;
using Vantrel2::HardwareInterface;
using Vantrel2::HVNGuid;

inline HVNGuid CameraGuid(const sim::IidcCamera& camera) {
    HVNGuid guid;
    const auto& identity = camera.Identity();
    BusMaster::MakeCameraGuid(identity.vendorName.c_str(), identity.modelName.c_str(),
                              static_cast<int>(identity.chipIdLow), &guid);
    return guid;
}

// A machine with cameras on every bus the registry enumerates:
// - IEEE-1394 controller 0: a camera on the camera driver at node 2, the host at node 3;
// - IEEE-1394 controller 1: the bus driver with a camera at node 0, the host at node 1;
// - a USB 3 host controller with an IIDC camera at address 1;
// - a USB3 Vision camera behind a host controller of its own.
class BusMasterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master = BusMaster::Acquire();
        world1394.AddController();
        world1394.BusOf(0)->SetNode(3, nullptr);
        driverCamera = world1394.AddDriverCamera(0, 2, sim::MakeColorCamera(7));
        world1394.AddController();
        busCamera = sim::MakeMonoCamera(1);
        world1394.BusOf(1)->SetNode(0, busCamera);
        world1394.BusOf(1)->SetNode(1, nullptr);
        busDriver = world1394.AddBusDriver(1);

        usbHost = world.MakeDriver<sim::UsbHostDriver>(7);
        usbCamera = sim::MakeMonoCamera(11);
        usbHost->AddDevice(1, usbCamera, 2);
        ASSERT_FALSE(sim::AddUsbHostController(world, usbHost, 1).empty());

        u3vCamera = std::make_shared<sim::U3VSimCamera>();
        u3vDriver = world.MakeDriver<sim::U3VHostDriver>(u3vCamera, 0, static_cast<uint16_t>(1));
        ASSERT_FALSE(sim::AddU3VHostController(world, u3vDriver, 2).empty());
    }

    void TearDown() override {
        BusMaster::FreeHandles(&cameras);
        BusMaster::FreeHandles(&fresh);
        BusMaster::FreeHandles(&arrivals);
        BusMaster::FreeHandles(&removals);
        BusMaster::FreeDeviceHandles(&devices);
        BusMaster::SetCapacities({});
        BusMaster::SetVirtualCamerasEnabled(false);
        BusMaster::Release();
    }

    sim::IsolatedState state;
    sim::World world;
    sim::Ieee1394World world1394{world};
    sim::Ieee1394World::DriverCamera driverCamera;
    sim::Ieee1394World::BusDriverInterface busDriver;
    std::shared_ptr<sim::IidcCamera> busCamera;
    std::shared_ptr<sim::UsbHostDriver> usbHost;
    std::shared_ptr<sim::IidcCamera> usbCamera;
    std::shared_ptr<sim::U3VSimCamera> u3vCamera;
    std::shared_ptr<sim::U3VHostDriver> u3vDriver;
    BusMaster* master = nullptr;
    BusMasterHandleList cameras;
    BusMasterHandleList fresh;
    BusMasterHandleList arrivals;
    BusMasterHandleList removals;
    BusMasterHandleList devices;
};

}  // namespace bustest

#endif  // VANTREL2_TESTS_CORE_BUS_BUSMASTERTESTWORLD_H
