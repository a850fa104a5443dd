/*
 * Tests the isochronous streaming engine against simulated buses, first the 168-byte setup request
 * it builds and then whole capture runs. A run goes through stream init, stream start with a
 * buffer array and callback, camera transmission, a wait for completions, stop and deinit. Buffers
 * are queued before the camera sends, because several checks depend on catching the very first
 * frame. The stream tests compare handle counts, outstanding requests or channels in use with
 * their idle values, so a run that leaves something behind fails even when its images were right.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/ByteOrder.h"
#include "platform/DeviceFile.h"
#include "platform/Handle.h"
#include "sim/stream/FramePattern.h"
#include "sim/virtual1394/Ieee1394VirtualDriver.h"
#include "src/1394/IsoStream.h"
#include "src/shared/HalDevice.h"
#include "tests/src/1394/Ieee1394TestWorld.h"
#include "tests/src/1394/StreamTestSupport.h"

namespace {

// One row of the setup table: the first three fields are input to the request, the last three are
// what the finished bytes must hold at the offsets noted beside them.
struct SetupCase {
    uint32_t kind;
    uint32_t speed;
    uint32_t pieces;
    uint32_t transferLength;  // @100
    uint32_t packetWord;      // @112
    uint16_t node;            // @132
};

// Shows which setup fields depend on the record kind and which stay the same. The transfer length
// is the whole buffer (8192) for one piece and the piece size (2048) for four, except that the USB
// rows at speed 7 and the USB host rows expect the image size of 8000. The packet word is filled
// for the IEEE-1394 kinds and zero for the USB kinds.
TEST(IsoSetupRequest, FieldsFollowTheRecordKind) {
    // buffer 8192, image 8000, 4 buffers, piece 2048, packet 1024; node 0xFFC5, allocation on
    const SetupCase cases[] = {
        {HalKind1394Camera, 2, 1, 8192, 1024, 0},  {HalKind1394Bus, 2, 4, 2048, 1024, 0},
        {HalKindVirtual1394, 3, 1, 8192, 1024, 0}, {HalKindUsbCamera, 6, 1, 8192, 0, 0},
        {HalKindUsbCamera, 7, 1, 8000, 0, 0},      {HalKindUsbCamera, 6, 4, 2048, 0, 0},
        {HalKindUsbHost, 7, 1, 8000, 0, 5},        {HalKindUsbHost, 7, 4, 8000, 0, 5},
    };
    for (const SetupCase& c : cases) {
        CameraInfo record;
        record.driverKind = c.kind;
        // The upper ten bits of an IEEE-1394 node id are the bus number and the lower six the
        // node, so 0xFFC5 is node 5. The USB host rows expect that 5 in the request, the other
        // kinds 0.
        record.nodeId = 0xFFC5;
        IsoSettings settings = MakeSettings(c.speed, 8192, 8000, 4, 2048, c.pieces, 1024);
        settings.driverWord0 = 7;
        uint8_t setup[168];
        ASSERT_EQ(PrepareIsoSettings(&record, &settings, setup), HalOk) << c.kind;
        EXPECT_EQ(platform::LoadHost<uint32_t>(setup + 0), 0xFFFFFFFFu);
        EXPECT_EQ(platform::LoadHost<uint32_t>(setup + 20), SpeedToSpeedFlag(c.speed));
        EXPECT_EQ(platform::LoadHost<uint32_t>(setup + 36), SpeedToSpeedFlag(c.speed));
        // The sum of these three words is checked, not how the 3 is divided among them.
        EXPECT_EQ(platform::LoadHost<uint32_t>(setup + 60) +
                      platform::LoadHost<uint32_t>(setup + 76) +
                      platform::LoadHost<uint32_t>(setup + 80),
                  3u);
        EXPECT_EQ(platform::LoadHost<uint32_t>(setup + 68), 7u);
        EXPECT_EQ(platform::LoadHost<uint32_t>(setup + 72), 16u);
        EXPECT_EQ(platform::LoadHost<uint32_t>(setup + 100), c.transferLength)
            << c.kind << " " << c.speed;
        EXPECT_EQ(platform::LoadHost<uint32_t>(setup + 112), c.packetWord) << c.kind;
        // Number of transfers over the four buffers: 4 for whole buffers, 16 when each is split
        // into four pieces.
        EXPECT_EQ(platform::LoadHost<uint32_t>(setup + 128), 4 * c.pieces);
        // The node is a 16-bit field with its low byte first, put together here from single bytes.
        EXPECT_EQ(setup[132] | (setup[133] << 8), c.node) << c.kind;
        EXPECT_EQ(setup[134], 0xE1);
    }
    CameraInfo record;
    record.driverKind = HalKind1394Camera;
    // Clearing the allocation flag changes the byte at 134 from 0xE1 to 0xF0; the other inputs are
    // those of the first row.
    record.bandwidthAllocation = 0;
    IsoSettings settings = MakeSettings(2, 8192, 8000, 4, 2048, 1, 1024);
    uint8_t setup[168];
    ASSERT_EQ(PrepareIsoSettings(&record, &settings, setup), HalOk);
    EXPECT_EQ(setup[134], 0xF0);
    // On a camera-driver record a packet size of zero is a plain failure, while 0xFFFFFFFF has an
    // error code of its own. The size goes back to 1024 before the incompatible kind is tried, so
    // that last failure can come from the kind alone.
    settings.packetSize = 0;
    EXPECT_EQ(PrepareIsoSettings(&record, &settings, setup), HalFailed);
    settings.packetSize = 0xFFFFFFFF;
    EXPECT_EQ(PrepareIsoSettings(&record, &settings, setup), HalInvalidPacketSize);
    record.driverKind = HalKindIncompatible;
    settings.packetSize = 1024;
    EXPECT_EQ(PrepareIsoSettings(&record, &settings, setup), HalFailed);
}

// Adds to the scripted world a record of the camera-driver camera and a handle count to compare
// with at the end of a test.
class Stream1394Test : public Ieee1394WorldTest {
  protected:
    // The base set-up has to run first: the record copies the device path it creates, and handles
    // the world itself opens must already be in the baseline.
    void SetUp() override {
        Ieee1394WorldTest::SetUp();
        record = DriverCameraRecord();
        handlesBefore = platform::OpenHandleCount();
    }
    // The base world puts this camera at node 2 of controller 0. The record cannot supply that
    // number, as its nodeId is 0.
    std::shared_ptr<sim::IsoTransmitter> DriverCameraTransmitter() {
        return world1394.BusOf(0)->Transmitter(2);
    }

    CameraInfo record;
    size_t handlesBefore = 0;
};

// A packet size of 0xFFFFFFFF has to be refused before anything is sent, hence the request count
// of zero as well as nothing outstanding.
TEST_F(Stream1394Test, ExceededBandwidthAnswersNineWithNothingPending) {
    IsoSettings settings = MakeSettings(2, 4096, 4096, 2, 0, 1, 0xFFFFFFFF);
    EXPECT_EQ(HAL_1394StreamInit(&record, &settings), HalInvalidPacketSize);
    EXPECT_EQ(driverCamera.driver->Outstanding(), 0u);
    EXPECT_EQ(driverCamera.driver->RequestCount(), 0u);
    // Deinit is valid after a failed init and is what brings the handle count back to the
    // baseline.
    EXPECT_EQ(HAL_1394StreamDeinit(&record, settings), HalOk);
    EXPECT_EQ(platform::OpenHandleCount(), handlesBefore);
}

// With the bus budget cut to 1000, a stream with packets of 1024 at speed 2 cannot be set up. The
// refusal must leave no channel taken and no request outstanding.
TEST_F(Stream1394Test, BudgetExhaustedRefusesTheSetup) {
    world1394.BusOf(0)->IsoChannels()->SetBandwidthBudget(1000);
    IsoSettings settings = MakeSettings(2, 4096, 4096, 2, 0, 1, 1024);
    EXPECT_EQ(HAL_1394StreamInit(&record, &settings), HalFailed);
    EXPECT_EQ(driverCamera.driver->Outstanding(), 0u);
    EXPECT_EQ(world1394.BusOf(0)->IsoChannels()->ChannelsInUse(), 0u);
    EXPECT_EQ(HAL_1394StreamDeinit(&record, settings), HalOk);
    EXPECT_EQ(platform::OpenHandleCount(), handlesBefore);
}

// The register has two layouts, chosen by the camera's maximum speed. The newer one is 0x8000 plus
// the channel shifted by 8 plus the speed, so channel 3 at speed 2 gives 0x8302. The legacy one
// has the channel in the top four bits and the speed in the two bits from bit 24, so 3 and 2 give
// 0x32000000, and speed 6 is cut to 6 & 3 = 2.
TEST_F(Stream1394Test, ChannelAndSpeedRegisterForms) {
    struct Case {
        uint32_t speedFlag;  // the camera's maximum
        uint32_t channel;
        uint32_t speed;
        uint32_t value;
    };
    const Case cases[] = {
        {8, 3, 2, 0x8302},         // S800 camera: the IEEE-1394b form
        {8, 63, 3, 0xBF03},        //
        {4, 3, 2, 0x32000000},     // S400 camera: the legacy form
        {4, 5, 3, 0x52000000},     // S800 asked of an S400 camera: S400
        {4096, 1, 6, 0x12000000},  // USB 2: the legacy form, S480 kept in two bits
    };
    auto camera = driverCamera.camera;
    const uint64_t address = 0xFFFFF0F0060Cull;
    for (const Case& c : cases) {
        camera->SetSpeedFlag(c.speedFlag);
        ASSERT_EQ(SetIsoChannelAndSpeed(&record, c.channel, c.speed), HalOk);
        uint32_t value = 0;
        // The value is taken from the simulated camera's register itself, so the check does not
        // depend on the library's own read path.
        ASSERT_TRUE(camera->Registers().Peek(address, &value));
        EXPECT_EQ(value, c.value) << std::hex << c.value;
    }
    // Channels run from 0 to 63. An unchanged write count shows that 64 is turned down before the
    // camera is touched.
    const uint32_t writes = camera->Registers().WriteCount(address);
    EXPECT_EQ(SetIsoChannelAndSpeed(&record, 64, 2), HalInvalidArgument);
    EXPECT_EQ(camera->Registers().WriteCount(address), writes);
    EXPECT_EQ(SetIsoChannelAndSpeed(nullptr, 1, 2), HalInvalidHandle);
}

// Split buffers on the camera driver: request 0 of the packet word's length (frame start),
// request 1 the rest of the first transfer, the last one the rest of the buffer.
TEST_F(Stream1394Test, SplitBuffersReceiveTheFrameAcrossTheirTransfers) {
    constexpr uint32_t kPiece = 1024;
    constexpr uint32_t kFirst = 256;
    constexpr uint32_t kBytes = 3 * kPiece + 512;  // transfers 256, 768, 1024, 1536
    driverCamera.camera->SetSpeedFlag(8);
    auto transmitter = DriverCameraTransmitter();
    ASSERT_NE(transmitter, nullptr);
    transmitter->Source().Configure({kBytes, 0, true});
    IsoSettings settings = MakeSettings(2, kBytes, kBytes, 2, kPiece, 4, kFirst);
    ASSERT_EQ(HAL_1394StreamInit(&record, &settings), HalOk);
    // Init stores the channel in the record and programs the camera with it; both sides must agree
    // or no packet would reach the buffers.
    EXPECT_EQ(transmitter->Channel(), record.isoChannel);
    EXPECT_EQ(transmitter->Speed(), 2u);

    CaptureSink sink(2, kBytes, kBytes);
    sink.RequeueFromCallback(&record, 4);
    // The limit works out as 16 - 8 + 1 = 9, so the eight completions of the first round lie below
    // it and those of the second do not. Without a limit, later frames would overwrite the memory
    // compared further down.
    sink.RequeueLimit(4 * 4 - 4 * 2 + 1);  // two rounds; the last two buffers stay
    ASSERT_EQ(HAL_1394StreamStart(&record, &sink.array, &CaptureSink::OnComplete, &sink), HalOk);
    ASSERT_TRUE(StartIsoTransmission(&record));
    ASSERT_TRUE(sink.WaitFor(16));
    ASSERT_EQ(HAL_1394StreamStop(&record), HalOk);

    const auto completions = sink.Completions();
    // The first piece is divided at the packet word, 256 and 768, and the last transfer takes what
    // is left: 3584 - 2048 = 1536.
    const uint32_t lengths[4] = {kFirst, kPiece - kFirst, kPiece, kBytes - 2 * kPiece};
    uint32_t received = 0;
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(completions[i].buffer, (i / 4) % 2) << i;
        EXPECT_EQ(completions[i].piece, i % 4) << i;
        EXPECT_EQ(completions[i].status, HalOk) << i;
        // receivedSize is a running total within one frame, 256, 1024, 2048, 3584, and starts
        // again with piece 0 of the next buffer.
        received = i % 4 == 0 ? lengths[0] : received + lengths[i % 4];
        EXPECT_EQ(completions[i].receivedSize, received) << i;
    }
    for (uint32_t b = 0; b < 2; ++b) {
        // Completions 11 and 15 are the last pieces of buffers 0 and 1 in the second round. The
        // top byte of the first word is the frame number that the expected pattern is built from.
        const uint32_t frame = completions[8 + 4 * b + 3].firstWord >> 24;
        // The comparison gives the offset of the first wrong byte, so a result equal to the length
        // means that the whole frame matched.
        EXPECT_EQ(sim::FirstPatternMismatch(sink.Memory(b).data(), frame, 0, kBytes), kBytes);
    }
    EXPECT_EQ(driverCamera.driver->Streams().PendingTransfers(), 0u);
    ASSERT_EQ(HAL_1394StreamDeinit(&record, settings), HalOk);
    EXPECT_EQ(driverCamera.driver->Outstanding(), 0u);
    EXPECT_EQ(world1394.BusOf(0)->IsoChannels()->ChannelsInUse(), 0u);
    EXPECT_EQ(platform::OpenHandleCount(), handlesBefore);
}

// One-transfer buffers: a short frame is reported incomplete; the stop request of the bus
// driver ends the attach and frees the channel.
TEST_F(Stream1394Test, BusDriverShortFrameIsIncompleteAndStopFreesTheChannel) {
    constexpr uint32_t kBytes = 2048;
    CameraInfo bus = BusRecord(1);
    auto transmitter = world1394.BusOf(1)->Transmitter(1);
    ASSERT_NE(transmitter, nullptr);
    transmitter->Source().Configure({kBytes, 1000, true});
    sim::FrameFault fault;
    // The fault hits one frame: the first completion ends at 1000 of 2048 bytes and the second is
    // whole again. Nothing is requeued in this test, so the two buffers give the two completions
    // awaited.
    fault.kind = sim::FrameFault::Kind::ShortFrame;
    fault.bytes = 1000;
    transmitter->Source().InjectFault(fault);
    IsoSettings settings = MakeSettings(2, kBytes, kBytes, 2, 0, 1, 512);
    ASSERT_EQ(HAL_1394StreamInit(&bus, &settings), HalOk);
    CaptureSink sink(2, kBytes, kBytes);
    ASSERT_EQ(HAL_1394StreamStart(&bus, &sink.array, &CaptureSink::OnComplete, &sink), HalOk);
    ASSERT_TRUE(StartIsoTransmission(&bus));
    ASSERT_TRUE(sink.WaitFor(2));
    ASSERT_EQ(HAL_1394StreamStop(&bus), HalOk);
    const auto completions = sink.Completions();
    EXPECT_EQ(completions[0].buffer, 0u);
    EXPECT_EQ(completions[0].status, HalIncompleteImage);
    EXPECT_EQ(completions[0].receivedSize, 1000u);
    EXPECT_EQ(completions[1].buffer, 1u);
    EXPECT_EQ(completions[1].status, HalOk);
    EXPECT_EQ(busDriver.driver->RequestCount(kIoctlIsoStop), 1u);
    // Checked before deinit, so it is the stop that must have released the channel and the
    // outstanding requests.
    EXPECT_EQ(world1394.BusOf(1)->IsoChannels()->ChannelsInUse(), 0u);
    EXPECT_EQ(busDriver.driver->Outstanding(), 0u);
    ASSERT_EQ(HAL_1394StreamDeinit(&bus, settings), HalOk);
    EXPECT_EQ(platform::OpenHandleCount(), handlesBefore);
}

// A frame that goes wrong on the camera driver, in buffers of one transfer and in buffers split
// into four: a failed or over-long transfer is reported incomplete when it is one piece of a
// split buffer, a buffer that brought nothing goes straight back to the driver without a
// delivery, a lost frame is never seen; every later frame arrives whole, and the stop leaves
// nothing pending and no overlapped record reused.
TEST_F(Stream1394Test, FaultyFramesLeaveTheStreamRunning) {
    constexpr uint32_t kPiece = 1024;
    constexpr uint32_t kFirst = 256;
    constexpr uint32_t kSplitBytes = 3 * kPiece + 512;  // transfers 256, 768, 1024, 1536
    using Kind = sim::FrameFault::Kind;
    struct Case {
        const char* name;
        Kind kind;
        uint32_t pieces;
        bool failedPieceDelivered;  // piece 0 of the faulty frame comes with status 30
    } cases[] = {
        {"failed transfer, one per buffer", Kind::Fail, 1, false},
        {"no bytes, one per buffer", Kind::ZeroBytes, 1, false},
        {"lost frame, one per buffer", Kind::Drop, 1, false},
        {"more bytes than asked for, one per buffer", Kind::Overstated, 1, false},
        {"failed transfer, split buffer", Kind::Fail, 4, true},
        {"no bytes, split buffer", Kind::ZeroBytes, 4, false},
        {"lost frame, split buffer", Kind::Drop, 4, false},
        {"more bytes than asked for, split buffer", Kind::Overstated, 4, true},
    };
    driverCamera.camera->SetSpeedFlag(8);
    auto transmitter = DriverCameraTransmitter();
    ASSERT_NE(transmitter, nullptr);
    // Read once ahead of the loop, so a record reused while still in flight in one case also shows
    // in the cases after it.
    const uint64_t reusedBefore = platform::OverlappedReuseCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t bytes = c.pieces == 1 ? 2048 : kSplitBytes;
        transmitter->Source().Configure({bytes, 0, true});
        sim::FrameFault fault;
        fault.kind = c.kind;
        fault.error = 31;  // a device error, not removal
        fault.bytes = 100;
        transmitter->Source().InjectFault(fault);
        // The transmitter keeps counting from case to case, so the number of frames sent so far is
        // also the number of the next frame, the one that carries the fault. It has to be read
        // before transmission starts.
        const uint32_t faulty = transmitter->Source().FramesSent();
        IsoSettings settings = c.pieces == 1 ? MakeSettings(2, bytes, bytes, 2, 0, 1, 512)
                                             : MakeSettings(2, bytes, bytes, 2, kPiece, 4, kFirst);
        ASSERT_EQ(HAL_1394StreamInit(&record, &settings), HalOk);
        CaptureSink sink(2, bytes, bytes);
        // No requeue limit here: the stream has to keep running past the fault, so more
        // completions than the awaited ones may be recorded.
        sink.RequeueFromCallback(&record, c.pieces);
        ASSERT_EQ(HAL_1394StreamStart(&record, &sink.array, &CaptureSink::OnComplete, &sink),
                  HalOk);
        ASSERT_TRUE(StartIsoTransmission(&record));
        // Index of the first completion of a good frame. When the failed piece is delivered it
        // takes slot 0, so a split buffer then waits for 1 + 3 * 4 = 13 completions.
        const size_t first = c.failedPieceDelivered ? 1 : 0;
        // Three whole frames after the fault.
        ASSERT_TRUE(sink.WaitFor(first + 3 * c.pieces));
        ASSERT_EQ(HAL_1394StreamStop(&record), HalOk);

        const auto completions = sink.Completions();
        if (c.failedPieceDelivered) {
            EXPECT_EQ(completions[0].piece, 0u);
            EXPECT_EQ(completions[0].status, HalIncompleteImage);
            EXPECT_EQ(completions[0].receivedSize, 0u);
        }
        // The faulty frame is never delivered whole: the first good frame is the one after it.
        EXPECT_EQ(completions[first].firstWord >> 24, (faulty + 1) & 0xFF);
        for (size_t i = first; i < first + 3 * c.pieces; ++i) {
            EXPECT_EQ(completions[i].piece, (i - first) % c.pieces) << i;
            EXPECT_EQ(completions[i].status, HalOk) << i;
            EXPECT_LE(completions[i].receivedSize, bytes) << i;
            // Earlier pieces may report any total up to the frame size; the last piece has to
            // report all of it.
            if (completions[i].piece + 1 == c.pieces) {
                EXPECT_EQ(completions[i].receivedSize, bytes) << i;
            }
        }
        EXPECT_EQ(driverCamera.driver->Streams().PendingTransfers(), 0u);
        ASSERT_EQ(HAL_1394StreamDeinit(&record, settings), HalOk);
        EXPECT_EQ(driverCamera.driver->Outstanding(), 0u);
        EXPECT_EQ(platform::OpenHandleCount(), handlesBefore);
        EXPECT_EQ(platform::OverlappedReuseCount(), reusedBefore);
        // The transmitter is shared by the cases. It must be silent before the next one configures
        // it, or frames would go out before the new buffers are queued and the frame number taken
        // there would be wrong.
        ASSERT_TRUE(StopIsoTransmission(&record));
    }
}

// Stopping, cancelling or cleaning up from the completion callback would have the grab thread
// wait for itself: each is refused there, and the stream still stops from outside.
TEST_F(Stream1394Test, StopFromTheCompletionCallbackIsRefused) {
    constexpr uint32_t kBytes = 2048;
    auto transmitter = DriverCameraTransmitter();
    ASSERT_NE(transmitter, nullptr);
    transmitter->Source().Configure({kBytes, 0, true});
    IsoSettings settings = MakeSettings(2, kBytes, kBytes, 2, 0, 1, 512);
    ASSERT_EQ(HAL_1394StreamInit(&record, &settings), HalOk);
    // State shared by the callback and the test thread. The callback becomes a plain function
    // pointer and cannot capture, so everything it needs travels through this context.
    struct Probe {
        CameraInfo* record = nullptr;
        IsoSettings settings;
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        // Starting from HalOk, a result that was never written fails the HalFailed check below.
        HALError results[3] = {HalOk, HalOk, HalOk};
    } probe;
    probe.record = &record;
    probe.settings = settings;
    auto callback = [](HALBuffer*, void* context, uint32_t) {
        auto* p = static_cast<Probe*>(context);
        {
            std::lock_guard<std::mutex> lock(p->mutex);
            // The first completion does the probing; a later one returns here and leaves the
            // recorded results alone.
            if (p->done) {
                return;
            }
        }
        // The three calls are made with the mutex released, and it is taken again just to publish
        // their results.
        const HALError stop = HAL_1394StreamStop(p->record);
        const HALError cancel = HAL_StreamCancel(p->record);
        const HALError deinit = HAL_1394StreamDeinit(p->record, p->settings);
        std::lock_guard<std::mutex> lock(p->mutex);
        p->results[0] = stop;
        p->results[1] = cancel;
        p->results[2] = deinit;
        p->done = true;
        p->changed.notify_all();
    };
    // The sink lends its buffer array here; completions go to the probe and not to the sink.
    CaptureSink sink(2, kBytes, kBytes);
    ASSERT_EQ(HAL_1394StreamStart(&record, &sink.array, callback, &probe), HalOk);
    ASSERT_TRUE(StartIsoTransmission(&record));
    {
        std::unique_lock<std::mutex> lock(probe.mutex);
        // The predicate covers a callback that finished before the wait began, and the time limit
        // turns a callback stuck in one of its calls into a failure.
        ASSERT_TRUE(
            probe.changed.wait_for(lock, std::chrono::seconds(10), [&] { return probe.done; }));
        for (HALError result : probe.results) {
            EXPECT_EQ(result, HalFailed);
        }
    }
    // The probe lock is released by now. Stop waits for the grab thread, and a callback still
    // waiting for that mutex would never let it finish.
    ASSERT_EQ(HAL_1394StreamStop(&record), HalOk);
    ASSERT_EQ(HAL_1394StreamDeinit(&record, settings), HalOk);
    EXPECT_EQ(driverCamera.driver->Outstanding(), 0u);
    EXPECT_EQ(platform::OpenHandleCount(), handlesBefore);
}

}  // namespace

namespace {

// The virtual IEEE-1394 driver streams through the same engine as the other IEEE-1394 drivers.
TEST(StreamVirtual1394, VirtualCameraStreamsIntoTheBuffers) {
    sim::IsolatedState state;
    sim::World world;
    auto driver = world.MakeDriver<sim::Ieee1394VirtualDriver>();
    const std::string path = "\\\\?\\1394#virtual#stream#{1e727681-0000-0000-0000-000000000000}";
    ASSERT_TRUE(world.AddDevicePath(path, driver));
    const uint32_t node = driver->AddCamera(sim::MakeMonoCamera(5));
    auto transmitter = driver->Bus().Transmitter(node);
    ASSERT_NE(transmitter, nullptr);
    transmitter->Source().Configure({2048, 0, true});
    CameraInfo record;
    record.driverKind = HalKindVirtual1394;
    // The record and the transmitter use the node number that AddCamera returned, so the stream
    // listens to the camera that sends.
    record.nodeId = static_cast<uint16_t>(node);
    std::snprintf(record.devicePath, sizeof(record.devicePath), "%s", path.c_str());
    IsoSettings settings = MakeSettings(2, 2048, 2048, 2, 0, 1, 512);
    ASSERT_EQ(HAL_1394StreamInit(&record, &settings), HalOk);
    CaptureSink sink(2, 2048, 2048);
    sink.RequeueFromCallback(&record, 1);
    // Four completions less the two of the last round plus one gives 3: each buffer is requeued
    // once, then its second frame stays in memory.
    sink.RequeueLimit(3);
    ASSERT_EQ(HAL_1394StreamStart(&record, &sink.array, &CaptureSink::OnComplete, &sink), HalOk);
    ASSERT_TRUE(StartIsoTransmission(&record));
    ASSERT_TRUE(sink.WaitFor(4));
    ASSERT_EQ(HAL_1394StreamStop(&record), HalOk);
    const auto completions = sink.Completions();
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(completions[i].buffer, i % 2);
        EXPECT_EQ(completions[i].status, HalOk);
    }
    // Completion 3 is the second filling of buffer 1, the buffer whose memory is compared next.
    const uint32_t frame = completions[3].firstWord >> 24;
    EXPECT_EQ(sim::FirstPatternMismatch(sink.Memory(1).data(), frame, 0, 2048), 2048u);
    EXPECT_EQ(HAL_1394StreamDeinit(&record, settings), HalOk);
    EXPECT_EQ(driver->Outstanding(), 0u);
}

}  // namespace
