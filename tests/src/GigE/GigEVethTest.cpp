/*
 * Runs discovery, forced addressing and camera listing across veth pairs, with the host in the
 * test's namespace and the camera in another. A test first calls Link, because the camera's
 * address must exist before its server can start on it. It then names the host interfaces in the
 * environment and places the camera with CameraAt. TearDown stops the servers inside the camera's
 * namespace before that namespace goes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GigESimNetwork.h"
#include "sim/NetworkLinks.h"
#include "sim/NetworkNamespace.h"
#include "src/GigE/GigECameraQueries.h"
#include "src/GigE/GigEDiscovery.h"
#include "src/GigE/GigEEnumeration.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/GigECameraInfo.h"

namespace {

using sim::NetworkLinks;

// Counting the set bits gives the prefix for a contiguous mask: 0xFFFFFF00 has 24.
uint32_t PrefixLength(uint32_t mask) {
    return static_cast<uint32_t>(__builtin_popcount(mask));
}

// The test's namespace is the host; the camera lives in a namespace of its own, joined to the
// host by veth pairs.
class GigEVeth : public vt2test::GigESimNetwork {
  protected:
    void SetUp() override {
        GigESimNetwork::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be tested for
        // here.
        if (IsSkipped()) {
            return;
        }
        cameraSide = std::make_unique<sim::NetworkNamespace>();
        ASSERT_TRUE(cameraSide->Ok()) << cameraSide->Error();
        // Reverse path filtering would drop packets whose source address has no route back through
        // the interface they came in on, such as those of a camera on a foreign subnet. Each
        // namespace has its own setting, so both sides are changed.
        ASSERT_TRUE(NetworkLinks::SetSysctl("net/ipv4/conf/all/rp_filter", "0"));
        cameraSide->Run([] { NetworkLinks::SetSysctl("net/ipv4/conf/all/rp_filter", "0"); });
    }
    void TearDown() override {
        // After a skipped SetUp there are no servers, so the null cameraSide is not touched.
        for (auto& server : servers) {
            cameraSide->Run([&] { server->Stop(); });
        }
        servers.clear();
        cameraSide.reset();  // its links go with it
    }

    // A veth pair: `host` here with `hostIp`, its peer on the camera side with `cameraIp`.
    void Link(int index, uint32_t hostIp, uint32_t cameraIp, uint32_t prefix) {
        const std::string host = "vt2h" + std::to_string(index);
        const std::string camera = "vt2c" + std::to_string(index);
        ASSERT_TRUE(NetworkLinks::CreateVeth(host, camera, cameraSide->Fd()))
            << NetworkLinks::LastError();
        // The kernel applies the larger of the "all" value and the interface's own, so both must
        // be 0. The interface's entry exists only once the link has been created.
        ASSERT_TRUE(NetworkLinks::SetSysctl("net/ipv4/conf/" + host + "/rp_filter", "0"));
        ASSERT_TRUE(NetworkLinks::AddAddress(host, hostIp, prefix)) << NetworkLinks::LastError();
        ASSERT_TRUE(NetworkLinks::SetUp(host)) << NetworkLinks::LastError();
        bool ok = false;
        cameraSide->Run([&] {
            ok = NetworkLinks::SetSysctl("net/ipv4/conf/" + camera + "/rp_filter", "0") &&
                 NetworkLinks::AddAddress(camera, cameraIp, prefix) && NetworkLinks::SetUp(camera);
        });
        ASSERT_TRUE(ok) << NetworkLinks::LastError();
    }

    // A standard camera on the camera side at `ip`; FORCEIP moves its address on vt2c0.
    sim::GigESimCamera& CameraAt(uint32_t ip, uint32_t mask, const std::string& serial) {
        sim::GigESimCamera::Identity identity = Standard(0, serial);
        identity.ip = ip;
        identity.subnetMask = mask;
        auto camera = std::make_shared<sim::GigESimCamera>(identity);
        auto server = std::make_unique<sim::GigESimServer>(camera);
        // The mask is captured by value because the callback outlives this call. The old address
        // is removed with its own prefix before the new one is added.
        server->SetReaddress([mask](uint32_t from, uint32_t to, uint32_t newMask) {
            NetworkLinks::DeleteAddress("vt2c0", from, PrefixLength(mask));
            NetworkLinks::AddAddress("vt2c0", to, PrefixLength(newMask));
        });
        bool started = false;
        cameraSide->Run([&] { started = server->Start(htonl(ip)); });
        // ASSERT needs a function that returns void, so a failed start is only recorded here.
        EXPECT_TRUE(started);
        // The server goes into `servers`, which keeps it until TearDown, so the returned camera
        // can be used for the whole test.
        servers.push_back(std::move(server));
        return *camera;
    }

    std::vector<HALDiscoveryAck> Discover() {
        std::vector<HALDiscoveryAck> acks(4);
        // The count goes in as the capacity of the array and comes back as the number of cameras
        // found.
        uint32_t count = 4;
        EXPECT_EQ(HAL_GvcpDiscovery(acks.data(), &count), HalOk);
        acks.resize(count);
        return acks;
    }

    std::unique_ptr<sim::NetworkNamespace> cameraSide;
};

TEST_F(GigEVeth, ACameraOffTheSubnetAnswersByBroadcastIsForcedInAndFoundThere) {
    Link(0, 0xC0A8010A, 0x0A000005, 24);  // host 192.168.1.10, camera 10.0.0.5
    // This limits the host side to the interface under test and must be set before the first
    // discovery.
    setenv(platform::kNetworkInterfaceSetting, "vt2h0", 1);
    sim::GigESimCamera& camera = CameraAt(0x0A000005, 0xFFFFFF00, "31");

    auto acks = Discover();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].currentIp, 0x0A000005u);

    ASSERT_EQ(HAL_GigEForceAllIPAddresses(), HalOk);
    EXPECT_EQ(camera.CurrentIp(), 0xC0A80101u);
    // A second discovery shows that the camera now answers from the new address, beyond what its
    // own state says.
    acks = Discover();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].currentIp, 0xC0A80101u);

    // Listed as a standard camera on the interface that holds it, and reachable there.
    std::vector<void*> records(8);
    uint32_t count = 8;
    ASSERT_EQ(HAL_GigEGetCameras(records.data(), &count), HalOk);
    ASSERT_EQ(count, 1u);
    uint32_t address = 0;
    EXPECT_EQ(HAL_GigEGetCameraIPAddress(records[0], &address), HalOk);
    EXPECT_EQ(address, 0xC0A80101u);
    EXPECT_EQ(HAL_GigEGetHostIPAddress(records[0], &address), HalOk);
    EXPECT_EQ(address, 0xC0A8010Au);
    uint32_t heartbeat = 0;
    // A register read makes a full round trip on the control channel, which proves that the listed
    // record reaches the camera.
    EXPECT_EQ(HAL_GvcpReadReg(records[0], 0x0938, &heartbeat), HalOk);
    EXPECT_EQ(heartbeat, 3000u);
    EXPECT_EQ(HAL_GigEFreeCamera(records[0]), HalOk);
}

TEST_F(GigEVeth, ACameraSeenThroughTwoInterfacesIsListedOnce) {
    Link(0, 0xC0A8010A, 0xC0A80105, 24);  // 192.168.1.10 - 192.168.1.5
    Link(1, 0xC0A8020A, 0xC0A80205, 24);  // 192.168.2.10 - 192.168.2.5
    setenv(platform::kNetworkInterfaceSetting, "vt2h0,vt2h1", 1);
    sim::GigESimCamera& camera = CameraAt(0xC0A80105, 0xFFFFFF00, "32");

    // The camera is asked through both interfaces, but its answers are merged into one entry.
    EXPECT_EQ(Discover().size(), 1u);
    uint32_t count = 0;
    // Without an array the call reports the size needed, and that count is already free of
    // duplicates.
    EXPECT_EQ(HAL_GvcpDiscovery(nullptr, &count), HalArrayTooSmall);
    EXPECT_EQ(count, 1u);
    size_t discoveries = 0;
    // 0x0002 is the GVCP discovery command. Two interfaces times two calls make four requests, so
    // the size query above also went out on the wire.
    for (const auto& entry : camera.Log().Requests()) {
        discoveries += entry.code == 0x0002 ? 1 : 0;
    }
    EXPECT_EQ(discoveries, 4u);  // both interfaces, twice

    // A serial number nobody has forces nothing.
    EXPECT_EQ(HAL_GigEForceIPAddressBySerial(4242), HalOk);
    EXPECT_EQ(camera.CurrentIp(), 0xC0A80105u);
}

}  // namespace
