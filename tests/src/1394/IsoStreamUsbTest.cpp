/*
 * Drives the isochronous stream functions against a simulated USB camera and checks buffer order,
 * piece reports, recovery, removal, refusal and double queueing. A test that streams calls
 * IsoInit, IsoStart with a CaptureSink and StartIsoTransmission, then IsoStop and IsoCleanup.
 * Completions reach the sink on the grab thread, and the test thread waits for a count before it
 * inspects them. The simulated driver's outstanding requests and the handle count taken in SetUp
 * show whether stopping and cleaning up released everything.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "platform/Handle.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/stream/FramePattern.h"
#include "sim/usb/UsbCameraDriver.h"
#include "src/1394/IsoStream.h"
#include "tests/src/1394/StreamTestSupport.h"
#include "tests/support/WaitUntil.h"

namespace {

const char* const kCameraPath =
    "\\\\?\\usb#vid_2d1f&pid_3800#cam1#{cc881aae-9030-40c1-9cc3-2e515d68065e}";

// Members are destroyed in reverse order of declaration, so the driver reference goes before the
// world, and the isolated state goes last. handlesBefore is read once the driver and its path
// exist, so handles opened for those do not count as a difference later.
class UsbStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driver = world.MakeDriver<sim::UsbCameraDriver>();
        ASSERT_TRUE(world.AddDevicePath(kCameraPath, driver));
        record.driverKind = HalKindUsbCamera;
        std::snprintf(record.devicePath, sizeof(record.devicePath), "%s", kCameraPath);
        handlesBefore = platform::OpenHandleCount();
    }

    sim::FrameSource& Source() { return driver->Device().Source(); }
    sim::IsoTransmitter& Transmitter() { return driver->Device().Transmitter(); }

    sim::IsolatedState state;
    sim::World world;
    std::shared_ptr<sim::UsbCameraDriver> driver;
    CameraInfo record;
    size_t handlesBefore = 0;
};

// Every byte of a buffer that received frame `frame` whole.
void ExpectFrame(const std::vector<uint8_t>& memory, uint32_t frame, uint32_t bytes) {
    EXPECT_EQ(sim::FirstPatternMismatch(memory.data(), frame, 0, bytes), bytes)
        << "frame " << frame;
}

TEST_F(UsbStreamTest, BuffersReceiveFramesInQueueOrderAndRequeueingKeepsTheStreamGoing) {
    constexpr uint32_t kBytes = 4096;
    constexpr uint32_t kBuffers = 3;
    constexpr size_t kFrames = 12;
    Source().Configure({kBytes, 0, true});
    IsoSettings settings = MakeSettings(6, kBytes, kBytes, kBuffers, 0, 1, 0);
    ASSERT_EQ(IsoInit(&record, &settings), HalOk);
    EXPECT_NE(settings.halStream, 0u);
    EXPECT_EQ(Transmitter().Channel(), record.isoChannel);

    CaptureSink sink(kBuffers, kBytes, kBytes);
    // With 12 frames and 3 buffers the limit below is 10. The sink re-queues only while fewer than
    // 10 completions were seen, so 9 re-queues plus the 3 buffers from IsoStart make exactly 12
    // transfers.
    sink.RequeueFromCallback(&record, 1);
    // The last round of buffers stays with the sink, holding the last frames.
    sink.RequeueLimit(kFrames - kBuffers + 1);
    ASSERT_EQ(IsoStart(&record, &sink.array, &CaptureSink::OnComplete, &sink), HalOk);
    ASSERT_TRUE(StartIsoTransmission(&record));
    ASSERT_TRUE(sink.WaitFor(kFrames));
    ASSERT_EQ(IsoStop(&record), HalOk);

    const auto completions = sink.Completions();
    ASSERT_EQ(completions.size(), kFrames);
    // Buffers rotate 0, 1, 2, 0 and so on. Frame numbers, the top byte of each first word, are
    // compared with that of the first completion, so the stream may begin later than frame 0 but
    // may not skip one.
    for (size_t i = 0; i < kFrames; ++i) {
        const auto& completion = completions[i];
        EXPECT_EQ(completion.buffer, i % kBuffers) << i;
        EXPECT_EQ(completion.piece, 0u);
        EXPECT_EQ(completion.status, HalOk);
        EXPECT_EQ(completion.receivedSize, kBytes);
        EXPECT_NE(completion.timeStamp, 0u);
        // Frames arrive back to back: each buffer's first word names its frame.
        EXPECT_EQ(completion.firstWord >> 24, (completions[0].firstWord >> 24) + i) << i;
    }
    // Entries 9, 10 and 11 are the last completions of buffers 0, 1 and 2. Their memory can be
    // compared in full because nothing was queued over it afterwards.
    for (uint32_t i = 0; i < kBuffers; ++i) {
        // The last frame each buffer received.
        const uint32_t frame = completions[kFrames - kBuffers + i].firstWord >> 24;
        ExpectFrame(sink.Memory(completions[kFrames - kBuffers + i].buffer), frame, kBytes);
        EXPECT_EQ(sink.Buffer(i)->halState, nullptr);
    }
    // Stopped: no request left with the driver, no more completions.
    EXPECT_EQ(driver->Outstanding(), 0u);
    EXPECT_EQ(record.streamState, nullptr);
    const size_t seen = sink.Count();
    // With the stream state gone, a re-queue must fail without calling back.
    EXPECT_EQ(IsoRequeueBuffer(&record, sink.Buffer(0)), HalFailed);
    EXPECT_EQ(sink.Count(), seen);
    ASSERT_EQ(IsoCleanup(&record, settings), HalOk);
    EXPECT_EQ(record.streamDescriptor, nullptr);
    EXPECT_EQ(platform::OpenHandleCount(), handlesBefore);
}

TEST_F(UsbStreamTest, ShortMiddleTransferRestartsOnceAndReportsTheRestIncomplete) {
    // One frame is 3 * 1024 = 3072 bytes, received as three transfers. The injected fault cuts
    // transfer 1, the middle one counted from 0, to 100 bytes.
    constexpr uint32_t kPiece = 1024;
    constexpr uint32_t kBytes = 3 * kPiece;
    // Slow frames, so no frame reaches the cut buffer before the restart cancels its tail.
    Source().Configure({kBytes, 20000, true});
    sim::FrameFault fault;
    fault.kind = sim::FrameFault::Kind::ShortTransfer;
    fault.transfer = 1;
    fault.bytes = 100;
    Source().InjectFault(fault);
    IsoSettings settings = MakeSettings(6, kBytes, kBytes, 2, kPiece, 3, 0);
    ASSERT_EQ(IsoInit(&record, &settings), HalOk);
    CaptureSink sink(2, kBytes, kBytes);
    ASSERT_EQ(IsoStart(&record, &sink.array, &CaptureSink::OnComplete, &sink), HalOk);
    ASSERT_TRUE(StartIsoTransmission(&record));
    // The sink does not re-queue here, so 2 buffers of 3 pieces give six completions.
    ASSERT_TRUE(sink.WaitFor(6));
    ASSERT_EQ(IsoStop(&record), HalOk);

    const auto completions = sink.Completions();
    const uint32_t expected[6][3] = {
        // buffer, piece, status
        {0, 0, HalOk},
        {0, 1, HalIncompleteImage},
        {0, 2, HalIncompleteImage},
        {1, 0, HalOk},
        {1, 1, HalOk},
        {1, 2, HalOk},
    };
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(completions[i].buffer, expected[i][0]) << i;
        EXPECT_EQ(completions[i].piece, expected[i][1]) << i;
        EXPECT_EQ(completions[i].status, expected[i][2]) << i;
    }
    // receivedSize adds up over the pieces of a buffer: the last piece reports 3072, not 1024.
    EXPECT_EQ(completions[5].receivedSize, kBytes);
    ExpectFrame(sink.Memory(1), completions[5].firstWord >> 24, kBytes);
    // One off/on cycle besides the start and the stop.
    EXPECT_EQ(Transmitter().EnableCount(), 2u);
    EXPECT_EQ(Transmitter().DisableCount(), 2u);
    EXPECT_EQ(driver->Outstanding(), 0u);
    ASSERT_EQ(IsoCleanup(&record, settings), HalOk);
}

TEST_F(UsbStreamTest, RemovalEndsTheStreamAndStopStillReleasesEverything) {
    constexpr uint32_t kBytes = 2048;
    Source().Configure({kBytes, 2000, true});
    IsoSettings settings = MakeSettings(6, kBytes, kBytes, 2, 0, 1, 0);
    ASSERT_EQ(IsoInit(&record, &settings), HalOk);
    CaptureSink sink(2, kBytes, kBytes);
    sink.RequeueFromCallback(&record, 1);
    ASSERT_EQ(IsoStart(&record, &sink.array, &CaptureSink::OnComplete, &sink), HalOk);
    ASSERT_TRUE(StartIsoTransmission(&record));
    // A third completion with only two buffers proves that at least one was re-queued before the
    // device goes away.
    ASSERT_TRUE(sink.WaitFor(3));

    world.RemovePath(kCameraPath);
    driver->Unplug();
    // The grab thread ends on its own: the running flag goes down.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return IsoRequeueBuffer(&record, sink.Buffer(0)) == HalFailed; }));
    // The ended thread does not free the stream state; IsoStop must still be called for that, even
    // after a removal.
    ASSERT_NE(record.streamState, nullptr);
    const size_t seen = sink.Count();

    // The device no longer opens, yet the stop cancels through the stream handle and releases.
    EXPECT_EQ(IsoStop(&record), HalInvalidHandle);
    EXPECT_EQ(record.streamState, nullptr);
    EXPECT_EQ(sink.Count(), seen);
    EXPECT_EQ(IsoCleanup(&record, settings), HalOk);
    EXPECT_EQ(driver->Outstanding(), 0u);
    EXPECT_EQ(platform::OpenHandleCount(), handlesBefore);
}

TEST_F(UsbStreamTest, RefusedSetupAnswersOneAndLeavesNothingBehind) {
    driver->Streams().Bus().SetRefuseAll(true);
    IsoSettings settings = MakeSettings(6, 1024, 1024, 2, 0, 1, 0);
    EXPECT_EQ(IsoInit(&record, &settings), HalFailed);
    EXPECT_EQ(driver->Outstanding(), 0u);
    // Cleanup may also follow a failed IsoInit and answers HalOk.
    EXPECT_EQ(IsoCleanup(&record, settings), HalOk);
    EXPECT_EQ(platform::OpenHandleCount(), handlesBefore);
}

TEST_F(UsbStreamTest, BufferAlreadyQueuedIsNotIssuedTwice) {
    IsoSettings settings = MakeSettings(6, 1024, 1024, 2, 0, 1, 0);
    ASSERT_EQ(IsoInit(&record, &settings), HalOk);
    CaptureSink sink(2, 1024, 1024);
    ASSERT_EQ(IsoStart(&record, &sink.array, &CaptureSink::OnComplete, &sink), HalOk);
    // IsoStart has already queued both buffers, and no frame arrives because transmission is never
    // started, so buffer 1 is still queued. Its re-queue answers HalOk but must not send another
    // data request.
    const size_t data = driver->RequestCount(sim::kIoctlStreamUsbData);
    EXPECT_EQ(IsoRequeueBuffer(&record, sink.Buffer(1)), HalOk);
    EXPECT_EQ(driver->RequestCount(sim::kIoctlStreamUsbData), data);
    // A buffer outside the array given to IsoStart is rejected rather than queued.
    HALBuffer stranger;
    EXPECT_EQ(IsoRequeueBuffer(&record, &stranger), HalInvalidArgument);
    // Cancel, then stop: no completion with data, nothing left with the driver.
    EXPECT_EQ(HAL_StreamCancel(&record), HalOk);
    EXPECT_EQ(IsoStop(&record), HalOk);
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(driver->Outstanding(), 0u);
    EXPECT_EQ(IsoCleanup(&record, settings), HalOk);
}

}  // namespace
