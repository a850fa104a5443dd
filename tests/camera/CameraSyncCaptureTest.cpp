// Synchronised capture start through the public camera class, on simulated IEEE-1394 cameras of
// one bus whose frames are stamped from the bus's cycle clock.
#include <vantrel2/BusManager.h>
#include <vantrel2/Camera.h>
#include <vantrel2/Error.h>
#include <vantrel2/Image.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "TestNetwork.h"
#include "platform/NetworkInterfaceList.h"
#include "sim/1394/Ieee1394Bus.h"
#include "sim/CameraMachine.h"
#include "sim/IsolatedState.h"
#include "sim/gige/GigESimCamera.h"
#include "sim/gige/GigESimServer.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/iidc/IidcRegisters.h"
#include "sim/stream/IsoTransmitter.h"
#include "sim/stream/StreamEngine.h"
#include "tests/support/WaitUntil.h"

namespace {

using testsupport::WaitUntil;
using Vantrel2::Camera;
using Vantrel2::Error;

// Mono8 holds one byte per pixel, which makes 307200 bytes a frame.
constexpr uint32_t kFrameBytes = 640 * 480;
// Microseconds between frames at 60 per second: 1000000 / 60 = 16666.7, rounded up.
constexpr uint32_t kPeriod60 = 16667;
// The error code that the simulated driver is told to answer with when it refuses a stream.
constexpr uint32_t kWindowsGenFailure = 31;

std::string Text(const Error& error) {
    return error.GetDescription();
}

// The whole chain of causes, for a failure message.
std::string Chain(const Error& error) {
    std::string text = error.GetDescription();
    // The walk ends at a cause of type ErrorUninitialized, which stands for no cause at all. A
    // failure with one cause reads "outer text <- inner text".
    for (Error cause = error.GetCause(); cause.GetType() != Vantrel2::ErrorUninitialized;
         cause = cause.GetCause()) {
        text += " <- ";
        text += cause.GetDescription();
    }
    return text;
}

// The user data is the address of an atomic counter. It is atomic because images are delivered
// while the test's thread reads it, and it must outlive the stream that counts into it.
void CountImage(Vantrel2::Image* /*image*/, const void* data) {
    static_cast<std::atomic<int>*>(const_cast<void*>(data))->fetch_add(1);
}

// Holds a simulated machine together with the public camera objects connected to it. The same
// index names one camera in serials, models and cameras, and in the machine's sources and
// transmitters as long as AddCameras() alone adds cameras to the bus. Tests call AddCameras()
// first and pass List() to the synchronised start.
class CameraSyncCaptureTest : public ::testing::Test {
  protected:
    // `count` cameras on the one IEEE-1394 bus, connected, free-running at 60 frames per second.
    void AddCameras(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            sim::IidcPresetDescription description = sim::DescribePreset(sim::IidcPreset::kPimlet2);
            // Each copy of the preset needs a serial number of its own, because the lookup below
            // finds cameras by serial number.
            description.identity.chipIdLow += i;
            serials.push_back(description.identity.chipIdLow);
            models.push_back(machine.AddIeee1394Camera(sim::BuildIidcCamera(description)));
        }
        // Created after every camera is on the bus, so the lookups can find them all.
        Vantrel2::BusManager busManager;
        for (uint32_t i = 0; i < count; ++i) {
            Vantrel2::HVNGuid guid;
            // Looking cameras up by serial number keeps cameras[i] paired with models[i], whatever
            // order the registry lists them in.
            ASSERT_EQ(busManager.GetCameraFromSerialNumber(serials[i], &guid), Vantrel2::ErrorOk);
            cameras.push_back(std::make_unique<Camera>());
            ASSERT_EQ(cameras[i]->Connect(&guid), Vantrel2::ErrorOk);
            ASSERT_EQ(cameras[i]->SetVideoModeAndFrameRate(Vantrel2::VideoMode640x480Mono8,
                                                           Vantrel2::FrameRate60),
                      Vantrel2::ErrorOk);
            // Two 640 x 480 streams at 60 frames per second need more than one S400 cycle
            // holds; the cameras stream without allocating bandwidth.
            Vantrel2::VT2Config config;
            config.bandwidthAllocation = Vantrel2::BandwidthAllocationOff;
            ASSERT_EQ(cameras[i]->SetConfiguration(&config), Vantrel2::ErrorOk);
            sim::FrameSourceConfig frames;
            frames.frameBytes = kFrameBytes;
            frames.periodMicroseconds = kPeriod60;
            // The synchronised start compares times read from the images, so the frames have to
            // carry them.
            frames.embedFrameInfo = true;
            machine.Source(i)->Configure(frames);
        }
        // Switching the cameras on one after the other happens on one cycle of the bus.
        machine.Ieee1394BusOf()->Clock()->SetStartHold(true);
    }

    // The pointers stay valid while the fixture holds the cameras: each one is allocated
    // separately and does not move when the vector grows.
    std::vector<const Camera*> List() const {
        std::vector<const Camera*> list;
        for (const auto& camera : cameras) {
            list.push_back(camera.get());
        }
        return list;
    }

    uint32_t Stored(uint32_t index, uint32_t offset) const {
        // If the read leaves the value alone, this non-zero filler makes a check for zero fail
        // instead of passing by accident.
        uint32_t value = 0xDEADBEEF;
        models[index]->Registers().Read(models[index]->CsrAddress(offset), &value);
        return value;
    }

    // Stopped as a failed check leaves them: transmission off and no stream left in the driver.
    void ExpectAllStopped() {
        for (uint32_t i = 0; i < cameras.size(); ++i) {
            SCOPED_TRACE(i);
            // The stop is checked at each level: the camera's register, its transmitter, the
            // camera object, and finally the channels of the bus, which must all be free.
            EXPECT_EQ(Stored(i, sim::kIsoEn), 0u);
            EXPECT_FALSE(machine.TransmitterAt(i)->Transmitting());
            EXPECT_EQ(cameras[i]->StopCapture(), Vantrel2::ErrorIsochNotStarted);
        }
        EXPECT_EQ(machine.Ieee1394BusOf()->IsoChannels()->ChannelsInUse(), 0u);
    }

    // Members are destroyed in reverse order, so the cameras go before the machine they are
    // connected to, and the machine before the isolated state.
    sim::IsolatedState state;
    sim::CameraMachine machine;
    std::vector<uint32_t> serials;
    std::vector<std::shared_ptr<sim::IidcCamera>> models;
    std::vector<std::unique_ptr<Camera>> cameras;
};

TEST_F(CameraSyncCaptureTest, TwoCamerasStartInStepOnEveryRunAndDeliverToTheirCallbacks) {
    AddCameras(2);
    std::vector<const Camera*> list = List();
    // Repeating start and stop on the same objects shows that a run leaves nothing behind that
    // spoils the next.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // The counters last for one pass of the loop. Both cameras are stopped at its end, before
        // the counters that their callbacks write to disappear.
        std::atomic<int> delivered[2] = {{0}, {0}};
        const Vantrel2::ImageEventCallback callbacks[2] = {CountImage, CountImage};
        const void* data[2] = {&delivered[0], &delivered[1]};
        const Error error = Camera::StartSyncCapture(2, list.data(), callbacks, data);
        ASSERT_EQ(error, Vantrel2::ErrorOk) << Chain(error);
        // Each camera has its own callback and counter at its own index; if both were served from
        // the first entry, delivered[1] would stay at 0.
        EXPECT_TRUE(
            WaitUntil([&] { return delivered[0].load() >= 3 && delivered[1].load() >= 3; }));

        for (uint32_t i = 0; i < 2; ++i) {
            Vantrel2::VT2Config config;
            ASSERT_EQ(cameras[i]->GetConfiguration(&config), Vantrel2::ErrorOk);
            // Nothing in this test asks for ten buffers or for this grab mode, so both values come
            // from the synchronised start itself.
            EXPECT_EQ(config.numBuffers, 10u);
            EXPECT_EQ(config.grabMode, Vantrel2::GrabModeBufferFrames);
            // The cycle time is embedded as item 0.
            EXPECT_NE(Stored(i, sim::kFrameInfo) & 1u, 0u);
            EXPECT_EQ(cameras[i]->StopCapture(), Vantrel2::ErrorOk);
        }
    }
}

TEST_F(CameraSyncCaptureTest, ACameraAlreadyStreamingIsComparedOnAnImageFromAfterTheRestart) {
    AddCameras(2);
    // The second camera streams with the ten buffers already full: nine are drained, and the
    // tenth is from long before the pause.
    Vantrel2::VT2Config config;
    config.numBuffers = 10;
    config.grabMode = Vantrel2::GrabModeBufferFrames;
    ASSERT_EQ(cameras[1]->SetConfiguration(&config), Vantrel2::ErrorOk);
    ASSERT_EQ(cameras[1]->StartCapture(), Vantrel2::ErrorOk);
    // No one retrieves images, so the buffers fill in about 10 x 16.7 ms = 167 ms. The first lost
    // frame proves that all ten are taken.
    ASSERT_TRUE(WaitUntil([&] { return machine.FramesLost(1) > 0; }));

    std::vector<const Camera*> list = List();
    const Error error = Camera::StartSyncCapture(2, list.data(), nullptr, nullptr);
    // Success means that no leftover image was compared: its time would lie far before the other
    // camera's first image and the check would fail.
    EXPECT_EQ(error, Vantrel2::ErrorOk) << Chain(error);
}

TEST_F(CameraSyncCaptureTest, ACameraStartingSixCyclesLateFailsTheCheckAndStopsBoth) {
    AddCameras(2);
    // The bus runs 8000 cycles a second, so six cycles are 750 microseconds and the five accepted
    // below are 625. Together the two cases pin the limit from both sides.
    machine.TransmitterAt(1)->SetStartSkewCycles(6);
    std::vector<const Camera*> list = List();
    const Error error = Camera::StartSyncCapture(2, list.data(), nullptr, nullptr);
    EXPECT_EQ(error, Vantrel2::ErrorSyncFailed) << Chain(error);
    EXPECT_EQ(Text(error), "Failed to synchronize cameras.");
    ExpectAllStopped();

    // Five cycles are still in step.
    machine.TransmitterAt(1)->SetStartSkewCycles(5);
    // The same objects start again after the failed check, so the forced stop left them usable.
    EXPECT_EQ(Camera::StartSyncCapture(2, list.data(), nullptr, nullptr), Vantrel2::ErrorOk);
}

TEST_F(CameraSyncCaptureTest, OneCameraStartsWithoutComparison) {
    AddCameras(1);
    // A camera that already streams counts as started.
    ASSERT_EQ(cameras[0]->StartCapture(), Vantrel2::ErrorOk);
    std::atomic<int> delivered{0};
    const Vantrel2::ImageEventCallback callbacks[1] = {CountImage};
    const void* data[1] = {&delivered};
    std::vector<const Camera*> list = List();
    // The camera was streaming without a callback. Images reaching this one show that the
    // synchronised start puts its callback to use even then.
    const Error error = Camera::StartSyncCapture(1, list.data(), callbacks, data);
    ASSERT_EQ(error, Vantrel2::ErrorOk) << Chain(error);
    EXPECT_TRUE(WaitUntil([&] { return delivered.load() >= 2; }));
}

TEST_F(CameraSyncCaptureTest, AUsbCameraIsAcceptedLikeAnIeee1394One) {
    const auto model = machine.AddUsb2Camera(sim::MakePresetCamera(sim::IidcPreset::kPimlet2));
    Vantrel2::BusManager busManager;
    Vantrel2::HVNGuid guid;
    // AddCameras() is not called in this test, so the USB camera is the only one on the machine
    // and has index 0.
    ASSERT_EQ(busManager.GetCameraFromIndex(0, &guid), Vantrel2::ErrorOk);
    Camera camera;
    ASSERT_EQ(camera.Connect(&guid), Vantrel2::ErrorOk);
    std::atomic<int> delivered{0};
    const Vantrel2::ImageEventCallback callbacks[1] = {CountImage};
    const void* data[1] = {&delivered};
    const Camera* list[1] = {&camera};
    const Error error = Camera::StartSyncCapture(1, list, callbacks, data);
    ASSERT_EQ(error, Vantrel2::ErrorOk) << Chain(error);
    EXPECT_TRUE(WaitUntil([&] { return delivered.load() >= 2; }));
    // Stopped explicitly because the counter is declared after the camera and would otherwise be
    // destroyed first, while images were still being counted.
    EXPECT_EQ(camera.StopCapture(), Vantrel2::ErrorOk);
}

TEST_F(CameraSyncCaptureTest, TheThirdCameraFailingToStartStopsTheFirstTwo) {
    AddCameras(3);
    // What the third camera's start answers when the driver refuses its stream.
    machine.DriverAt(2)->FailNext(sim::kIoctlStreamSetup, 1, kWindowsGenFailure);
    // A plain start under the same fault supplies the error that the synchronised start must carry
    // at the bottom of its chain.
    const Error direct = cameras[2]->StartCapture();
    ASSERT_NE(direct, Vantrel2::ErrorOk);

    // The fault is armed for one request and the direct start has used it up, so it is armed
    // again.
    machine.DriverAt(2)->FailNext(sim::kIoctlStreamSetup, 1, kWindowsGenFailure);
    std::vector<const Camera*> list = List();
    const Error error = Camera::StartSyncCapture(3, list.data(), nullptr, nullptr);
    EXPECT_EQ(error, Vantrel2::ErrorIsochStartFailed);
    EXPECT_EQ(Text(error), "Could not start one of the cameras.");
    // The public call wraps the failure in one of its own type and text.
    const Error inner = error.GetCause();
    EXPECT_EQ(inner, Vantrel2::ErrorIsochStartFailed);
    EXPECT_EQ(Text(inner), "Could not start one of the cameras.");
    // Three levels in all: the public call's error, the same type and text from the call beneath
    // it, and then what the camera's own start answered.
    EXPECT_EQ(inner.GetCause().GetType(), direct.GetType());
    EXPECT_EQ(Text(inner.GetCause()), Text(direct));
    // The first two cameras were started before the third failed, so they are the ones that had to
    // be switched off again.
    ExpectAllStopped();
}

TEST_F(CameraSyncCaptureTest, ACameraThatSendsNothingFailsWithinTheBoundAndAllAreStopped) {
    AddCameras(2);
    // The second camera's one frame is lost on the bus, and it sends no other.
    sim::FrameSourceConfig frames = machine.Source(1)->Config();
    frames.frameBudget = 1;
    machine.Source(1)->Configure(frames);
    sim::FrameFault drop;
    drop.kind = sim::FrameFault::Kind::Drop;
    machine.Source(1)->InjectFault(drop);

    std::vector<const Camera*> list = List();
    const auto before = std::chrono::steady_clock::now();
    const Error error = Camera::StartSyncCapture(2, list.data(), nullptr, nullptr);
    // Two bounded waits of 2 s and the pause; far from the unbounded wait it would be.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
    EXPECT_EQ(error, Vantrel2::ErrorImageLibraryFailure) << Chain(error);
    // A missing image is reported as a failure to read a time, distinct from the error for cameras
    // that are out of step.
    EXPECT_EQ(Text(error), "Failed to retrieve timestamp information from image.");
    ExpectAllStopped();
}

TEST_F(CameraSyncCaptureTest, AGigEVisionCameraAfterAnotherIsRefusedAndTheOneBeforeIsPrepared) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    // A GigE Vision camera on the private loopback, beside the IEEE-1394 camera.
    sim::GigESimCamera::Identity identity;
    identity.ip = 0x7F000009;  // 127.0.0.9
    auto gigeModel = sim::MakePresetCamera(sim::IidcPreset::kNimbett);
    auto gige = std::make_shared<sim::GigESimCamera>(identity);
    gige->AttachModel(gigeModel);
    sim::GigESimServer server(gige);
    // The identity keeps the address in host byte order, while the server takes it in network
    // order.
    ASSERT_TRUE(server.Start(htonl(identity.ip)));
    // Set before AddCameras(), which creates this test's first BusManager, so that the search for
    // cameras looks at the loopback interface.
    setenv(platform::kNetworkInterfaceSetting, "lo", 1);
    AddCameras(1);

    Vantrel2::BusManager busManager;
    unsigned int count = 0;
    ASSERT_EQ(busManager.GetNumOfCameras(&count), Vantrel2::ErrorOk);
    Camera gigeCamera;
    // Both kinds of camera are in the list and their order is not assumed; the interface type
    // picks out the GigE one.
    for (unsigned int i = 0; i < count; ++i) {
        Vantrel2::HVNGuid guid;
        Vantrel2::InterfaceType type = Vantrel2::InterfaceUnknown;
        ASSERT_EQ(busManager.GetCameraFromIndex(i, &guid), Vantrel2::ErrorOk);
        if (busManager.GetInterfaceTypeFromGuid(&guid, &type) == Vantrel2::ErrorOk &&
            type == Vantrel2::InterfaceGigE) {
            ASSERT_EQ(gigeCamera.Connect(&guid), Vantrel2::ErrorOk);
        }
    }
    ASSERT_TRUE(gigeCamera.IsConnected());

    // The GigE camera comes second on purpose: the cameras are prepared in order, so the first has
    // been changed by the time the second is refused.
    const Camera* list[2] = {cameras[0].get(), &gigeCamera};
    const Error error = Camera::StartSyncCapture(2, list, nullptr, nullptr);
    EXPECT_EQ(error, Vantrel2::ErrorNotSupported);
    EXPECT_EQ(Text(error), "StartSyncCapture() with GigE Cameras is not supported.");
    EXPECT_NE(Stored(0, sim::kFrameInfo) & 1u, 0u);
    Vantrel2::VT2Config config;
    ASSERT_EQ(cameras[0]->GetConfiguration(&config), Vantrel2::ErrorOk);
    EXPECT_EQ(config.numBuffers, 10u);
    // The count would also reveal a transmission that was switched on and then off again, which
    // the register's present value could not.
    EXPECT_EQ(machine.TransmitterAt(0)->EnableCount(), 0u);
    EXPECT_EQ(gigeCamera.Disconnect(), Vantrel2::ErrorOk);
}

TEST_F(CameraSyncCaptureTest, ArgumentsAndCamerasAreCheckedBeforeAnythingStarts) {
    AddCameras(2);
    EXPECT_EQ(Text(Camera::StartSyncCapture(2, nullptr, nullptr, nullptr)),
              "Invalid Camera object pointer array.");
    EXPECT_EQ(Camera::StartSyncCapture(2, nullptr, nullptr, nullptr),
              Vantrel2::ErrorInvalidParameter);

    // The valid camera comes first, so the test can show that it was not started before the null
    // entry was found.
    const Camera* withNull[2] = {cameras[0].get(), nullptr};
    const Error error = Camera::StartSyncCapture(2, withNull, nullptr, nullptr);
    EXPECT_EQ(error, Vantrel2::ErrorAllocationFailed);
    EXPECT_EQ(Text(error), "Invalid Camera object in Camera array.");
    EXPECT_EQ(Stored(0, sim::kIsoEn), 0u);
    EXPECT_EQ(machine.TransmitterAt(0)->EnableCount(), 0u);

    // The same connected camera 65 times: every entry is valid, which leaves the count as the only
    // thing to refuse.
    std::vector<const Camera*> many(65, cameras[0].get());
    const Error tooMany = Camera::StartSyncCapture(65, many.data(), nullptr, nullptr);
    EXPECT_EQ(tooMany, Vantrel2::ErrorInvalidParameter);
    EXPECT_EQ(Text(tooMany), "At most 64 cameras can be started synchronously.");
    EXPECT_EQ(machine.TransmitterAt(0)->EnableCount(), 0u);

    // Not connected: the serial number 0 finds no interface.
    Camera unconnected;
    const Camera* withUnconnected[2] = {cameras[0].get(), &unconnected};
    const Error lookup = Camera::StartSyncCapture(2, withUnconnected, nullptr, nullptr);
    EXPECT_EQ(lookup, Vantrel2::ErrorBusMasterFailed);
    EXPECT_EQ(Text(lookup), "Failed to retrieve camera interface.");
    // The public call wraps the lookup failure in an error with the same text, so the message
    // appears at both levels.
    EXPECT_EQ(Text(lookup.GetCause()), "Failed to retrieve camera interface.");
    EXPECT_EQ(machine.TransmitterAt(0)->EnableCount(), 0u);
    // The camera before it was prepared and keeps the configuration.
    EXPECT_NE(Stored(0, sim::kFrameInfo) & 1u, 0u);
    Vantrel2::VT2Config config;
    ASSERT_EQ(cameras[0]->GetConfiguration(&config), Vantrel2::ErrorOk);
    EXPECT_EQ(config.numBuffers, 10u);
    EXPECT_EQ(config.grabMode, Vantrel2::GrabModeBufferFrames);
}

}  // namespace
