#ifndef VANTREL2_TESTS_CORE_BUS_INTERFACETESTWORLD_H
#define VANTREL2_TESTS_CORE_BUS_INTERFACETESTWORLD_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "TestNetwork.h"
#include "core/bus/GigEInterface.h"
#include "core/bus/IEEE1394Interface.h"
#include "core/bus/UsbInterface.h"
#include "sim/usb/UsbCameraDriver.h"
#include "tests/src/1394/Ieee1394TestWorld.h"
#include "tests/src/GigE/GigETestCamera.h"

namespace bustest {

inline const char* const kUsbCameraPath =
    "\\\\?\\usb#vid_2d1f&pid_3800#cam1#{cc881aae-9030-40c1-9cc3-2e515d68065e}";

// Runs `work` on a thread of its own; false (and the thread left behind) when it has not
// returned within the bound, which is how a deadlock shows.
inline bool FinishesWithin(std::function<void()> work,
                           std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread thread([work, done] {
        work();
        done->set_value();
    });
    if (finished.wait_for(bound) != std::future_status::ready) {
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

// The IEEE-1394 world of the layer's tests with an interface object over a heap record of the
// camera-driver camera (controller 0, node 2), as the enumeration hands it over.
class Ieee1394InterfaceTest : public Ieee1394WorldTest {
  protected:
    void SetUp() override {
        Ieee1394WorldTest::SetUp();
        record = new CameraInfo(DriverCameraRecord());
        object = std::make_shared<Vantrel2::IEEE1394Interface>(record);
    }
    void TearDown() override { object->Close(); }
    size_t Requests() const { return driverCamera.driver->RequestCount(); }
    sim::Ieee1394Bus& Bus() { return *world1394.BusOf(0); }

    CameraInfo* record = nullptr;
    std::shared_ptr<Vantrel2::IEEE1394Interface> object;
};

// A USB 2 camera on the maker's USB camera driver with an interface object over its record.
class UsbInterfaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driver = world.MakeDriver<sim::UsbCameraDriver>();
        ASSERT_TRUE(world.AddDevicePath(kUsbCameraPath, driver));
        auto* camera = new CameraInfo;
        camera->driverKind = HalKindUsbCamera;
        std::snprintf(camera->devicePath, sizeof(camera->devicePath), "%s", kUsbCameraPath);
        record = camera;
        object = std::make_shared<Vantrel2::UsbInterface>(record);
    }
    void TearDown() override {
        if (object) {
            object->Close();
        }
    }
    size_t Requests() const { return driver->RequestCount(); }

    sim::IsolatedState state;
    sim::World world;
    std::shared_ptr<sim::UsbCameraDriver> driver;
    CameraInfo* record = nullptr;
    std::shared_ptr<Vantrel2::UsbInterface> object;
};

// A simulated GigE Vision camera on loopback with an interface object over its record.
class GigEInterfaceTest : public vt2test::GigESimFixture {
  protected:
    void SetUp() override {
        GigESimFixture::SetUp();
        if (record) {
            object = std::make_shared<Vantrel2::GigEInterface>(record.release());
        }
    }
    void TearDown() override {
        if (object) {
            object->Close();
        }
        GigESimFixture::TearDown();
    }
    void StartLegacyCamera() {
        object->Close();
        server->Stop();
        sim::GigESimCamera::Identity identity;
        identity.gvcp = false;
        StartCamera(identity);
        object = std::make_shared<Vantrel2::GigEInterface>(record.release());
    }

    std::shared_ptr<Vantrel2::GigEInterface> object;
};

}  // namespace bustest

#endif  // VANTREL2_TESTS_CORE_BUS_INTERFACETESTWORLD_H
