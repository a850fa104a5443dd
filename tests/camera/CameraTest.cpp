// The public camera class as an application sees it: only the public API, on a simulated
// machine.
#include <vantrel2/BusManager.h>
#include <vantrel2/Camera.h>
#include <vantrel2/Error.h>
#include <vantrel2/Image.h>
#include <vantrel2/Utilities.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/1394/Ieee1394Driver.h"
#include "sim/CameraMachine.h"
#include "sim/IsolatedState.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/iidc/IidcRegisters.h"
#include "tests/support/ThreadCount.h"
#include "tests/support/WaitUntil.h"

namespace {

using testsupport::ThreadCount;
using testsupport::WaitUntil;
using Vantrel2::Camera;
using Vantrel2::Error;
using Vantrel2::HVNGuid;

// Returned as a std::string so that EXPECT_EQ compares characters, not pointers.
std::string Text(const Error& error) {
    return error.GetDescription();
}

class CameraTest : public ::testing::Test {
  protected:
    // Reads the register straight from the simulated camera, past the Camera class, so a test can
    // check what really reached the device. The offset is relative to the camera's command
    // registers and CsrAddress makes the full address of it. Camera 0 must already be in the
    // machine, since the model is used without a null check.
    uint32_t Stored(uint32_t offset) {
        // The result of Read is not looked at. If Read left the value alone, this pattern would
        // show up in the comparison instead of a believable zero.
        uint32_t value = 0xDEADBEEF;
        const std::shared_ptr<sim::IidcCamera> model = machine.CameraAt(0);
        model->Registers().Read(model->CsrAddress(offset), &value);
        return value;
    }

    // Declared before the machine, so it is set up first and torn down last.
    sim::IsolatedState state;
    sim::CameraMachine machine;
};

TEST_F(CameraTest, WithoutCamerasConnectFailsWithTheDriverChecksNotFound) {
    Camera camera;
    EXPECT_FALSE(camera.IsConnected());
    // Never connected: nothing to take down.
    EXPECT_EQ(camera.Disconnect(), Vantrel2::ErrorOk);

    // A null GUID asks for no particular camera; on a machine without cameras that still ends in
    // "not found", not in a success with nothing connected.
    const Error error = camera.Connect(nullptr);
    EXPECT_EQ(error, Vantrel2::ErrorNotFound);
    EXPECT_EQ(Text(error), "Camera not found with specified guid.");
    EXPECT_FALSE(camera.IsConnected());
    // A failed Connect leaves the object as if never connected, so Disconnect again has nothing to
    // do and succeeds.
    EXPECT_EQ(camera.Disconnect(), Vantrel2::ErrorOk);
}

TEST_F(CameraTest, ARefusedDriverGivesTheChecksOwnErrorAndConnectsNothing) {
    machine.AddIeee1394Camera(sim::MakePresetCamera(sim::IidcPreset::kPimlet2));
    // The static cast does no run-time check: driver 0 has to be the IEEE-1394 driver, and it is
    // only there once the camera has been added.
    std::static_pointer_cast<sim::CameraDriver1394>(machine.DriverAt(0))
        ->Handshake()
        .SetMode(sim::HandshakeMode::WrongAnswer);
    Vantrel2::BusManager busManager;
    HVNGuid guid;
    // Listing the camera works even though the driver gives the wrong answer, which is how the
    // test gets a real GUID to ask with.
    ASSERT_EQ(busManager.GetCameraFromIndex(0, &guid), Vantrel2::ErrorOk);
    // Calling the check directly gives the reference error whose type and text Connect has to
    // repeat below.
    const Error check = Vantrel2::Utilities::CheckDriver(&guid);
    ASSERT_EQ(check, Vantrel2::ErrorIncompatibleDriver);

    Camera camera;
    // Both ways of asking must fail alike. The cast gives the two list elements one type, without
    // which the loop's list could not be deduced. The same Camera is used twice, so the second
    // round also shows that a refused Connect does not spoil the object.
    for (HVNGuid* asked : {static_cast<HVNGuid*>(nullptr), &guid}) {
        const Error error = camera.Connect(asked);
        EXPECT_EQ(error, Vantrel2::ErrorIncompatibleDriver);
        EXPECT_EQ(Text(error), Text(check));
        // Not wrapped: the check's error has no cause, and neither has Connect's.
        EXPECT_EQ(error.GetCause().GetType(), Vantrel2::ErrorUninitialized);
        EXPECT_FALSE(camera.IsConnected());
    }
}

TEST_F(CameraTest, RegisterNamesNeedNoCamera) {
    EXPECT_STREQ(Camera::GetRegisterString(0x614), "ISO_EN");
    EXPECT_STREQ(Camera::GetRegisterString(0x608), "CUR_V_FORMAT");
    // 0x615 is one byte past ISO_EN and not a multiple of four, while 0x1FFC is aligned but has no
    // name; the two misses have different texts.
    EXPECT_STREQ(Camera::GetRegisterString(0x615), "Invalid");
    EXPECT_STREQ(Camera::GetRegisterString(0x1FFC), "Unknown");
    // This compares pointers, not characters: repeated calls must return the same storage.
    EXPECT_EQ(Camera::GetRegisterString(0x614), Camera::GetRegisterString(0x614));
}

// One connected IEEE-1394 camera.
class ConnectedCameraTest : public CameraTest {
  protected:
    // The machine has a single camera, so a null GUID is enough to connect to it. A failed ASSERT
    // here keeps the test body from running, so tests can rely on a connected camera.
    void SetUp() override {
        model = machine.AddIeee1394Camera(sim::MakePresetCamera(sim::IidcPreset::kPimlet2));
        ASSERT_EQ(camera.Connect(nullptr), Vantrel2::ErrorOk);
        ASSERT_TRUE(camera.IsConnected());
    }

    // The simulated side of the same device, used to compare what the API reports with what the
    // camera holds.
    std::shared_ptr<sim::IidcCamera> model;
    // A member of the derived fixture, so it is destroyed before the machine it is connected to.
    Camera camera;
};

// Each row calls one slot and checks an effect only its own target has.
TEST_F(ConnectedCameraTest, EverySlotReachesItsTarget) {
    // The slot text only labels failures; the function does the checking.
    struct Row {
        const char* slot;
        std::function<void(Camera&)> check;
    };
    const std::vector<Row> rows = {
        {"GetCameraInfo",
         [&](Camera& c) {
             Vantrel2::CameraInfo info;
             ASSERT_EQ(c.GetCameraInfo(&info), Vantrel2::ErrorOk);
             EXPECT_STREQ(info.modelName, model->Identity().modelName.c_str());
             EXPECT_EQ(info.interfaceType, Vantrel2::InterfaceIeee1394);
         }},
        {"ReadRegister",
         [&](Camera& c) {
             unsigned int value = 0;
             ASSERT_EQ(c.ReadRegister(sim::kCurVFormat, &value), Vantrel2::ErrorOk);
             EXPECT_EQ(value, Stored(sim::kCurVFormat));
         }},
        {"ReadRegisterBlock",
         [&](Camera& c) {
             // The block calls take a full address in two parts, where ReadRegister takes an
             // offset: the bits from 32 up go into the unsigned short and the low 32 bits into the
             // unsigned int.
             const uint64_t address = model->CsrAddress(sim::kCurVMode);
             unsigned int values[2] = {};
             ASSERT_EQ(c.ReadRegisterBlock(static_cast<unsigned short>(address >> 32),
                                           static_cast<unsigned int>(address), values, 2),
                       Vantrel2::ErrorOk);
             EXPECT_EQ(values[0], Stored(sim::kCurVMode));
             // Two registers are read from one start address, so the second value has to be the
             // register right after kCurVMode.
             EXPECT_EQ(values[1], Stored(sim::kCurVFormat));
         }},
        {"WriteRegister and WriteRegisterBlock",
         [&](Camera& c) {
             // Flipping the lowest bit makes sure the first write changes something. The block
             // write then puts the old value back, so each write has a visible effect of its own
             // and the register ends as it began.
             const unsigned int before = Stored(sim::kBrightness);
             ASSERT_EQ(c.WriteRegister(sim::kBrightness, before ^ 0x1), Vantrel2::ErrorOk);
             EXPECT_EQ(Stored(sim::kBrightness), before ^ 0x1);
             const uint64_t address = model->CsrAddress(sim::kBrightness);
             const unsigned int value = before;
             ASSERT_EQ(c.WriteRegisterBlock(static_cast<unsigned short>(address >> 32),
                                            static_cast<unsigned int>(address), &value, 1),
                       Vantrel2::ErrorOk);
             EXPECT_EQ(Stored(sim::kBrightness), before);
         }},
        {"Set/GetTriggerMode",
         [&](Camera& c) {
             Vantrel2::TriggerModeInfo info{};
             ASSERT_EQ(c.GetTriggerModeInfo(&info), Vantrel2::ErrorOk);
             ASSERT_TRUE(info.present);
             Vantrel2::TriggerMode mode{};
             ASSERT_EQ(c.GetTriggerMode(&mode), Vantrel2::ErrorOk);
             // Toggled from the value just read, so a SetTriggerMode that did nothing would fail
             // the checks below whatever the starting state was.
             mode.onOff = !mode.onOff;
             ASSERT_EQ(c.SetTriggerMode(&mode), Vantrel2::ErrorOk);
             Vantrel2::TriggerMode read{};
             ASSERT_EQ(c.GetTriggerMode(&read), Vantrel2::ErrorOk);
             EXPECT_EQ(read.onOff, mode.onOff);
             // The on/off flag is bit 25 counted from the lowest, mask 0x02000000. Reading it from
             // the model shows that the setting reached the camera and was not just remembered by
             // the object.
             EXPECT_EQ((Stored(sim::kTriggerMode) >> 25) & 1, mode.onOff ? 1u : 0u);
         }},
        {"Get/SetEmbeddedImageInfo",
         [&](Camera& c) {
             Vantrel2::EmbeddedImageInfo info{};
             ASSERT_EQ(c.GetEmbeddedImageInfo(&info), Vantrel2::ErrorOk);
             ASSERT_TRUE(info.item[0].available);
             info.item[0].onOff = true;
             ASSERT_EQ(c.SetEmbeddedImageInfo(&info), Vantrel2::ErrorOk);
             // Item k is bit k of the register.
             EXPECT_NE(Stored(sim::kFrameInfo) & 0x1, 0u);
         }},
        {"Set/GetVideoModeAndFrameRate",
         [&](Camera& c) {
             bool supported = false;
             ASSERT_EQ(c.GetVideoModeAndFrameRateInfo(Vantrel2::VideoMode640x480Mono8,
                                                      Vantrel2::FrameRate15, &supported),
                       Vantrel2::ErrorOk);
             ASSERT_TRUE(supported);
             ASSERT_EQ(
                 c.SetVideoModeAndFrameRate(Vantrel2::VideoMode640x480Mono8, Vantrel2::FrameRate15),
                 Vantrel2::ErrorOk);
             // Both start with values other than the expected ones, so a getter that wrote nothing
             // would be caught.
             Vantrel2::VideoMode mode = Vantrel2::VideoModeFormat7;
             Vantrel2::FrameRate rate = Vantrel2::FrameRateFormat7;
             ASSERT_EQ(c.GetVideoModeAndFrameRate(&mode, &rate), Vantrel2::ErrorOk);
             EXPECT_EQ(mode, Vantrel2::VideoMode640x480Mono8);
             EXPECT_EQ(rate, Vantrel2::FrameRate15);
         }},
        {"SetFormat7Configuration by percentage and by packet size",
         [&](Camera& c) {
             Vantrel2::Format7Info info;
             bool supported = false;
             ASSERT_EQ(c.GetFormat7Info(&info, &supported), Vantrel2::ErrorOk);
             ASSERT_TRUE(supported);
             Vantrel2::Format7ImageSettings settings;
             settings.mode = Vantrel2::Mode0;
             settings.width = info.maxWidth;
             settings.height = info.maxHeight;
             settings.pixelFormat = Vantrel2::Mono8;
             bool valid = false;
             Vantrel2::Format7PacketInfo packets{};
             // Validation has to come first: it supplies the packet sizes that the two
             // configurations below are measured against.
             ASSERT_EQ(c.ValidateFormat7Settings(&settings, &valid, &packets), Vantrel2::ErrorOk);
             ASSERT_TRUE(valid);
             ASSERT_GT(packets.unitBytesPerPacket, 0u);

             // The float argument picks the percentage overload; 100 percent must come out as the
             // largest packet size that validation reported.
             ASSERT_EQ(c.SetFormat7Configuration(&settings, 100.0f), Vantrel2::ErrorOk);
             Vantrel2::Format7ImageSettings read;
             unsigned int packetSize = 0;
             float percentage = 0.0f;
             ASSERT_EQ(c.GetFormat7Configuration(&read, &packetSize, &percentage),
                       Vantrel2::ErrorOk);
             EXPECT_EQ(packetSize, packets.maxBytesPerPacket);
             EXPECT_EQ(read.width, info.maxWidth);

             // The unsigned overload: a packet size, not a percentage.
             const unsigned int small = packets.unitBytesPerPacket;
             ASSERT_EQ(c.SetFormat7Configuration(&settings, small), Vantrel2::ErrorOk);
             ASSERT_EQ(c.GetFormat7Configuration(&read, &packetSize, &percentage),
                       Vantrel2::ErrorOk);
             EXPECT_EQ(packetSize, small);
             // One unit is less than the largest packet, so the reported share has to drop below
             // the full 100 percent.
             EXPECT_LT(percentage, 100.0f);
         }},
        {"Get/SetConfiguration",
         [&](Camera& c) {
             Vantrel2::VT2Config config;
             // The whole configuration is read first so that only numBuffers differs when it is
             // written back.
             ASSERT_EQ(c.GetConfiguration(&config), Vantrel2::ErrorOk);
             config.numBuffers = 7;
             ASSERT_EQ(c.SetConfiguration(&config), Vantrel2::ErrorOk);
             Vantrel2::VT2Config read;
             ASSERT_EQ(c.GetConfiguration(&read), Vantrel2::ErrorOk);
             EXPECT_EQ(read.numBuffers, 7u);
         }},
        {"GetStats and ResetStats",
         [&](Camera& c) {
             Vantrel2::CameraStats stats{};
             ASSERT_EQ(c.GetStats(&stats), Vantrel2::ErrorOk);
             EXPECT_TRUE(stats.cameraPowerOn);
             EXPECT_EQ(stats.voltageCount, 3u);
             // The count has to start above zero, or the reset below would have nothing to show.
             EXPECT_EQ(stats.transmitFailureCount, 3u);
             ASSERT_EQ(c.ResetStats(), Vantrel2::ErrorOk);
             ASSERT_EQ(c.GetStats(&stats), Vantrel2::ErrorOk);
             EXPECT_EQ(stats.transmitFailureCount, 0u);
         }},
        {"GetMemoryChannelInfo",
         [&](Camera& c) {
             // The expected value is masked to four bits and so at most 15; an output left at 99
             // cannot pass.
             unsigned int channels = 99;
             ASSERT_EQ(c.GetMemoryChannelInfo(&channels), Vantrel2::ErrorOk);
             EXPECT_EQ(channels, Stored(sim::kBasicFuncInq) & 0xF);
         }},
        {"Set/GetGPIOPinDirection",
         [&](Camera& c) {
             // Direction 1 is set because the variable read into starts at 0, so an untouched
             // output fails.
             ASSERT_EQ(c.SetGPIOPinDirection(1, 1), Vantrel2::ErrorOk);
             unsigned int direction = 0;
             ASSERT_EQ(c.GetGPIOPinDirection(1, &direction), Vantrel2::ErrorOk);
             EXPECT_EQ(direction, 1u);
         }},
        {"GetCycleTime",
         [&](Camera& c) {
             Vantrel2::TimeStamp stamp{};
             // The clock value has no fixed expectation, so only the result of the call is
             // checked.
             EXPECT_EQ(c.GetCycleTime(&stamp), Vantrel2::ErrorOk);
         }},
        {"GetProperty",
         [&](Camera& c) {
             Vantrel2::Property property;
             // The type is an input: it says which property the call is about and must be set
             // before it.
             property.type = Vantrel2::PropertyTypeShutter;
             ASSERT_EQ(c.GetProperty(&property), Vantrel2::ErrorOk);
             Vantrel2::PropertyInfo info;
             info.type = Vantrel2::PropertyTypeShutter;
             ASSERT_EQ(c.GetPropertyInfo(&info), Vantrel2::ErrorOk);
             EXPECT_TRUE(info.present);
         }},
        {"RegisterEvent",
         [&](Camera& c) {
             // IEEE-1394 cameras have no event channel: the event list's own refusal.
             Vantrel2::EventOptions options{};
             const Error error = c.RegisterEvent(&options);
             EXPECT_NE(error, Vantrel2::ErrorOk);
             // Any other text shows that the call got past the check for a missing camera object
             // and was refused further in.
             EXPECT_NE(Text(error), "Camera object is not allocated.");
         }},
    };
    for (const Row& row : rows) {
        // An ASSERT inside a row only leaves that row's function, so later rows still run, on the
        // same camera and with whatever settings earlier rows left. The trace names the row in a
        // failure.
        SCOPED_TRACE(row.slot);
        row.check(camera);
    }
}

TEST_F(ConnectedCameraTest, ImagesStreamIntoStreamBuffersAndStopCaptureEndsTheStream) {
    ASSERT_EQ(
        camera.SetVideoModeAndFrameRate(Vantrel2::VideoMode640x480Mono8, Vantrel2::FrameRate60),
        Vantrel2::ErrorOk);
    ASSERT_EQ(camera.StartCapture(), Vantrel2::ErrorOk);
    EXPECT_NE(Stored(sim::kIsoEn), 0u);
    {
        // One image is reused for all three frames, and the block destroys it before StopCapture,
        // so no image is alive when the stream ends.
        Vantrel2::Image image;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(camera.RetrieveBuffer(&image), Vantrel2::ErrorOk);
            EXPECT_EQ(image.GetCols(), 640u);
            EXPECT_EQ(image.GetRows(), 480u);
        }
    }
    // Stopping clears the camera's streaming register but keeps the connection; Disconnect is a
    // separate step.
    ASSERT_EQ(camera.StopCapture(), Vantrel2::ErrorOk);
    EXPECT_EQ(Stored(sim::kIsoEn), 0u);
    EXPECT_TRUE(camera.IsConnected());
    ASSERT_EQ(camera.Disconnect(), Vantrel2::ErrorOk);
    EXPECT_FALSE(camera.IsConnected());
}

TEST_F(CameraTest, DestroyingAStreamingCameraStopsItAndLeavesNoThread) {
    machine.AddIeee1394Camera(sim::MakePresetCamera(sim::IidcPreset::kPimlet2));
    // A sanitizer's runtime starts a helper thread of its own with the process's first thread.
    std::thread([] {}).join();
    // Counted only after the throwaway thread above has run, so a helper thread it brought along
    // is part of the baseline.
    const size_t threadsBefore = ThreadCount();
    {
        // Held by pointer so that the camera can be destroyed at a chosen point, with neither
        // StopCapture nor Disconnect called first.
        auto camera = std::make_unique<Camera>();
        ASSERT_EQ(camera->Connect(nullptr), Vantrel2::ErrorOk);
        ASSERT_EQ(camera->StartCapture(), Vantrel2::ErrorOk);
        {
            Vantrel2::Image image;
            ASSERT_EQ(camera->RetrieveBuffer(&image), Vantrel2::ErrorOk);
        }
        // Proves that streaming was on, so the zero read after the destruction is the destructor's
        // work.
        ASSERT_NE(Stored(sim::kIsoEn), 0u);
        camera.reset();
    }
    // Still readable with the camera object gone, because the value comes from the machine's
    // model.
    EXPECT_EQ(Stored(sim::kIsoEn), 0u);
    // Polled instead of read once, as the count may take a moment to fall; fewer threads than
    // before also pass.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));
}

}  // namespace
