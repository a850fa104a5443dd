/*
 * Drives the GigE stream code over a veth link, so that the kernel's real MTU and datagram
 * handling take part. The simulated camera runs in its own network namespace and the code under
 * test stays in the test's. A test calls Wire after SetUp: it builds the link, starts the control
 * server and stream channel on the far side, then fills in the camera record that the HAL calls
 * use. TearDown goes the other way, from the stream on the record to the namespace.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GigEStreamTestKit.h"
#include "TestNetwork.h"
#include "WaitUntil.h"
#include "sim/NetworkLinks.h"
#include "sim/NetworkNamespace.h"
#include "sim/UdpCounters.h"

namespace {

using sim::NetworkLinks;
using testsupport::WaitUntil;
using vt2test::StreamBuffers;

// Both addresses are in host byte order, as NetworkLinks and the camera identity take them; calls
// that want network order wrap them in htonl.
constexpr uint32_t kHostIp = 0x0A320001;    // 10.50.0.1
constexpr uint32_t kCameraIp = 0x0A320002;  // 10.50.0.2
// The discovery test loads these three registers with marker values and compares them after the
// call.
constexpr uint32_t kRegScp = 0x0D00;
constexpr uint32_t kRegScps = 0x0D04;
constexpr uint32_t kRegScda = 0x0D18;

// The simulated camera in a namespace of its own behind a veth pair whose MTU the test sets.
class GigEStreamVeth : public ::testing::Test {
  protected:
    void SetUp() override {
        VT2_REQUIRE_PRIVATE_NETWORK();
        cameraSide = std::make_unique<sim::NetworkNamespace>();
        ASSERT_TRUE(cameraSide->Ok()) << cameraSide->Error();
    }
    void TearDown() override {
        // The pointers are still null when a test ends before Wire ran. The stream is shut down
        // first, while the camera it talks to is still up.
        if (record) {
            hal::Cleanup(record.get());
            HAL_GigEStreamDeinit(record.get());
        }
        if (cameraSide) {
            cameraSide->Run([&] {
                channel.reset();
                if (server) {
                    server->Stop();
                }
            });
        }
        server.reset();
        cameraSide.reset();
    }

    void Wire(uint32_t mtu, sim::GvspStreamChannel::Options options = {}) {
        // Each wiring gets links of its own names: an earlier pair may still be going.
        static int wiring = 0;
        const std::string host = "vt2s" + std::to_string(wiring);
        // Only the second name advances the counter, so both ends share a number: vt2s0 with
        // vt2p0, then vt2s1 with vt2p1.
        const std::string peer = "vt2p" + std::to_string(wiring++);
        ASSERT_TRUE(NetworkLinks::CreateVeth(host, peer, cameraSide->Fd()))
            << NetworkLinks::LastError();
        ASSERT_TRUE(NetworkLinks::SetMtu(host, mtu));
        ASSERT_TRUE(NetworkLinks::AddAddress(host, kHostIp, 24));
        ASSERT_TRUE(NetworkLinks::SetUp(host));
        // An ASSERT inside the lambda would leave only the lambda, so the result is carried out in
        // a flag and asserted afterwards.
        bool ok = false;
        camera = std::make_shared<sim::GigESimCamera>(Identity());
        server = std::make_unique<sim::GigESimServer>(camera);
        cameraSide->Run([&] {
            ok = NetworkLinks::SetMtu(peer, mtu) && NetworkLinks::AddAddress(peer, kCameraIp, 24) &&
                 NetworkLinks::SetUp(peer) && server->Start(htonl(kCameraIp));
            channel = std::make_unique<sim::GvspStreamChannel>(camera, options);
            ok = ok && channel->Open(htonl(kCameraIp));
        });
        ASSERT_TRUE(ok) << NetworkLinks::LastError();

        // MakeCameraRecord binds its socket to loopback, which cannot reach across the veth pair,
        // so this record is filled in by hand with a socket on kHostIp.
        record = std::make_unique<GigECameraInfo>(kGigEKindSocket);
        record->socket = std::make_shared<platform::UdpSocket>();
        ASSERT_TRUE(record->socket->Open(htonl(kHostIp), 4210, 100));
        record->socketUsers = 1;
        record->localAddress = record->socket->LocalAddress();
        record->cameraAddress = server->Address();
        record->gigEVisionCamera = true;
        record->timeoutMs = 300;
    }
    static sim::GigESimCamera::Identity Identity() {
        sim::GigESimCamera::Identity identity;
        identity.ip = kCameraIp;
        identity.subnetMask = 0xFFFFFF00;
        return identity;
    }

    std::unique_ptr<sim::NetworkNamespace> cameraSide;
    std::shared_ptr<sim::GigESimCamera> camera;
    std::unique_ptr<sim::GigESimServer> server;
    std::unique_ptr<sim::GvspStreamChannel> channel;
    std::unique_ptr<GigECameraInfo> record;
};

TEST_F(GigEStreamVeth, PacketSizeDiscoveryFindsWhatTheLinkCarriesAndRestoresTheChannel) {
    struct Case {
        uint32_t mtu;
        uint32_t size;
    } cases[] = {{1500, 1440}, {9000, 9000}};
    // The expected size is not simply the MTU: 1500 gives 1440, while 9000 gives the full 9000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mtu);
        // One test covers two links, so each pass drops the previous setup and starts with a new
        // namespace, link and camera.
        TearDown();
        SetUp();
        Wire(c.mtu);
        // The upper half is set as well, so restoring only the low 16 bits, where the size sits,
        // would fail the comparison.
        camera->SetRegister(kRegScps, 0x12340000 | 1500);
        camera->SetRegister(kRegScp, 7777);
        camera->SetRegister(kRegScda, 0x0A320009);
        uint32_t size = 0;
        EXPECT_EQ(HAL_GigEDiscoverPacketSize(record.get(), &size), HalOk);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(camera->Register(kRegScps), 0x12340000u | 1500);
        EXPECT_EQ(camera->Register(kRegScp), 7777u);
        EXPECT_EQ(camera->Register(kRegScda), 0x0A320009u);
    }
}

TEST_F(GigEStreamVeth, TwoHundredFramesArriveWholeAtOneGigabit) {
    sim::GvspStreamChannel::Options options;
    options.imageSize = 1000 * 1000;
    // StreamBuffers recovers the frame number from the top byte of the first word, which keeps up
    // to 256 frames apart.
    options.frames = 200;
    // A frame of 1,000,000 bytes takes 8 ms at this rate, so the payload of all 200 needs about
    // 1.6 s.
    options.bitRate = 1000000000;
    Wire(1500, options);
    IsoSettings settings;
    settings.imageSize = options.imageSize;
    settings.numBuffers = 8;
    ASSERT_EQ(HAL_GigEStreamInit(record.get(), &settings), HalOk);
    // As a local, this is destroyed before TearDown runs; its destructor cleans up the stream
    // while the image memory still exists.
    StreamBuffers buffers(record.get(), 8, options.imageSize);
    ASSERT_EQ(
        HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete, &buffers),
        HalOk);
    // The counter is cumulative, so the baseline is read before the camera is told to send.
    const uint64_t dropsBefore = sim::ReadUdpCounters().receiveBufferErrors;
    uint32_t on = 0x80000000;
    ASSERT_EQ(HAL_GvcpWriteReg(record.get(), sim::GvspStreamChannel::kRegIsoEnable, &on), HalOk);
    // With lost frames the count stays below 200 and the wait runs its full 30 s; the tally below
    // then decides the outcome.
    WaitUntil([&] { return buffers.Count() >= 200; }, std::chrono::seconds(30));
    const uint64_t kernelDrops = sim::ReadUdpCounters().receiveBufferErrors - dropsBefore;
    const auto completions = buffers.Completions();
    // Frames the kernel dropped whole are not delivered at all.
    uint64_t incomplete = 200 - completions.size();
    for (size_t i = 0; i < completions.size(); ++i) {
        if (completions[i].status != 0) {
            ++incomplete;
            continue;
        }
        // With all 200 completions, number i must hold frame i. With 198, completion 10 may hold
        // frame 10, 11 or 12. A frame of -1, meaning wrong content, fails the lower bound.
        EXPECT_GE(completions[i].frame, static_cast<int>(i)) << i;
        EXPECT_LE(completions[i].frame, static_cast<int>(i + 200 - completions.size())) << i;
    }
    // Every missing or failed frame needs at least one datagram dropped by the kernel to account
    // for it; with no drops, all 200 must be whole.
    EXPECT_LE(incomplete, kernelDrops);
    EXPECT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
}

}  // namespace
