/*
 * Runs the adapter-driver path of the GigE code against a simulated driver. The fixture registers
 * one adapter with two cameras, and a test takes a camera record that holds its own adapter and
 * channel handles. Register access goes through that channel; image data instead enters as packets
 * at the driver's OnPacket, fills queued buffers and comes out at a direct wait or a completion
 * callback. A stream goes through Init, Start, Stop and Deinit in that order, and its channel is
 * closed before its adapter. A shared-memory counter, which a test can preset, decides the stream
 * port.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "GigEStreamTestKit.h"
#include "TestNetwork.h"
#include "WaitUntil.h"
#include "platform/ByteOrder.h"
#include "platform/NamedObjects.h"
#include "platform/NetworkInterfaceList.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/gige/GigESimAdapterDriver.h"
#include "sim/gige/GigESimCamera.h"
#include "sim/gige/GigESimServer.h"
#include "sim/gige/GvspStreamChannel.h"
#include "sim/stream/FramePattern.h"
#include "src/GigE/GigEAdapterCameras.h"
#include "src/GigE/GigEAdapterDriver.h"
#include "src/GigE/GigEAdapterDriverRecords.h"
#include "src/GigE/GigEAdapterStream.h"
#include "src/GigE/GigEAdapterStreamPath.h"
#include "src/GigE/GigEAddress.h"
#include "src/GigE/GigEDiscovery.h"
#include "src/GigE/GigEEnumeration.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/AdapterCameraInfo.h"

namespace {

using testsupport::WaitUntil;
using vt2test::StreamBuffers;

// 1464 is what a 1500-byte packet leaves after 20 bytes of IP, 8 of UDP and 8 of GVSP header. 44
// full packets and 100 bytes more give 64516 bytes, so code that rounds the packet count down
// would get 44 and fail.
constexpr uint32_t kImage = 44 * 1464 + 100;  // 45 packets: the last one far under half full
constexpr uint32_t kRegScp = 0x0D00;
constexpr uint32_t kRegScda = 0x0D18;
const uint32_t kOpenRecord[2] = {2048, 256};

// An upper bound for waits on a whole stream, not a delay: WaitUntil is given a condition and the
// test goes on once it holds.
std::chrono::milliseconds Long() {
    return std::chrono::milliseconds(20000);
}

// One adapter of the adapter driver with two simulated cameras on its link, at 127.0.0.2 and
// .3 (their stream channels need an address of their own in the test's namespace).
class GigEAdapter : public ::testing::Test {
  protected:
    void SetUp() override {
        VT2_REQUIRE_SOCKETS();
        driver = world.MakeDriver<sim::GigESimAdapterDriver>(0);
        // The digit appended to the prefix is the adapter number, so adapter 0 exists and adapter
        // 1 does not. The first test relies on that.
        ASSERT_TRUE(world.AddDevicePath(std::string(hal::kAdapterDriverPathPrefix) + '0', driver));
        for (uint8_t last : {2, 3}) {
            sim::GigESimCamera::Identity identity;
            identity.ip = CameraNetwork() | last;
            identity.macLow = 0xDE123400u | last;
            cameras.push_back(std::make_shared<sim::GigESimCamera>(identity));
            driver->AttachCamera(cameras.back());
        }
        GigEProInitLocks();
    }
    void TearDown() override {
        if (counterHandle != platform::kInvalidHandle) {
            platform::CloseHandle(counterHandle);
        }
        for (auto& record : records) {
            // Undoes a record from the inside out: stream, channel, adapter. The results are not
            // checked, because many tests never start a stream or have already stopped it
            // themselves.
            HAL_GigEStreamStop(record.get());
            HAL_GigEStreamDeinit(record.get());
            GigEProCloseChannel(record->channel);
            GigEProCloseAdapter(record->adapter);
        }
        // The stream channel's sink holds a shared pointer to the driver, so the driver object
        // lives at least until this line, whatever else has let go of it.
        channel.reset();
    }
    // Where the adapter's cameras live (host order).
    virtual uint32_t CameraNetwork() const { return 0x7F000000u; }
    // A camera record as the enumeration makes it: an adapter and a channel of its own.
    AdapterCameraInfo* Record(size_t camera) {
        auto record = std::make_unique<AdapterCameraInfo>();
        record->adapter = GigEProOpenAdapter(0, kOpenRecord);
        // The local endpoint goes to the driver as a zeroed record with address and port in
        // network byte order, while AdapterCameraInfo keeps both in host order.
        uint8_t local[hal::kAddressRecordSize] = {};
        platform::StoreBe32(local + hal::kAddressIp, record->local.address);
        platform::StoreBe16(local + hal::kAddressPort, record->local.port);
        record->channel = GigEProOpenChannel(record->adapter, local);
        const auto& id = cameras[camera]->Id();
        // The six MAC bytes are the 16-bit high part followed by the 32-bit low part, both
        // big-endian: 0x00C0 and 0xDE123402 become 00 C0 DE 12 34 02.
        platform::StoreBe16(record->peer.mac, id.macHigh);
        platform::StoreBe32(record->peer.mac + 2, id.macLow);
        record->peer.address = id.ip;
        // The fixture owns the record and TearDown closes it. The vector holds pointers, so the
        // address returned stays good when a later call makes the vector grow.
        records.push_back(std::move(record));
        return records.back().get();
    }
    // The stream channel of camera 0, whose packets reach the adapter.
    void OpenChannel(sim::GvspStreamChannel::Options options) {
        options.imageSize = kImage;
        channel = std::make_unique<sim::GvspStreamChannel>(cameras[0], std::move(options));
        ASSERT_TRUE(channel->Open(htonl(cameras[0]->Id().ip)));
        // The sink captures the driver and the address by value and nothing of the fixture.
        // Packets go straight into the driver under camera 0's address in host order, whereas Open
        // above wants network order.
        std::shared_ptr<sim::GigESimAdapterDriver> target = driver;
        const uint32_t ip = cameras[0]->Id().ip;
        channel->SetPacketSink(
            [target, ip](const uint8_t* data, size_t size) { target->OnPacket(ip, data, size); });
    }
    HALError Init(AdapterCameraInfo* record, uint32_t buffers) {
        IsoSettings settings;
        // Image and buffer size are equal, so a buffer holds exactly one image and has no spare
        // room at its end.
        settings.imageSize = kImage;
        settings.bufferSize = kImage;
        settings.numBuffers = buffers;
        return HAL_GigEStreamInit(record, &settings);
    }
    // The machine-wide counter, set to `value`; its handle keeps it alive for the test.
    uint32_t* Counter(uint32_t value) {
        counterHandle = platform::CreateSharedMemory(hal::kAdapterStreamCounterName, 4);
        auto* view = static_cast<uint32_t*>(platform::MapSharedMemory(counterHandle));
        *view = value;
        return view;
    }

    // The machine-wide counter is the test's own.
    sim::IsolatedState state;
    // Declared after the isolated state, so the world is built inside it and destroyed before it
    // ends.
    sim::World world;
    std::shared_ptr<sim::GigESimAdapterDriver> driver;
    std::vector<std::shared_ptr<sim::GigESimCamera>> cameras;
    std::vector<std::unique_ptr<AdapterCameraInfo>> records;
    std::unique_ptr<sim::GvspStreamChannel> channel;
    platform::Handle counterHandle = platform::kInvalidHandle;
};

// Follows one wait request through a time-out and a later completion, then checks that the last
// error belongs to the calling thread and that a timed-out receive leaves no request behind.
TEST_F(GigEAdapter, AnAbsentAdapterAWaitThatTimesOutAndErrorsPerThread) {
    EXPECT_EQ(GigEProOpenAdapter(1, kOpenRecord), nullptr);
    EXPECT_EQ(GigEProGetLastError(), 8u);

    AdapterCameraInfo* record = Record(0);
    ASSERT_NE(record->channel, nullptr);
    ASSERT_EQ(Init(record, 1), HalOk);
    void* stream = record->streamHandle;
    std::vector<uint8_t> image(kImage);
    // The buffer is queued by hand and the stream is not started through the HAL, so no receive
    // thread competes with the direct waits below.
    ASSERT_EQ(GigEProPutBuffer(stream, image.data(), kImage), 1);
    uint32_t token = 0, status = 0;
    uint8_t info[72];
    // With no packet sent yet, 20 ms pass and the call answers 0 with error 18. Unlike a timed-out
    // receive, the wait request stays pending in the driver, and the next wait takes it up again.
    EXPECT_EQ(GigEProWaitBuffer(stream, 20, &token, &status, info), 0);
    EXPECT_EQ(GigEProGetLastError(), 18u);
    EXPECT_EQ(driver->RequestCount(hal::kAdapterWaitBuffer), 1u);

    sim::GvspGenerator generator(1500, kImage);
    std::vector<sim::GvspDatagram> datagrams;
    generator.NextFrame(&datagrams);
    for (const auto& datagram : datagrams) {
        // Packets are handed to the driver by the test itself, so the whole image has arrived
        // before the second wait begins and its 2000 ms are only a limit.
        driver->OnPacket(cameras[0]->Id().ip, datagram.bytes.data(), datagram.bytes.size());
    }
    ASSERT_EQ(GigEProWaitBuffer(stream, 2000, &token, &status, info), 1);
    EXPECT_EQ(driver->RequestCount(hal::kAdapterWaitBuffer), 1u);  // the same request
    // The driver answers with a token, not a pointer; the stream object turns it back into the
    // buffer that was queued.
    EXPECT_EQ(hal::AdapterStreamOf(stream)->BufferOf(token), image.data());
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(platform::LoadLe32(info + 60), kImage);
    // The result is the offset of the first wrong byte, so a result equal to the size means that
    // the whole image matches the pattern of frame 0.
    EXPECT_EQ(sim::FirstPatternMismatch(image.data(), 0, 0, kImage), kImage);

    uint32_t there = 0;
    std::thread other([&] {
        // A null stream fails with 16 on the other thread. This thread had 18 from its time-out
        // and has since had a wait that succeeded, so it must read 0 and not the other's 16.
        GigEProWaitBuffer(nullptr, 10, nullptr, nullptr, nullptr);
        there = GigEProGetLastError();
    });
    other.join();
    EXPECT_EQ(there, 16u);
    EXPECT_EQ(GigEProGetLastError(), 0u);

    // A receive that times out is cancelled, and its end awaited, before the call answers.
    uint8_t payload[64];
    // Carries the room in the payload on the way in and the bytes received on the way out, so a
    // time-out takes it from 64 to 0.
    uint32_t room = sizeof payload;
    EXPECT_EQ(GigEProReceive(record->channel, 20, nullptr, payload, &room), 0);
    EXPECT_EQ(GigEProGetLastError(), 18u);
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(driver->Outstanding(), 1u);  // only the stream's queued buffer
}

// Both records use the same adapter, so only the channel and peer address keep their traffic
// apart. Different values in the same register of the two cameras would show an answer taken from
// the wrong one.
TEST_F(GigEAdapter, RegisterAccessReachesTheRightCameraThroughItsChannel) {
    AdapterCameraInfo* first = Record(0);
    AdapterCameraInfo* second = Record(1);
    cameras[0]->SetRegister(0x0938, 1111);
    cameras[1]->SetRegister(0x0938, 2222);
    uint32_t value = 0;
    ASSERT_EQ(HAL_GvcpReadReg(second, 0x0938, &value), HalOk);
    EXPECT_EQ(value, 2222u);
    ASSERT_EQ(HAL_GvcpReadReg(first, 0x0938, &value), HalOk);
    EXPECT_EQ(value, 1111u);
    value = 0x1234;
    ASSERT_EQ(HAL_GvcpWriteReg(first, 0x0D08, &value), HalOk);
    EXPECT_EQ(cameras[0]->Register(0x0D08), 0x1234u);
    EXPECT_EQ(cameras[1]->Register(0x0D08), 0u);
    // Memory too: the user-defined name of the second camera only.
    uint8_t name[16] = "adapter two";
    // The count is in quadlets, not bytes: 4 stands for the 16 bytes of the name.
    ASSERT_EQ(HAL_GvcpWriteMem(second, 0x00E8, name, 4), HalOk);
    uint8_t back[16] = {};
    ASSERT_EQ(HAL_GvcpReadMem(second, 0x00E8, back, 4), HalOk);
    EXPECT_EQ(std::memcmp(back, name, 16), 0);
    ASSERT_EQ(HAL_GvcpReadMem(first, 0x00E8, back, 4), HalOk);
    EXPECT_EQ(back[0], 0);

    // A camera that asks for half a second more is waited for.
    sim::GigESimFaultRule rule;
    rule.fault = sim::GigESimFault::kPendingThenAck;
    rule.pendingMs = 500;
    // The acknowledge comes 300 ms after the camera has asked for 500, inside the extension, so
    // the read must end with the value and not with a time-out.
    rule.delayMs = 300;
    cameras[1]->Faults().Add(rule);
    ASSERT_EQ(HAL_GvcpReadReg(second, 0x0938, &value), HalOk);
    EXPECT_EQ(value, 2222u);
}

// Checks the exact record that opens a stream, then runs 100 frames through 32 buffers. The
// buffers have to be used again about three times over, and the frames must still complete in
// order.
TEST_F(GigEAdapter, AHundredFramesThroughTheAdapterAtThePortOfTheCounter) {
    // The port is 8881 plus the counter's value before Init: 2 gives 8883 and leaves the counter
    // at 3. Deinit takes it back to 2, so counts held by others survive.
    uint32_t* counter = Counter(2);
    sim::GvspStreamChannel::Options options;
    options.frames = 100;
    // 100 images of 64516 bytes are about 51.6 million bits, so the stream lasts about one second,
    // far within Long().
    options.bitRate = 50000000;
    OpenChannel(options);
    AdapterCameraInfo* record = Record(0);
    ASSERT_EQ(Init(record, 32), HalOk);
    EXPECT_EQ(record->streamPort, 8883);
    EXPECT_EQ(__atomic_load_n(counter, __ATOMIC_SEQ_CST), 3u);
    EXPECT_EQ(driver->RecordProblem(), "");

    // Byte order is mixed. Ports and addresses are in network order, such as 8883 = 22 B3; sizes,
    // counts and times are little-endian, such as 1514 = EA 05, which is 1500 plus 14 of Ethernet
    // header. The lengths nest: 12 bytes of resend payload and 8 of GVCP header make 20, UDP makes
    // it 28, and IP makes it 48.
    std::vector<uint8_t> golden = {
        0,    0,    0,    0,    0,    0,     // unused
        0x7F, 0,    0,    2,                 // camera address
        0x22, 0xB3,                          // host port 8883
        0xEA, 0x05, 0,    0,                 // frame size 1514
        45,   0,    0,    0,                 // packets per image, the ceiling
        0x00, 0xC0, 0xDE, 0x12, 0x34, 0x02,  // camera MAC
        0x02, 0x48, 0x56, 0x4E, 0x00, 0x00,  // adapter MAC
        0x08, 0x00, 0x45, 0,    0,    48,   0, 0, 0, 0, 64, 17, 0, 0,  // IPv4, checksum 0
        169,  254,  99,   99,   0x7F, 0,    0, 2,                      // adapter, camera
        0x10, 0x72, 0x0F, 0x74, 0,    28,   0, 0,                      // UDP 4210 to 3956
        0x42, 0,    0x00, 0x40, 0,    12,   0, 0,                      // PACKETRESEND header
        0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0,  0,  // channel 0, ids filled per request
        200,  0,    0,    0,                                    // image time-out: twice 100 ms
        100,  0,    0,    0,                                    // resend time-out
        0,                                                      // resend off
        10,   0,    0,    0,                                    // resend at most 10 packets
    };
    EXPECT_EQ(driver->LastStreamRecord(), golden);

    StreamBuffers buffers(record, 32, kImage);
    ASSERT_EQ(HAL_GigEStreamStart(record, buffers.Array(), &StreamBuffers::OnComplete, &buffers),
              HalOk);
    EXPECT_EQ(cameras[0]->Register(kRegScda), 0xA9FE6363u);
    EXPECT_EQ(cameras[0]->Register(kRegScp), 8883u);
    channel->Start();
    ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 100; }, Long()));
    const auto completions = buffers.Completions();
    for (size_t i = 0; i < completions.size(); ++i) {
        EXPECT_EQ(completions[i].status, 0u) << i;
        EXPECT_EQ(completions[i].frame, static_cast<int>(i)) << i;
        EXPECT_EQ(completions[i].flags, 1u) << i;
    }
    ASSERT_EQ(HAL_GigEStreamStop(record), HalOk);
    EXPECT_EQ(cameras[0]->Register(kRegScp), 0u);
    ASSERT_EQ(HAL_GigEStreamDeinit(record), HalOk);
    EXPECT_EQ(__atomic_load_n(counter, __ATOMIC_SEQ_CST), 2u);
    EXPECT_EQ(driver->OpenStreams(), 0u);
}

// Runs three full stream cycles on one record with one damaged frame in each, and tries a Stop
// from inside the callback and a Deinit while the stream runs. Both must be refused without
// harming the stream.
TEST_F(GigEAdapter, AnIncompleteImageNeverReachesTheCallbackAndCyclesLeaveNothing) {
    uint32_t* counter = Counter(0);
    sim::GvspStreamChannel::Options options;
    options.frames = 6;
    options.bitRate = 20000000;
    // Frame 1 loses a packet. The stream record has resending turned off, so the gap stays and the
    // image can't be completed.
    options.faults.push_back({sim::GvspFault::kDrop, 1, 5});
    OpenChannel(options);
    AdapterCameraInfo* record = Record(0);
    // Six frames pass through three buffers in a cycle, yet the queue requests grow by three only:
    // 3, 6, 9. Giving a used buffer back to the driver makes no new request.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(Init(record, 3), HalOk);
        EXPECT_EQ(record->streamPort, 8881);
        StreamBuffers buffers(record, 3, kImage);
        // Atomic, as the callback and the test body use it from different threads. -1 means not
        // tried yet, so the first completion makes the one attempt to stop.
        std::atomic<int> fromCallback{-1};
        buffers.onCompletion = [&](HALBuffer*) {
            if (fromCallback < 0) {
                fromCallback = HAL_GigEStreamStop(record);
            }
        };
        ASSERT_EQ(
            HAL_GigEStreamStart(record, buffers.Array(), &StreamBuffers::OnComplete, &buffers),
            HalOk);
        channel->Start();
        // Five, not six, since the damaged frame gives no completion. Waiting for the sixth would
        // run into the time limit.
        ASSERT_TRUE(WaitUntil([&] { return buffers.Count() >= 5; }, Long()));
        EXPECT_TRUE(WaitUntil([&] { return !channel->Streaming(); }));
        // The incomplete image's buffer went straight back to the driver.
        EXPECT_TRUE(WaitUntil([&] { return driver->FreeBuffers() == 3; }));
        std::vector<int> frames;
        for (const auto& c : buffers.Completions()) {
            EXPECT_EQ(c.status, 0u);
            frames.push_back(c.frame);
        }
        EXPECT_EQ(frames, (std::vector<int>{0, 2, 3, 4, 5}));
        EXPECT_EQ(fromCallback, static_cast<int>(HalFailed));
        // The stream is not closed under its receive thread.
        EXPECT_EQ(HAL_GigEStreamDeinit(record), HalStreamRunning);
        // The counter returns to 0 in each cycle because Stop and Deinit both succeed here. That
        // is why every cycle gets port 8881 again.
        ASSERT_EQ(HAL_GigEStreamStop(record), HalOk);
        ASSERT_EQ(HAL_GigEStreamDeinit(record), HalOk);
        EXPECT_EQ(__atomic_load_n(counter, __ATOMIC_SEQ_CST), 0u);
        EXPECT_EQ(driver->OpenStreams(), 0u);
        // Only the channel's own receive may still wait; no stream request is left.
        EXPECT_EQ(driver->RequestCount(hal::kAdapterQueueBuffer), 3u * (cycle + 1));
        EXPECT_TRUE(WaitUntil([&] { return driver->Outstanding() == 0; }));
    }
}

// A missing driver counts as no hardware, not as an error: both lists come back empty with HalOk.
// The first name opened is the one the adapter has when present, and the second has no blank to
// split at.
TEST(GigEAdapterAbsent, NoAdapterDriverGivesNoBusAndNoCamera) {
    sim::World world;
    std::vector<AdapterCameraInfo*> list;
    EXPECT_EQ(SarventGetBuses(&list), HalOk);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(SarventGetCameras(&list), HalOk);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(SarventOpenAdapterByName("Sarvent I\\Adapter 0"), nullptr);
    EXPECT_EQ(SarventOpenAdapterByName("no-blank"), nullptr);
}

TEST_F(GigEAdapter, DiscoveryOnTheAdaptersBusListsItsCamerasAndLeavesOutOneWithoutAChannel) {
    std::vector<AdapterCameraInfo*> list;
    ASSERT_EQ(SarventGetCameras(&list), HalOk);
    ASSERT_EQ(list.size(), 2u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->adapterName, "Sarvent I\\Adapter 0");
        EXPECT_EQ(list[i]->peer.address, cameras[i]->Id().ip);
        EXPECT_EQ(list[i]->peer.port, 3956);
        EXPECT_EQ(platform::LoadBe32(list[i]->peer.mac + 2), cameras[i]->Id().macLow);
        uint32_t value = 0;
        EXPECT_EQ(HAL_GvcpReadReg(list[i], 0x0024, &value), HalOk);
        EXPECT_EQ(value, cameras[i]->Id().ip);
        // The caller owns the records it is given and closes them one by one. The channel count of
        // 0 afterwards shows that discovery kept none open for itself.
        SarventCloseCamera(list[i]);
    }
    EXPECT_EQ(driver->OpenChannels(), 0u);  // the bus record went too

    // The bus's channel opens, the first camera's too, the second's does not.
    driver->FailAfter(hal::kAdapterChannelOpen, 2, 1, 31);
    ASSERT_EQ(SarventGetCameras(&list), HalOk);
    // The list still held the two closed records when it was passed in, so a size of 1 also shows
    // that its contents are replaced and not added to.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->peer.address, cameras[0]->Id().ip);
    SarventCloseCamera(list[0]);
}

// The adapter's cameras on a network of their own, away from every host interface.
class GigEAdapterOffHost : public GigEAdapter {
  protected:
    uint32_t CameraNetwork() const override { return 0x0A090000u; }
};

TEST_F(GigEAdapterOffHost, EnumerationListsSocketCamerasThenAdapterCamerasWithTheirHeartbeat) {
    setenv(platform::kNetworkInterfaceSetting, "lo", 1);
    sim::GigESimCamera::Identity identity;
    identity.ip = 0x7F000005;
    identity.legacy = false;
    auto socketCamera = std::make_shared<sim::GigESimCamera>(identity);
    sim::GigESimServer server(socketCamera);
    ASSERT_TRUE(server.Start(htonl(identity.ip)));

    std::vector<void*> found(16, nullptr);
    // Holds the room in the array on the way in and the number of cameras on the way out: one
    // socket camera and the adapter's two.
    uint32_t count = 16;
    ASSERT_EQ(HAL_GigEGetCameras(found.data(), &count), HalOk);
    ASSERT_EQ(count, 3u);
    EXPECT_FALSE(gige_is_adapter_camera(found[0]));
    for (uint32_t i = 1; i < count; ++i) {
        ASSERT_TRUE(gige_is_adapter_camera(found[i]));
        // The handle is a GigERecord pointer stored as void, so the cast goes through that base. A
        // direct cast to the derived type would skip any adjustment between the two.
        EXPECT_EQ(static_cast<AdapterCameraInfo*>(static_cast<GigERecord*>(found[i]))->peer.address,
                  cameras[i - 1]->Id().ip);
        // The heartbeat asks for the control privilege register through the camera's channel.
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto& entry : cameras[i - 1]->Log().Requests()) {
                if (entry.address == 0x0A00) {
                    return true;
                }
            }
            return false;
        }));
    }
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(HAL_GigEFreeCamera(found[i]), HalOk);
    }
    EXPECT_EQ(driver->OpenChannels(), 0u);
    server.Stop();
}

TEST_F(GigEAdapter, DiscoveryAndForceIPGoOverTheAdaptersBus) {
    // Names no interface of the host, so the socket side adds no camera and both answers must have
    // come over the adapter.
    setenv(platform::kNetworkInterfaceSetting, "vt2none", 1);
    std::vector<HALDiscoveryAck> acks(8);
    uint32_t count = 8;
    ASSERT_EQ(HAL_GvcpDiscovery(acks.data(), &count), HalOk);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(acks[0].currentIp, cameras[0]->Id().ip);
    EXPECT_EQ(acks[1].currentIp, cameras[1]->Id().ip);

    // Every camera outside 192.168.0.0/16 moves into it, from 192.168.0.1 on.
    ASSERT_EQ(HAL_GigEForceAllIPAddresses(), HalOk);
    std::vector<uint32_t> moved = {cameras[0]->CurrentIp(), cameras[1]->CurrentIp()};
    // The test leaves open which camera gets which address, so the two are sorted before they are
    // compared.
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(moved, (std::vector<uint32_t>{0xC0A80001, 0xC0A80002}));

    // The host side of an adapter record is the adapter's, as its driver tells it.
    AdapterCameraInfo* record = Record(0);
    uint8_t mac[6] = {};
    ASSERT_EQ(GetDeviceMAC(record, mac), HalOk);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6),
              std::vector<uint8_t>(driver->Mac(), driver->Mac() + 6));
}

}  // namespace
