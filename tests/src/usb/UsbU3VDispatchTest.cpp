#include <gtest/gtest.h>

#include <vector>

#include "platform/DeviceFile.h"

#include "src/1394/IsoStream.h"
#include "src/shared/HalDevice.h"
#include "src/shared/ProcessAttach.h"
#include "src/usb/UsbEntry.h"
#include "src/usb/UsbEnumeration.h"
#include "tests/src/1394/StreamTestSupport.h"
#include "tests/src/u3v/U3VTestWorld.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr uint32_t kIidcSetup = 0x22212C;

// A camera that answers the USB3 Vision probe goes to the USB3 Vision stream; with USB3 Vision
// switched off in the process the same record takes the IIDC-style stream.
TEST(UsbU3VDispatch, ProbedCameraTakesTheUsb3VisionStreamUnlessSwitchedOff) {
    U3VTestWorld u3v;
    auto& camera = u3v.Add();
    CameraInfo* records[4] = {};
    uint32_t count = 4;
    ASSERT_EQ(HAL_UsbGetCameras(records, &count), HalOk);
    ASSERT_EQ(count, 1u);
    CameraInfo* record = records[0];
    EXPECT_EQ(record->isU3V, 1u);
    EXPECT_EQ(record->driverKind, HalKindUsbHost);

    IsoSettings settings = MakeSettings(7, 4096, 4096, 2, 0, 1, 0);
    HAL_UsbStreamInit(record, &settings);
    HAL_UsbStreamDeinit(record, settings);
    EXPECT_EQ(camera.driver->RequestCount(kIidcSetup), 0u);

    ASSERT_EQ(HAL_SetU3VEnabled(0), HalOk);
    EXPECT_EQ(HAL_UsbStreamInit(record, &settings), HalDriverFailure);
    EXPECT_EQ(camera.driver->RequestCount(kIidcSetup), 1u);
    EXPECT_EQ(HAL_UsbStreamDeinit(record, settings), HalOk);
    HAL_SetU3VEnabled(1);
    HAL_UsbFreeCamera(record);
}

// A running USB3 Vision stream is served by the USB3 Vision path through every entry point,
// whatever the process's USB3 Vision switch says meanwhile, and a cancel ends its pending
// requests and its grab thread as a stop would, leaving the state to the stop. The sanitizer
// builds watch for the stream state read as the other path's record.
TEST(UsbU3VDispatch, RunningStreamKeepsItsPathThroughCancelStopAndRequeue) {
    struct Case {
        const char* name;
        bool switchOffWhileRunning;
    } cases[] = {{"switch left on", false}, {"switch turned off mid-stream", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        U3VTestWorld u3v;
        auto& camera = u3v.Add();
        CameraInfo* record = camera.record.get();
        const size_t handlesBefore = platform::OpenHandleCount();
        IsoSettings settings = MakeSettings(7, 4096, 4096, 2, 0, 1, 0);
        ASSERT_EQ(HAL_UsbStreamInit(record, &settings), HalOk);
        CaptureSink sink(2, 4096, 4096);
        ASSERT_EQ(HAL_UsbStreamStart(record, &sink.array, &CaptureSink::OnComplete, &sink), HalOk);
        ASSERT_TRUE(camera.driver->Stream().WaitForPosted(6));
        camera.driver->Stream().SendFrame(std::vector<uint8_t>(4096, 0x5A), 7);
        ASSERT_TRUE(sink.WaitFor(1));
        if (c.switchOffWhileRunning) {
            ASSERT_EQ(HAL_SetU3VEnabled(0), HalOk);
        }
        // The delivered buffer goes back on the USB3 Vision path.
        const uint32_t delivered = sink.Completions()[0].buffer;
        EXPECT_EQ(HAL_UsbStreamQueueBuffer(record, sink.Buffer(delivered)), HalOk);
        EXPECT_TRUE(camera.driver->Stream().WaitForPosted(6));

        EXPECT_EQ(HAL_StreamCancel(record), HalOk);
        EXPECT_EQ(camera.driver->Outstanding(), 0u);
        EXPECT_NE(record->streamState, nullptr);
        // Once cancelled, no buffer is posted again.
        HAL_UsbStreamQueueBuffer(record, sink.Buffer(0));
        HAL_UsbStreamQueueBuffer(record, sink.Buffer(1));
        EXPECT_EQ(camera.driver->Outstanding(), 0u);
        EXPECT_EQ(HAL_StreamCancel(record), HalOk);

        EXPECT_EQ(HAL_UsbStreamStop(record), HalOk);
        EXPECT_EQ(camera.driver->Stream().StopRequests(), 1u);
        EXPECT_EQ(record->streamState, nullptr);
        EXPECT_EQ(record->streamHandle, nullptr);
        EXPECT_EQ(HAL_UsbStreamQueueBuffer(record, sink.Buffer(0)), HalFailed);
        EXPECT_EQ(HAL_UsbStreamDeinit(record, settings), HalOk);
        EXPECT_EQ(camera.driver->RequestCount(kIidcSetup), 0u);
        EXPECT_EQ(platform::OpenHandleCount(), handlesBefore);
        HAL_SetU3VEnabled(1);
    }
}

// A second set-up without a stop lets the first one's stream handle go, running or not.
TEST(UsbU3VDispatch, SecondSetupReleasesTheFirstStreamHandle) {
    U3VTestWorld u3v;
    auto& camera = u3v.Add();
    CameraInfo* record = camera.record.get();
    IsoSettings settings = MakeSettings(7, 4096, 4096, 2, 0, 1, 0);
    const size_t opened = camera.driver->OpenHandles();
    ASSERT_EQ(HAL_UsbStreamInit(record, &settings), HalOk);
    ASSERT_EQ(HAL_UsbStreamInit(record, &settings), HalOk);
    EXPECT_EQ(camera.driver->OpenHandles(), opened + 1);

    CaptureSink sink(2, 4096, 4096);
    ASSERT_EQ(HAL_UsbStreamStart(record, &sink.array, &CaptureSink::OnComplete, &sink), HalOk);
    ASSERT_TRUE(camera.driver->Stream().WaitForPosted(6));
    ASSERT_EQ(HAL_UsbStreamInit(record, &settings), HalOk);
    EXPECT_EQ(record->streamState, nullptr);
    EXPECT_EQ(camera.driver->Outstanding(), 0u);
    EXPECT_EQ(camera.driver->OpenHandles(), opened + 1);
    EXPECT_EQ(HAL_UsbStreamStop(record), HalOk);
    EXPECT_EQ(camera.driver->OpenHandles(), opened);

    // With USB3 Vision switched off between two set-ups, the first one's handle still goes.
    ASSERT_EQ(HAL_UsbStreamInit(record, &settings), HalOk);
    ASSERT_EQ(HAL_SetU3VEnabled(0), HalOk);
    EXPECT_EQ(HAL_UsbStreamInit(record, &settings), HalDriverFailure);  // no IIDC stream here
    EXPECT_EQ(HAL_UsbStreamDeinit(record, settings), HalOk);
    EXPECT_EQ(camera.driver->OpenHandles(), opened);
    EXPECT_EQ(record->streamDescriptor, nullptr);
    HAL_SetU3VEnabled(1);
}

}  // namespace
