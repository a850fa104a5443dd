/*
 * Runs whole image streams from a simulated camera into the host's receive path and checks which
 * frames arrive, in what state, and what the camera's registers hold before and after. A test sets
 * up the stream, hands a pool of buffers to the start, lets the camera send, waits for completions
 * counted by the buffer helper, and then stops. Completion status 0 means a whole frame and 30 an
 * incomplete one. Tests under heavy traffic compare incomplete frames with the kernel's
 * receive-buffer drops, since a loaded host may lose datagrams by itself. The last tests cover
 * packet size, resend settings and records without a live camera.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "GigEStreamTestKit.h"
#include "WaitUntil.h"
#include "sim/UdpCounters.h"
#include "src/GigE/GigEStreamSettings.h"
#include "src/GigE/transport/AdapterCameraInfo.h"

namespace {

using testsupport::WaitUntil;
using vt2test::GigEStreamFixture;
using vt2test::StreamBuffers;

constexpr uint32_t kImage = 64 * 1024 + 123;  // 46 packets of 1464 bytes, the last short
// Registers of stream channel 0: the host port, where 0 means stopped, the packet size in the low
// half, and the destination address.
constexpr uint32_t kRegScp = 0x0D00;
constexpr uint32_t kRegScps = 0x0D04;
constexpr uint32_t kRegScda = 0x0D18;
constexpr uint16_t kWriteReg = 0x0082;

// An upper bound for waits on streamed frames, generous enough for a slow host.
std::chrono::milliseconds Long() {
    return std::chrono::milliseconds(20000);
}

class GigEStream : public GigEStreamFixture {};

TEST_F(GigEStream, TwoHundredFramesArriveWholeAtOneGigabit) {
    sim::GvspStreamChannel::Options options = Paced();
    options.imageSize = 300 * 1000;
    options.frames = 200;
    options.bitRate = 1000000000;
    OpenChannel(options);
    camera->SetRegister(kRegScps, 0x40000000 | 1500);  // upper bits are the camera's own
    ASSERT_EQ(InitStream(options.imageSize, 8), HalOk);
    // A 1500-byte packet leaves 1464 bytes after 36 bytes of IP, UDP and GVSP headers, and 300000
    // / 1464 = 204.9 rounds up to 205.
    EXPECT_EQ(record->stream.packetsPerImage, 205u);
    StreamBuffers buffers(record.get(), 8, options.imageSize);
    ASSERT_EQ(
        HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete, &buffers),
        HalOk);
    // The start programmed the channel to our port, keeping SCPS0's upper bits.
    EXPECT_EQ(camera->Register(kRegScp), ntohs(record->stream.streamLocalAddress.sin_port));
    EXPECT_EQ(camera->Register(kRegScda), 0x7F000001u);
    EXPECT_EQ(camera->Register(kRegScps), 0x40000000u | 1500);
    EXPECT_TRUE(WaitUntil([&] { return channel->FirewallDatagrams() >= 1; }));
    // Sampled just before streaming, so that the difference taken later counts the drops of this
    // run and not those of earlier tests.
    const uint64_t dropsBefore = sim::ReadUdpCounters().receiveBufferErrors;
    EnableIso(true);
    // The result is not asserted: if the kernel lost a frame whole, 200 completions never come,
    // and the checks below judge the shortfall against the drops.
    WaitUntil([&] { return buffers.Count() >= 200; }, Long());
    const auto completions = buffers.Completions();
    const uint64_t kernelDrops = sim::ReadUdpCounters().receiveBufferErrors - dropsBefore;
    RecordProperty("kernel_drops", std::to_string(kernelDrops));
    // A loaded machine may hold the receive threads off long enough for the kernel to drop
    // datagrams from the full socket buffer: each drop may cost one frame, nothing more.
    // Frames the kernel dropped whole are not delivered at all.
    uint64_t incomplete = 200 - completions.size();
    for (size_t i = 0; i < completions.size(); ++i) {
        if (completions[i].status != 0) {
            ++incomplete;
            continue;
        }
        // Frames may be missing but not out of order. With 198 completions, two frames are lost,
        // so entry 10 may hold any frame from 10 to 12.
        EXPECT_GE(completions[i].frame, static_cast<int>(i)) << i;
        EXPECT_LE(completions[i].frame, static_cast<int>(i + 200 - completions.size())) << i;
    }
    EXPECT_LE(incomplete, kernelDrops);
    EXPECT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
    // Stopping clears the port, which is how the camera learns to stop sending.
    EXPECT_EQ(camera->Register(kRegScp), 0u);
    EXPECT_EQ(HAL_GigEStreamDeinit(record.get()), HalOk);
}

TEST_F(GigEStream, StartStopStartAndTheCameraStopsWithItsPort) {
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(InitStream(kImage, 4), HalOk);
        StreamBuffers buffers(record.get(), 4, kImage);
        ASSERT_EQ(HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete,
                                      &buffers),
                  HalOk);
        EnableIso(true);
        // Ten completions from four buffers can only happen if buffers go back to the stream after
        // use.
        ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 10; }, Long()));
        EXPECT_EQ(buffers.Completions()[5].status, 0u);
        EXPECT_GE(buffers.Completions()[5].frame, 0);
        ASSERT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
        // The camera's own enable is still on here, so it is the cleared port that ends the
        // stream. The enable is switched off afterwards to give the next cycle the same starting
        // point.
        EXPECT_TRUE(WaitUntil([&] { return !channel->Streaming(); }));
        EXPECT_EQ(HAL_GigEStreamDeinit(record.get()), HalOk);
        EnableIso(false);
    }
}

TEST_F(GigEStream, TwoCamerasStreamToTwoPorts) {
    // The fixture holds one camera, so the second gets its server, record and channel by hand, at
    // 127.0.0.3.
    sim::GigESimCamera::Identity second;
    second.ip = 0x7F000003;
    auto otherCamera = std::make_shared<sim::GigESimCamera>(second);
    sim::GigESimServer otherServer(otherCamera);
    ASSERT_TRUE(otherServer.Start(vt2test::Loopback(3)));
    auto otherRecord = vt2test::MakeCameraRecord(otherServer.Address());
    ASSERT_NE(otherRecord, nullptr);
    sim::GvspStreamChannel otherChannel(otherCamera, Paced());
    ASSERT_TRUE(otherChannel.Open(vt2test::Loopback(3)));

    ASSERT_EQ(InitStream(kImage, 4), HalOk);
    IsoSettings settings;
    settings.imageSize = kImage;
    settings.numBuffers = 4;
    ASSERT_EQ(HAL_GigEStreamInit(otherRecord.get(), &settings), HalOk);
    // Each stream needs a port of its own, or the packets of both cameras would end up in one
    // socket.
    EXPECT_NE(record->stream.streamLocalAddress.sin_port,
              otherRecord->stream.streamLocalAddress.sin_port);
    StreamBuffers first(record.get(), 4, kImage);
    StreamBuffers other(otherRecord.get(), 4, kImage);
    ASSERT_EQ(HAL_GigEStreamStart(record.get(), first.Array(), &StreamBuffers::OnComplete, &first),
              HalOk);
    ASSERT_EQ(
        HAL_GigEStreamStart(otherRecord.get(), other.Array(), &StreamBuffers::OnComplete, &other),
        HalOk);
    const uint64_t dropsBefore = sim::ReadUdpCounters().receiveBufferErrors;
    channel->Start();
    otherChannel.Start();
    ASSERT_TRUE(WaitUntil([&] { return first.Count() >= 20 && other.Count() >= 20; }, Long()));
    uint64_t incomplete = 0;
    // Both streams are added up because the kernel's drop counter does not tell their sockets
    // apart.
    for (auto* buffers : {&first, &other}) {
        for (const auto& completion : buffers->Completions()) {
            incomplete += completion.status != 0 ? 1 : 0;
        }
    }
    // Each datagram the kernel dropped may cost one frame, nothing more.
    EXPECT_LE(incomplete, sim::ReadUdpCounters().receiveBufferErrors - dropsBefore);
    // The stop still has to reach the camera's registers, so the server goes down last.
    EXPECT_EQ(HAL_GigEStreamStop(otherRecord.get()), HalOk);
    otherChannel.Close();
    otherServer.Stop();
}

TEST_F(GigEStream, MalformedAndMisorderedPacketsLeaveOnlyTheDamagedFrameIncomplete) {
    sim::GvspStreamChannel::Options options = Paced();
    options.imageSize = kImage;
    options.frames = 12;
    using F = sim::GvspFault;
    // All of these hit frame 3, which must still complete with status 0: the receiver has to
    // discard the bad packets without giving up the good ones around them.
    for (F fault : {F::kShort, F::kIdZero, F::kIdBeyond, F::kBadFormat, F::kExtendedId,
                    F::kBadStatus, F::kLateOld}) {
        options.faults.push_back({fault, 3, 5, 2});
    }
    // Frame 5 really loses a packet and must end incomplete. The duplicate and the reordering in
    // frame 7 and the delay in frame 8 lose nothing, so those frames stay whole.
    options.faults.push_back({F::kDrop, 5, 7});
    options.faults.push_back({F::kDuplicate, 7, 3});
    options.faults.push_back({F::kReorder, 7, 10});
    options.faults.push_back({F::kDelay, 8, 2, 20});
    options.faults.push_back({F::kDrop, 10, 46});  // the trailer: the next leader ends it
    OpenChannel(options);
    ASSERT_EQ(InitStream(kImage, 4), HalOk);
    StreamBuffers buffers(record.get(), 4, kImage);
    ASSERT_EQ(
        HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete, &buffers),
        HalOk);
    EnableIso(true);
    // Twelve frames are sent but eleven awaited: frame 11 is there to supply the leader that
    // closes frame 10.
    ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 11; }, Long()));
    const auto completions = buffers.Completions();
    for (int i = 0; i < 11; ++i) {
        const bool damaged = i == 5 || i == 10;
        // The damaged frames are still delivered, in their place in the order, so entry i belongs
        // to frame i throughout.
        EXPECT_EQ(completions[i].status, damaged ? 30u : 0u) << i;
        if (!damaged) {
            EXPECT_EQ(completions[i].frame, i) << i;
        }
    }
}

TEST_F(GigEStream, ReceiverOnlyWritesNothingAndReceivesAnotherControllersMulticast) {
    // Another controller set the channel to a group; this host only listens.
    camera->SetRegister(kRegScda, 0xEF0A0B0C);  // 239.10.11.12
    camera->SetRegister(kRegScp, 9200);
    ASSERT_EQ(HAL_GigESetReceiverMode(record.get(), true), HalOk);
    ASSERT_EQ(InitStream(kImage, 4), HalOk);
    // Counted after the setup, so the loop below looks only at requests made by the start, the
    // running stream and the stop.
    const size_t before = Requests().size();
    StreamBuffers buffers(record.get(), 4, kImage);
    ASSERT_EQ(
        HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete, &buffers),
        HalOk);
    channel->Start();
    ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 5; }, Long()));
    EXPECT_EQ(buffers.Completions()[2].status, 0u);
    EXPECT_GE(buffers.Completions()[2].frame, 0);
    EXPECT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
    const auto requests = Requests();
    for (size_t i = before; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].code, kWriteReg) << std::hex << requests[i].address;
    }
    // Port and group must outlive the stop as well. Clearing the port here would end the stream
    // for the other controller and its listeners.
    EXPECT_EQ(camera->Register(kRegScp), 9200u);
    EXPECT_EQ(camera->Register(kRegScda), 0xEF0A0B0Cu);
}

TEST_F(GigEStream, QueueingFollowsTheRunningStream) {
    ASSERT_EQ(InitStream(kImage, 3), HalOk);
    StreamBuffers buffers(record.get(), 3, kImage);
    // Setup alone is not enough for queueing: it is refused until the start and again after the
    // stop.
    EXPECT_EQ(HAL_GigEStreamQueueBuffer(record.get(), buffers.Buffer(0)), HalFailed);
    ASSERT_EQ(
        HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete, &buffers),
        HalOk);
    // All three are queued by the start; queueing one again changes nothing.
    EXPECT_EQ(HAL_GigEStreamQueueBuffer(record.get(), buffers.Buffer(1)), HalOk);
    EXPECT_EQ(HAL_GigEStreamQueueBuffer(record.get(), buffers.Buffer(1)), HalOk);
    {
        // The list is shared with the running stream, so even a look at its size needs the lock.
        // The camera is not told to send in this test, so no buffer leaves the list.
        platform::MutexLock hold(record->stream.freeListLock);
        EXPECT_EQ(record->stream.freeList.size(), 3u);
    }
    // A buffer that was not in the array given to the start is refused, even while the stream
    // runs.
    HALBuffer stranger;
    EXPECT_EQ(HAL_GigEStreamQueueBuffer(record.get(), &stranger), HalInvalidArgument);
    EXPECT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
    EXPECT_EQ(HAL_GigEStreamQueueBuffer(record.get(), buffers.Buffer(1)), HalFailed);
}

TEST_F(GigEStream, AStopFromTheCallbackIsRefused) {
    ASSERT_EQ(InitStream(kImage, 3), HalOk);
    StreamBuffers buffers(record.get(), 3, kImage);
    // Atomic because the callback writes it while the test thread waits. It starts as HalOk, so
    // the HalFailed expected below can only come from the call in the callback.
    std::atomic<HALError> fromCallback{HalOk};
    // Hides the fixture's camera: this is the record that the entry points take, not the
    // simulator.
    void* camera = record.get();
    buffers.onCompletion = [&](HALBuffer*) { fromCallback = HAL_GigEStreamStop(camera); };
    ASSERT_EQ(
        HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete, &buffers),
        HalOk);
    channel->Start();
    ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 1; }, Long()));
    EXPECT_EQ(fromCallback.load(), HalFailed);
    // The refused stop must leave the stream intact, so that an ordinary stop from outside still
    // works.
    EXPECT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
}

TEST_F(GigEStream, NoBufferSpaceShrinksThePoolOrFailsTheStart) {
    struct Case {
        uint32_t limit;
        HALError result;
        // At a limit of 3000 the start settles for 2990 packet buffers, ten below the limit. A
        // limit of 5 is too small to stream at all.
        uint32_t packetBuffers;
    } cases[] = {{3000, HalOk, 2990}, {5, HalNoBufferSpace, 0}};
    sim::GvspStreamChannel::Options options = Paced();
    options.imageSize = 1000000;
    OpenChannel(options);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        ASSERT_EQ(InitStream(1000000, 5), HalOk);
        // 1000000 / 1464 = 683.1 rounds up to 684 packets, and five buffers make 5 * 684 = 3420,
        // more than either limit allows.
        EXPECT_EQ(record->stream.packetsPerImage, 684u);
        EXPECT_EQ(record->stream.packetBufferCount, 3420u);
        StreamBuffers buffers(record.get(), 5, 1000000);
        platform::UdpSocket::SetPostLimitForTesting(c.limit);
        EXPECT_EQ(HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete,
                                      &buffers),
                  c.result);
        // The limit applies to the socket class, not to one socket, so it is lifted at once to
        // keep it from reaching later sockets and tests.
        platform::UdpSocket::SetPostLimitForTesting(0);
        if (c.result == HalOk) {
            EXPECT_EQ(record->stream.packetBufferCount, c.packetBuffers);
            // The camera streams to the port of the socket opened afresh.
            EXPECT_EQ(camera->Register(kRegScp), ntohs(record->stream.streamLocalAddress.sin_port));
            channel->Start();
            ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 3; }, Long()));
            EXPECT_EQ(buffers.Completions()[1].status, 0u);
        }
        // Stopping after a failed start also returns HalOk, so both cases can share this cleanup.
        EXPECT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
        channel->Stop();
        HAL_GigEStreamDeinit(record.get());
    }
}

TEST_F(GigEStream, PacketSizeDiscoveryIsRefusedWhileStreamingAndForTheOlderProtocol) {
    ASSERT_EQ(InitStream(kImage, 2), HalOk);
    StreamBuffers buffers(record.get(), 2, kImage);
    ASSERT_EQ(
        HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete, &buffers),
        HalOk);
    uint32_t size = 0;
    // Discovery is refused while the stream runs and must work again directly after the stop,
    // without a new setup.
    EXPECT_EQ(HAL_GigEDiscoverPacketSize(record.get(), &size), HalStreamRunning);
    EXPECT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
    EXPECT_EQ(HAL_GigEDiscoverPacketSize(record.get(), &size), HalOk);
    EXPECT_EQ(size, 9000u);  // loopback carries them all
    record->gigEVisionCamera = false;
    EXPECT_EQ(HAL_GigEDiscoverPacketSize(record.get(), &size), HalInvalidHandle);
}

TEST_F(GigEStream, ExtendedIdsAreSwitchedOffOrRefused) {
    constexpr uint32_t kVersion = 0x0000, kCapability = 0x092C, kConfiguration = 0x0960;
    camera->SetRegister(kVersion, 0x00020000);
    camera->SetRegister(kConfiguration, 0x40000000);
    // The camera has extended ids switched on but can also do without them, so the start clears
    // the setting and goes ahead.
    camera->SetRegister(kCapability, 0xC0000000);
    ASSERT_EQ(InitStream(kImage, 2), HalOk);
    StreamBuffers buffers(record.get(), 2, kImage);
    ASSERT_EQ(
        HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete, &buffers),
        HalOk);
    EXPECT_EQ(camera->Register(kConfiguration), 0u);
    EXPECT_EQ(HAL_GigEStreamStop(record.get()), HalOk);

    camera->SetRegister(kConfiguration, 0x40000000);
    camera->SetRegister(kCapability, 0x80000000);  // no 16-bit ids left
    ASSERT_EQ(InitStream(kImage, 2), HalOk);
    EXPECT_EQ(
        HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete, &buffers),
        HalNotSupported);
    // The failed start must leave the camera's configuration as it found it.
    EXPECT_EQ(camera->Register(kConfiguration), 0x40000000u);
}

TEST_F(GigEStream, OlderProtocolImageMissingItsLastPacketEndsAtTheNextImage) {
    record->gigEVisionCamera = false;
    const size_t before = Requests().size();
    ASSERT_EQ(InitStream(10000, 3), HalOk);
    // The older protocol uses a fixed packet size of 8004, so setup has no register to read and
    // the request count stays the same.
    EXPECT_EQ(record->stream.packetSize, 8004u);
    EXPECT_EQ(Requests().size(), before);  // the size came without asking the camera
    StreamBuffers buffers(record.get(), 3, 10000);
    ASSERT_EQ(
        HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete, &buffers),
        HalOk);
    // Copied after the start, when the port is known, because the simulator is told directly where
    // to send the older protocol's packets.
    sockaddr_in destination = record->stream.streamLocalAddress;
    channel.reset();
    sim::GvspStreamChannel::Options options = Paced();
    options.imageSize = 10000;
    OpenChannel(options);
    channel->StartLegacy(destination, 1000, 4, 1);
    ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 4; }, Long()));
    const auto completions = buffers.Completions();
    // The image at index 1 misses its last packet and ends with status 30 once the next image
    // begins. Its neighbours must not be affected.
    const uint32_t expected[] = {0, 30, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(completions[i].status, expected[i]) << i;
    }
    EXPECT_EQ(completions[2].frame, 2);
}

TEST_F(GigEStream, QueueAndStopCyclesWithAQueueingThread) {
    ASSERT_EQ(InitStream(kImage, 4), HalOk);
    for (int cycle = 0; cycle < 5; ++cycle) {
        StreamBuffers buffers(record.get(), 4, kImage);
        ASSERT_EQ(HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete,
                                      &buffers),
                  HalOk);
        channel->Start();
        std::atomic<bool> stop{false};
        // Queues all four buffers without pause, so that the stop below is sure to run against
        // concurrent queueing. Results are ignored because calls made after the stop fail by
        // design.
        std::thread queuer([&] {
            while (!stop) {
                for (uint32_t i = 0; i < 4; ++i) {
                    HAL_GigEStreamQueueBuffer(record.get(), buffers.Buffer(i));
                }
            }
        });
        ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 3; }, Long()));
        EXPECT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
        stop = true;
        // The thread uses the buffers by reference, so it has to end before they go out of scope
        // with this cycle.
        queuer.join();
        channel->Stop();
    }
}

// The stream settings: SCPS0's low half as the packet size, and resend settings per interface.
TEST_F(GigEStream, PacketSizeFromTheCamera) {
    struct Case {
        uint32_t scps;
        uint32_t size;
    } cases[] = {{0x00002328, 9000},
                 {0x00000200, 8004},
                 {0xABCD1F40, 8000},
                 {0x00000240, 576},
                 {0x00002329, 8004}};
    for (const Case& c : cases) {
        camera->SetRegister(kRegScps, c.scps);
        uint32_t size = 0;
        // An unusable size still returns HalOk, so a caller cannot tell the default from a size
        // the camera chose.
        EXPECT_EQ(GetPacketSizeFromCamera(record.get(), &size), HalOk);
        EXPECT_EQ(size, c.size) << std::hex << c.scps;
    }
    record->gigEVisionCamera = false;
    const size_t before = Requests().size();
    uint32_t size = 0;
    EXPECT_EQ(GetPacketSizeFromCamera(record.get(), &size), HalOk);
    EXPECT_EQ(size, 8004u);
    // A camera of the older protocol gets the default without a single request.
    EXPECT_EQ(Requests().size(), before);
}

TEST(GigEStreamSettings, ResendSettingsBelongToTheHostInterface) {
    GigECameraInfo first, second, elsewhere;
    first.localAddress.sin_addr.s_addr = htonl(0x7F000001);
    second.localAddress.sin_addr.s_addr = htonl(0x7F000001);
    elsewhere.localAddress.sin_addr.s_addr = htonl(0x0A0B0C0D);
    PacketResendInfo got;
    // Nothing has been set for this address, so these are the defaults: resend off, 10 packets,
    // 100 ms, 2 blocks.
    ASSERT_EQ(HAL_GigEGetPacketResendInfo(&elsewhere, &got), HalOk);
    EXPECT_EQ(got.enabled, 0u);
    EXPECT_EQ(got.maxPackets, 10u);
    EXPECT_EQ(got.timeoutMs, 100u);
    EXPECT_EQ(got.maxBlockAge, 2u);
    const PacketResendInfo set{1, 55, 300, 4};
    ASSERT_EQ(HAL_GigESetPacketResendInfo(&first, &set), HalOk);
    // Set through the first record and read through the second, while the record on the other
    // address keeps its default of 10 packets.
    ASSERT_EQ(HAL_GigEGetPacketResendInfo(&second, &got), HalOk);
    EXPECT_EQ(got.maxPackets, 55u);
    EXPECT_EQ(got.timeoutMs, 300u);
    ASSERT_EQ(HAL_GigEGetPacketResendInfo(&elsewhere, &got), HalOk);
    EXPECT_EQ(got.maxPackets, 10u);
    EXPECT_EQ(HAL_GigEGetPacketResendInfo(nullptr, &got), HalInvalidArgument);
    EXPECT_EQ(HAL_GigESetPacketResendInfo(&first, nullptr), HalInvalidArgument);
    EXPECT_EQ(HAL_GigEStreamStart(nullptr, nullptr, nullptr, nullptr), HalInvalidArgument);
}

TEST(GigEStreamDispatch, AnAdapterRecordWithoutItsAdapterGoesToItsOwnPathAndFailsThere) {
    AdapterCameraInfo adapter;
    IsoSettings settings;
    settings.imageSize = 1000;
    HALBufferArray buffers;
    HALBuffer buffer;
    // Its transport has no channel to ask the camera through.
    EXPECT_EQ(HAL_GigEStreamInit(&adapter, &settings), HalInvalidHandle);
    EXPECT_EQ(HAL_GigEStreamStart(&adapter, &buffers, nullptr, nullptr), HalFailed);
    EXPECT_EQ(HAL_GigEStreamQueueBuffer(&adapter, &buffer), HalInvalidArgument);
    // Stop and deinit succeed although nothing was started, so cleanup may run after a failed
    // start.
    EXPECT_EQ(HAL_GigEStreamStop(&adapter), HalOk);
    EXPECT_EQ(HAL_GigEStreamDeinit(&adapter), HalOk);
    EXPECT_EQ(HAL_GigEStreamInit(nullptr, &settings), HalInvalidArgument);
    EXPECT_EQ(HAL_GigEStreamQueueBuffer(&adapter, nullptr), HalInvalidArgument);
    EXPECT_EQ(HAL_GigEStreamStop(nullptr), HalInvalidArgument);
}

}  // namespace
