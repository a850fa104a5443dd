/*
 * Streams whole images from a simulated camera through the filter driver path, for both driver
 * flavours. The channel hands its packets to the simulated driver instead of sending them to
 * sockets; the host gives its buffers to the driver and reports the finished ones to a callback
 * that records status, frame and size. The order is the same throughout: open the channel,
 * initialise the stream, start it with its buffers, and only then let the camera send. After a
 * stop the driver must hold no request. Further tests cover cameras that stay on sockets with a
 * driver installed, and the calculation of the image period.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "GigEStreamTestKit.h"
#include "WaitUntil.h"
#include "platform/ByteOrder.h"
#include "platform/NetworkInterfaceList.h"
#include "sim/World.h"
#include "sim/gige/GigESimFilterDriver.h"
#include "src/GigE/GigEFilterDriverRecords.h"
#include "src/GigE/GigEStreamSettings.h"

namespace {

using Flavour = sim::GigESimFilterDriver::Flavour;
using testsupport::WaitUntil;
using vt2test::StreamBuffers;

constexpr uint32_t kImage = 44 * 1464 + 100;  // 45 packets: the last one far under half full
// Holds the host's stream port while a stream runs and 0 after the stop.
constexpr uint32_t kRegScp = 0x0D00;

// An upper limit for slow machines; a wait ends as soon as its condition holds, so a passing test
// does not take this long.
std::chrono::milliseconds Long() {
    return std::chrono::milliseconds(20000);
}

// A camera whose stream a simulated filter driver receives below the host's sockets.
class GigEFilterStream : public vt2test::GigEStreamFixture,
                         public ::testing::WithParamInterface<Flavour> {
  protected:
    void SetUp() override {
        // The loopback interface has a MAC of six zeros, which the expected stream-open record
        // relies on.
        setenv(platform::kNetworkInterfaceSetting, "lo", 1);  // the host MAC of the template
        GigEStreamFixture::SetUp();
        // A skip or failure in the base set-up does not end this method by itself, and what
        // follows needs the base's camera.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        driver = world.MakeDriver<sim::GigESimFilterDriver>(GetParam());
        ASSERT_TRUE(world.AddDevicePath(
            GetParam() == Flavour::kLwf ? hal::kFilterDriverLwfPath : hal::kFilterDriverOlderPath,
            driver));
        driver->SetCamera(camera);
    }
    void TearDown() override {
        // The base goes first, so that the driver is still held here while the stream and channel
        // are torn down.
        GigEStreamFixture::TearDown();
        driver.reset();
    }
    // A channel whose packets go to the driver instead of the host's sockets.
    void OpenFilterChannel(sim::GvspStreamChannel::Options options) {
        options.imageSize = kImage;
        OpenChannel(std::move(options));
        // The sink captures its own shared pointer rather than the fixture, so the driver lives
        // for as long as the channel can still deliver a packet.
        std::shared_ptr<sim::GigESimFilterDriver> target = driver;
        channel->SetPacketSink(
            [target](const uint8_t* data, size_t size) { target->OnPacket(data, size); });
    }
    // Reads the settings and changes just the switch, so the other resend values stay as they
    // were. It has to run before InitStream, because the stream-open record already tells the
    // driver whether to ask again.
    void EnableResend() {
        PacketResendInfo info;
        ASSERT_EQ(gige_get_packet_resend_info(record.get(), &info), HalOk);
        info.enabled = 1;
        ASSERT_EQ(gige_set_packet_resend_info(record.get(), &info), HalOk);
    }
    // The buffers are with the stream before the camera may send; the other way round, the first
    // images would find no free buffer and be dropped.
    void Start(StreamBuffers& buffers) {
        ASSERT_EQ(HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete,
                                      &buffers),
                  HalOk);
        EnableIso(true);
    }

    sim::World world;
    std::shared_ptr<sim::GigESimFilterDriver> driver;
};

TEST_P(GigEFilterStream, AHundredFramesArriveByteExactWithTheDriversFlag) {
    sim::GvspStreamChannel::Options options = Paced();
    options.frames = 100;
    // Slow enough that the buffers in hand cover a stalled machine: the driver drops an image
    // that finds no free buffer, as a real one does.
    options.bitRate = 50000000;
    OpenFilterChannel(options);
    ASSERT_EQ(InitStream(kImage, 32), HalOk);
    EXPECT_TRUE(record->filterPath);
    ASSERT_TRUE(driver->StreamOpen());
    EXPECT_EQ(driver->RecordProblem(), "");

    // The stream-open record, byte for byte.
    std::vector<uint8_t> golden = {
        0x7F, 0,    0,    2,                 // camera address
        0,    0,                             // host port, below
        0xEA, 0x05, 0,    0,                 // frame size 1514
        45,   0,    0,    0,                 // packets per image, the ceiling
        0x00, 0xC0, 0xDE, 0x12, 0x34, 0x56,  // camera MAC
        0,    0,    0,    0,    0,    0,     // host MAC (loopback)
        0x08, 0x00,                          // IPv4
        0x45, 0,    0,    48,   0,    0,    0, 0,
        64,   17,   0,    0,                       // IPv4 header, checksum 0
        0x7F, 0,    0,    1,    0x7F, 0,    0, 2,  // host, camera
        0,    0,    0x0F, 0x74, 0,    28,   0, 0,  // UDP: control port below, 3956
        0x42, 0,    0x00, 0x40, 0,    12,   0, 0,  // PACKETRESEND header
        0,    0,    0,    0,    0,    0,    0, 0,
        0,    0,    0,    0,  // channel 0, ids filled per request
        0,                    // unused
        200,  0,    0,    0,  // image time-out: twice 100 ms
        100,  0,    0,    0,  // resend time-out
        0,                    // resend off
        10,   0,    0,    0,  // resend at most 10 packets
    };
    // Everything behind the last field has to be zero.
    golden.resize(hal::kStreamOpenSize, 0);
    // Both ports are known only at run time, so they are copied in as they stand, in network
    // order. The template starts at byte 14 of the record, and the UDP source port follows its 14
    // bytes of Ethernet and 20 of IPv4 header.
    std::memcpy(&golden[4], &record->stream.streamLocalAddress.sin_port, 2);
    std::memcpy(&golden[14 + 34], &record->localAddress.sin_port, 2);
    EXPECT_EQ(driver->OpenRecordBytes(), golden);

    StreamBuffers buffers(record.get(), 32, kImage);
    Start(buffers);
    EXPECT_EQ(camera->Register(kRegScp), ntohs(record->stream.streamLocalAddress.sin_port));
    // 100 images pass through 32 buffers, so buffers have to return to the driver while the stream
    // runs.
    ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 100; }, Long()))
        << buffers.Count() << " delivered, " << driver->ImagesFinished() << " finished";
    const auto completions = buffers.Completions();
    for (size_t i = 0; i < completions.size(); ++i) {
        EXPECT_EQ(completions[i].status, 0u) << i;
        EXPECT_EQ(completions[i].frame, static_cast<int>(i)) << i;
        EXPECT_EQ(completions[i].receivedSize, kImage) << i;
        EXPECT_EQ(completions[i].flags, 1u) << i;  // the status word 0x0006
    }
    EXPECT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
    EXPECT_EQ(camera->Register(kRegScp), 0u);
    EXPECT_TRUE(WaitUntil([&] { return driver->Outstanding() == 0; }));
    EXPECT_EQ(HAL_GigEStreamDeinit(record.get()), HalOk);
    EXPECT_FALSE(driver->StreamOpen());
}

TEST_P(GigEFilterStream, AMissingPacketOrAShortDriverAnswerMakesAnIncompleteImage) {
    sim::GvspStreamChannel::Options options = Paced();
    options.frames = 4;
    // Frame 1, counted from 0, loses its packet 5. Together with the shortened answer for the
    // first image this leaves frames 2 and 3 whole.
    options.faults.push_back({sim::GvspFault::kDrop, 1, 5});
    OpenFilterChannel(options);
    ASSERT_EQ(InitStream(kImage, 8), HalOk);
    ASSERT_TRUE(record->filterPath);
    // The first completion comes back cut short.
    driver->ShortenNext(hal::kFilterWaitBuffer, 1, 100);
    StreamBuffers buffers(record.get(), 8, kImage);
    Start(buffers);
    ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 4; }, Long()));
    const auto completions = buffers.Completions();
    EXPECT_EQ(completions[0].status, 30u);  // the short answer
    std::vector<int> whole;
    size_t holes = 0;
    for (const auto& c : completions) {
        if (c.status == 0) {
            whole.push_back(c.frame);
        } else if (c.receivedSize == kImage - 1464) {
            ++holes;
            EXPECT_EQ(c.frame, -1);
        }
    }
    EXPECT_EQ(whole, (std::vector<int>{2, 3}));
    EXPECT_EQ(holes, 1u);
    EXPECT_EQ(driver->ResendRequested(), 0u);  // resend is off
}

TEST_P(GigEFilterStream, AByteCountBeyondTheBufferIsAnIncompleteImageOfTheBuffersSize) {
    sim::GvspStreamChannel::Options options = Paced();
    options.frames = 2;
    OpenFilterChannel(options);
    ASSERT_EQ(InitStream(kImage, 4), HalOk);
    // The driver claims 65516 bytes for a buffer of 64516. The host must not pass that on, since a
    // reader trusting it would run past the buffer's end; it reports the buffer's size and an
    // incomplete image.
    driver->SetReportedByteCount(kImage + 1000);
    StreamBuffers buffers(record.get(), 4, kImage);
    Start(buffers);
    ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 2; }, Long()));
    for (const auto& c : buffers.Completions()) {
        EXPECT_EQ(c.status, 30u);
        EXPECT_EQ(c.receivedSize, kImage);
    }
}

TEST_P(GigEFilterStream, TheDriverAsksAgainFromTheTemplateAndTheStreamCountsIt) {
    EnableResend();
    sim::GvspStreamChannel::Options options = Paced();
    options.frames = 3;
    options.faults.push_back({sim::GvspFault::kDrop, 1, 3});
    OpenFilterChannel(options);
    ASSERT_EQ(InitStream(kImage, 8), HalOk);
    ASSERT_TRUE(record->filterPath);
    StreamBuffers buffers(record.get(), 8, kImage);
    Start(buffers);
    ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 3; }, Long()));
    std::vector<int> frames;
    for (const auto& c : buffers.Completions()) {
        EXPECT_EQ(c.status, 0u);
        frames.push_back(c.frame);
    }
    // The frame that waited for its resent packet may finish after the one behind it, so the order
    // of completion is not checked.
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(driver->ResendRequested(), 1u);
    EXPECT_EQ(driver->ResendReceived(), 1u);
    uint32_t requested = 0, received = 0;
    EXPECT_EQ(gige_get_resend_requested(record.get(), &requested), HalOk);
    EXPECT_EQ(gige_get_resend_received(record.get(), &received), HalOk);
    EXPECT_EQ(requested, 1u);
    EXPECT_EQ(received, 1u);

    // The request went out as the template says, with its ids and IPv4 checksum filled in.
    const auto sent = driver->ResendFrames();
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t>& frame = sent[0];
    // The ten 16-bit words of the IPv4 header, its checksum among them, add up to 0xFFFF once the
    // carry is folded in, if the checksum is right. The template carries 0 there, so the driver
    // must have computed it.
    uint32_t sum = 0;
    for (int i = 14; i < 34; i += 2) {
        sum += platform::LoadBe16(&frame[i]);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);
    EXPECT_NE(platform::LoadBe16(&frame[48]), 0);  // request id
    // Blocks count from 1, so frame 1 of the fault list is block 2. The two words after it are the
    // first and last packet asked for, both 3 as a single packet is missing.
    EXPECT_EQ(platform::LoadBe16(&frame[52]), 2);  // the second block
    EXPECT_EQ(platform::LoadBe32(&frame[54]), 3u);
    EXPECT_EQ(platform::LoadBe32(&frame[58]), 3u);
}

TEST_P(GigEFilterStream, StartStopReleaseCyclesLeaveNoRequestWithTheDriver) {
    OpenFilterChannel(Paced());
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(InitStream(kImage, 4), HalOk);
        StreamBuffers buffers(record.get(), 4, kImage);
        std::atomic<int> fromCallback{-1};
        // Tries to stop the stream from inside its own completion callback, which must be refused
        // with HalFailed. The stream has to go on regardless: five completions from four buffers
        // need at least one buffer to go round again.
        buffers.onCompletion = [&](HALBuffer*) {
            if (fromCallback < 0) {
                fromCallback = HAL_GigEStreamStop(record.get());
            }
        };
        Start(buffers);
        ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 5; }, Long()));
        EXPECT_EQ(fromCallback, static_cast<int>(HalFailed));
        ASSERT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
        EXPECT_TRUE(WaitUntil([&] { return driver->Outstanding() == 0; }));
        ASSERT_EQ(HAL_GigEStreamDeinit(record.get()), HalOk);
        EXPECT_FALSE(driver->StreamOpen());
        // The camera is switched off and the channel left to run idle, so that the next cycle does
        // not start amid images of this one.
        EnableIso(false);
        EXPECT_TRUE(WaitUntil([&] { return !channel->Streaming(); }));
    }
}

// The grab thread checks that the stream runs, then posts its wait: a stop between the two finds
// no wait to end, and the wait reaches the driver after its stop.
TEST_P(GigEFilterStream, AWaitPostedAfterTheDriversStopIsTakenBackWhenTheGrabThreadLeaves) {
    OpenFilterChannel(Paced());
    ASSERT_EQ(InitStream(kImage, 4), HalOk);
    StreamBuffers buffers(record.get(), 4, kImage);
    // Set before the start, so that it catches the grab thread's very first wait on its way to the
    // driver.
    driver->HoldNext(hal::kFilterWaitBuffer);
    Start(buffers);
    ASSERT_TRUE(driver->WaitForHeld());
    std::atomic<int> stopped{-1};
    // The stop runs on a thread of its own, because the grab thread it has to see off is stuck in
    // the held request until this test releases it.
    std::thread stopper([&] { stopped = HAL_GigEStreamStop(record.get()); });
    // Letting the wait go only after the driver has seen the stop forces the order that would
    // otherwise depend on chance.
    EXPECT_TRUE(WaitUntil([&] { return driver->RequestCount(hal::kFilterStopStream) >= 1; }));
    driver->ReleaseHeld();
    stopper.join();
    EXPECT_EQ(stopped, static_cast<int>(HalOk));
    // The driver's stop came too early to end this wait, so a count of 0 means that the host took
    // the request back itself.
    EXPECT_TRUE(WaitUntil([&] { return driver->Outstanding() == 0; }));
    ASSERT_EQ(HAL_GigEStreamDeinit(record.get()), HalOk);
}

INSTANTIATE_TEST_SUITE_P(Drivers, GigEFilterStream,
                         ::testing::Values(Flavour::kLwf, Flavour::kOlder), [](const auto& info) {
                             return info.param == Flavour::kLwf ? "Lwf" : "Older";
                         });

// With a driver installed, cameras the driver cannot serve keep to the host's sockets.
class GigEFilterStreamBypass : public vt2test::GigEStreamFixture {
  protected:
    void SetUp() override {
        setenv(platform::kNetworkInterfaceSetting, "lo", 1);
        GigEStreamFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The driver is present and could be found, so a stream on the socket path is due to the
        // camera and not to a missing driver.
        driver = world.MakeDriver<sim::GigESimFilterDriver>(Flavour::kLwf);
        ASSERT_TRUE(world.AddDevicePath(hal::kFilterDriverLwfPath, driver));
    }
    sim::World world;
    std::shared_ptr<sim::GigESimFilterDriver> driver;
};

TEST_F(GigEFilterStreamBypass, KindTwoAndOlderProtocolCamerasStreamOnTheSocketPath) {
    // Set before InitStream, which decides on the path.
    record->kind = kGigEKindSocketNoFilterDriver;
    sim::GvspStreamChannel::Options options = Paced();
    options.imageSize = kImage;
    options.frames = 5;
    OpenChannel(options);
    ASSERT_EQ(InitStream(kImage, 4), HalOk);
    EXPECT_FALSE(record->filterPath);
    {
        StreamBuffers buffers(record.get(), 4, kImage);
        ASSERT_EQ(HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete,
                                      &buffers),
                  HalOk);
        EnableIso(true);
        ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 5; }, Long()));
        EXPECT_EQ(buffers.Completions()[4].frame, 4);
        ASSERT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
        ASSERT_EQ(HAL_GigEStreamDeinit(record.get()), HalOk);
    }

    // The kind no longer rules the driver out, so here the older protocol alone must keep the
    // stream on sockets.
    record->kind = kGigEKindSocket;
    record->gigEVisionCamera = false;
    ASSERT_EQ(InitStream(10000, 3), HalOk);
    EXPECT_FALSE(record->filterPath);
    StreamBuffers buffers(record.get(), 3, 10000);
    ASSERT_EQ(
        HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete, &buffers),
        HalOk);
    // The older camera is simulated by sending straight to this address, so it is noted before the
    // first round's channel is replaced.
    const sockaddr_in destination = record->stream.streamLocalAddress;
    channel.reset();
    options.imageSize = 10000;
    OpenChannel(options);
    channel->StartLegacy(destination, 1000, 3);
    ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 3; }, Long()));
    for (const auto& c : buffers.Completions()) {
        EXPECT_EQ(c.status, 0u);
    }
    EXPECT_FALSE(driver->StreamOpen());
    // Counted over both rounds: the driver was not even asked to open a stream.
    EXPECT_EQ(driver->RequestCount(hal::kFilterOpenStream), 0u);
}

class GigEImagePeriod : public vt2test::GigESimFixture {};

TEST_F(GigEImagePeriod, WireTimePlusTheCamerasDelayInWholeMilliseconds) {
    // The period is the packet count times the wire time and delay of one packet, with the
    // fraction of a millisecond cut off: 82.7 gives 82. The count itself is not rounded up. In the
    // last case 683.06 packets at 500 ms are 341530 ms, and 8.27 ms on the wire make 341538; 684
    // whole packets would give 342008.
    const struct {
        uint32_t tickHigh, tickLow, delayTicks, linkMbits, periodMs;
    } cases[] = {
        {0, 125000000, 0, 1000, 8},         // 683.06 packets of 1514 bytes: 8.27 ms
        {0, 0, 1250, 1000, 8},              // no tick frequency: the wire time alone
        {0, 125000000, 1250, 1000, 15},     // 10 us between packets adds 6.83 ms
        {0, 125000000, 0, 0, 82},           // an unknown link counts as 100 Mbit/s
        {1, 0, 0x80000000u, 1000, 341538},  // the high word counts: half a second a packet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.periodMs);
        // The tick frequency is 64 bits wide and split over two registers. A high word of 1 alone
        // means 2^32 ticks a second, so a delay of 0x80000000 ticks lasts half a second.
        camera->SetRegister(sim::GigESimCamera::kRegTickFrequencyHigh, c.tickHigh);
        camera->SetRegister(sim::GigESimCamera::kRegTickFrequencyLow, c.tickLow);
        camera->SetRegister(sim::GigESimCamera::kRegPacketDelayTicks, c.delayTicks);
        camera->SetRegister(sim::GigESimCamera::kRegLinkSpeed, c.linkMbits);
        uint32_t period = 0;
        ASSERT_EQ(GetImagePeriod(record.get(), 1500, 1000000, &period), HalOk);
        EXPECT_EQ(period, c.periodMs);
    }
    uint32_t period = 0;
    EXPECT_EQ(GetImagePeriod(nullptr, 1500, 1000000, &period), HalInvalidArgument);
    EXPECT_EQ(GetImagePeriod(record.get(), 1500, 1000000, nullptr), HalInvalidArgument);
}

}  // namespace
