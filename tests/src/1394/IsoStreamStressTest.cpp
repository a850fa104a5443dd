/*
 * Runs the isochronous stream path through repeated whole lifecycles, once against the simulated
 * USB camera driver and once against the IEEE-1394 camera driver. Both tests hand their record to
 * RunCycles, where two threads queue the same four buffers: the grab thread through CaptureSink's
 * callback and a second thread in a loop. Each cycle checks that no request is left with the
 * driver, and each test compares the open handle count before and after all its cycles.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/Handle.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/usb/UsbCameraDriver.h"
#include "src/1394/IsoStream.h"
#include "tests/src/1394/Ieee1394TestWorld.h"
#include "tests/src/1394/StreamTestSupport.h"

namespace {

// Start, stream, re-queue from the grab thread and from another thread at once, and stop, over
// and over: the thread sanitizer build runs this for the stream path's races.
void RunCycles(CameraInfo* record, uint32_t pieces, uint32_t cycles, sim::SimDriver& driver) {
    constexpr uint32_t kBuffers = 4;
    const uint32_t bytes = 4096 * pieces;
    for (uint32_t cycle = 0; cycle < cycles; ++cycle) {
        IsoSettings settings = MakeSettings(2, bytes, bytes, kBuffers, 4096, pieces, 1024);
        ASSERT_EQ(IsoInit(record, &settings), HalOk) << cycle;
        CaptureSink sink(kBuffers, bytes, bytes);
        // Set before IsoStart because the sink reads these fields on the grab thread without a
        // lock.
        sink.RequeueFromCallback(record, pieces);
        ASSERT_EQ(IsoStart(record, &sink.array, &CaptureSink::OnComplete, &sink), HalOk);
        std::atomic<bool> stop{false};
        // The capture layer's stream thread gives buffers back too, whether queued or not.
        std::thread requeuer([&] {
            for (uint32_t i = 0; !stop.load(); ++i) {
                // The result is ignored: depending on timing, the call meets a queued buffer, a
                // free one or a stream already stopped.
                IsoRequeueBuffer(record, sink.Buffer(i % kBuffers));
                std::this_thread::yield();
            }
        });
        ASSERT_TRUE(StartIsoTransmission(record));
        EXPECT_TRUE(sink.WaitFor(8 * pieces)) << cycle;
        // Cycles 1, 4, 7 and 10 of 12 cancel first, so the stop also runs on an already cancelled
        // stream.
        if (cycle % 3 == 1) {
            EXPECT_EQ(HAL_StreamCancel(record), HalOk);
        }
        EXPECT_EQ(IsoStop(record), HalOk);
        // Counted while the requeuer is still running, so a re-queue that lands after the stop and
        // completes shows up as a difference.
        const size_t seen = sink.Count();
        stop.store(true);
        requeuer.join();
        EXPECT_EQ(sink.Count(), seen) << "a completion after the stop";
        EXPECT_EQ(IsoCleanup(record, settings), HalOk);
        EXPECT_EQ(driver.Outstanding(), 0u) << cycle;
    }
}

TEST(IsoStreamStress, UsbCameraCyclesOfStartStreamRequeueStop) {
    sim::IsolatedState state;
    sim::World world;
    auto driver = world.MakeDriver<sim::UsbCameraDriver>();
    const char* path = "\\\\?\\usb#vid_2d1f&pid_1000#stress#{cc881aae-9030-40c1-9cc3-2e515d68065e}";
    ASSERT_TRUE(world.AddDevicePath(path, driver));
    // One frame fills one buffer of RunCycles: 4096 * 2 pieces.
    driver->Device().Source().Configure({8192, 0, true});
    CameraInfo record;
    record.driverKind = HalKindUsbCamera;
    std::snprintf(record.devicePath, sizeof(record.devicePath), "%s", path);
    const size_t handles = platform::OpenHandleCount();
    RunCycles(&record, 2, 12, *driver);
    EXPECT_EQ(platform::OpenHandleCount(), handles);
}

class IsoStreamStress1394 : public Ieee1394WorldTest {};

TEST_F(IsoStreamStress1394, CameraDriverCyclesOfStartStreamRequeueStop) {
    world1394.BusOf(0)->Transmitter(2)->Source().Configure({4096, 0, true});
    CameraInfo record = DriverCameraRecord();
    const size_t handles = platform::OpenHandleCount();
    RunCycles(&record, 1, 12, *driverCamera.driver);
    EXPECT_EQ(platform::OpenHandleCount(), handles);
}

}  // namespace
