#ifndef VANTREL2_TESTS_SRC_IEEE1394_IEEE1394TESTWORLD_H
#define VANTREL2_TESTS_SRC_IEEE1394_IEEE1394TESTWORLD_H

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "src/shared/CameraInfo.h"

// The scripted IEEE-1394 world most tests start from:
// - controller 0: nodes 0 and 1 without a camera, a camera on the camera driver at node 2, the
//   host at node 3;
// - controller 1 (bus numbers 1, 0, 0): the bus driver with cameras at nodes 0, 1 and 3, a node
//   without a camera at 2 and the host at node 4.
class Ieee1394WorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world1394.AddController();
        world1394.BusOf(0)->SetNode(3, nullptr);
        driverCamera = world1394.AddDriverCamera(0, 2, sim::MakeColorCamera(7));

        world1394.AddController();
        auto bus = world1394.BusOf(1);
        busCameras[0] = sim::MakeMonoCamera(1);
        busCameras[1] = sim::MakeColorCamera(2);
        busCameras[2] = sim::MakeMonoCamera(3);
        bus->SetNode(0, busCameras[0]);
        bus->SetNode(1, busCameras[1]);
        bus->SetNode(3, busCameras[2]);
        bus->SetNode(4, nullptr);
        busDriver = world1394.AddBusDriver(1);
    }

    // A record of the camera-driver camera as the enumerator makes it.
    CameraInfo DriverCameraRecord() const {
        CameraInfo record;
        record.driverKind = HalKind1394Camera;
        std::snprintf(record.devicePath, sizeof(record.devicePath), "%s",
                      driverCamera.path.c_str());
        record.nodeId = 0;
        record.busIndex = 0xFFFFFFFF;
        record.busValue = 0;
        return record;
    }

    // A record of a camera (or the host) behind the bus driver.
    CameraInfo BusRecord(uint32_t node) const {
        CameraInfo record;
        record.driverKind = HalKind1394Bus;
        std::snprintf(record.devicePath, sizeof(record.devicePath), "%s", busDriver.path.c_str());
        record.nodeId = static_cast<uint16_t>(0xFFC0 | node);
        record.busIndex = 0;
        record.busValue = 100;
        return record;
    }

    sim::IsolatedState state;
    sim::World world;
    sim::Ieee1394World world1394{world};
    sim::Ieee1394World::DriverCamera driverCamera;
    sim::Ieee1394World::BusDriverInterface busDriver;
    std::shared_ptr<sim::IidcCamera> busCameras[3];
};

#endif  // VANTREL2_TESTS_SRC_IEEE1394_IEEE1394TESTWORLD_H
