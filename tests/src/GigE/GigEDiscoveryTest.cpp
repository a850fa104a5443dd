/*
 * Tests finding cameras by broadcast and moving them to other addresses with FORCEIP. Discovery
 * collects one acknowledge per camera, also from cameras outside the host's subnet; the force
 * calls then pick a free host number and send it to the camera with the matching MAC. The network
 * tests read the outcome from the simulated cameras' registers and request logs. The last test
 * runs the address choice by itself on made-up acknowledges.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GigESimNetwork.h"
#include "src/GigE/GigEDiscovery.h"

namespace {

using sim::GigESimFault;
using sim::GigESimFaultRule;

class GigEDiscovery : public vt2test::GigESimNetwork {
  protected:
    std::vector<HALDiscoveryAck> Discover() {
        std::vector<HALDiscoveryAck> acks(8);
        uint32_t count = 8;
        // The count says how many acknowledges fit and returns how many were written, so the
        // vector is cut down to the real answers.
        EXPECT_EQ(HAL_GvcpDiscovery(acks.data(), &count), HalOk);
        acks.resize(count);
        return acks;
    }
    // The FORCEIPs the camera took (each one reaches every camera; the others drop it).
    static size_t ForceIps(sim::GigESimCamera& camera) {
        size_t count = 0;
        for (const auto& entry : camera.Log().Requests()) {
            // A camera also logs requests meant for others, so the code alone is not enough; the
            // note tells which ones it obeyed.
            count += entry.code == 0x0004 && entry.note == "forced" ? 1 : 0;
        }
        return count;
    }
};

TEST_F(GigEDiscovery, EachCameraOnceWithTheCountNeededAndStraysSkipped) {
    sim::GigESimCamera& camera = AddCamera(Standard(2, "42"));
    HALDiscoveryAck ack;
    uint32_t count = 0;
    // A null array with a count of 0 is a question for the size: the call fails as too small but
    // sets the count to 1, the room needed.
    EXPECT_EQ(HAL_GvcpDiscovery(nullptr, &count), HalArrayTooSmall);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(HAL_GvcpDiscovery(&ack, nullptr), HalInvalidArgument);

    // Another application's datagram on the bus port before the answer changes nothing.
    GigESimFaultRule junk;
    junk.fault = GigESimFault::kJunkThenAck;
    junk.command = 0x0002;
    junk.raw = {0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01};
    camera.Faults().Add(junk);
    const auto acks = Discover();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].currentIp, 0x7F000002u);
    EXPECT_EQ(std::string(acks[0].serialNumber, 2), "42");
}

TEST_F(GigEDiscovery, AnOffSubnetCameraAnswersByBroadcastAndIsForcedIn) {
    sim::GigESimCamera::Identity identity = Standard(6, "9");
    identity.ip = 0x0A000005;  // 10.0.0.5/24, served on 127.0.0.6
    identity.subnetMask = 0xFFFFFF00;
    sim::GigESimCamera& outside = AddCamera(identity, 6);
    sim::GigESimCamera& inside = AddCamera(Standard(3, "3"));

    auto acks = Discover();
    ASSERT_EQ(acks.size(), 2u);
    ASSERT_EQ(HAL_GigEForceAllIPAddresses(), HalOk);
    // Host 127.0.0.1/8: host number 1 is the host's, 2 is free; the camera inside stays.
    EXPECT_EQ(outside.CurrentIp(), 0x7F000002u);
    // The subnet mask is forced along with the address: the camera's /24 becomes the host's /8.
    EXPECT_EQ(outside.Register(0x0034), 0xFF000000u);
    EXPECT_EQ(ForceIps(outside), 1u);
    EXPECT_EQ(ForceIps(inside), 0u);
    // The camera reports its new address before its server has moved there. Without this wait the
    // next discovery could run in between and miss it.
    ASSERT_TRUE(outside.Log().WaitFor(
        [](const std::vector<sim::GigESimLogEntry>& entries) {
            for (const auto& entry : entries) {
                if (entry.note == "moved to the forced address") {
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(2)));

    acks = Discover();
    ASSERT_EQ(acks.size(), 2u);
    // The order of the acknowledges is not fixed, so either one may be the moved camera.
    EXPECT_TRUE(acks[0].currentIp == 0x7F000002u || acks[1].currentIp == 0x7F000002u);
    EXPECT_EQ(ForceIps(outside), 1u);  // nothing left to move: no further FORCEIP
    ASSERT_EQ(HAL_GigEForceAllIPAddresses(), HalOk);
    EXPECT_EQ(ForceIps(outside), 1u);
}

TEST_F(GigEDiscovery, ForceIpByMacAndBySerial) {
    sim::GigESimCamera::Identity identity3 = Standard(3, "555");
    identity3.broadcastForceIpAck = true;
    sim::GigESimCamera& camera = AddCamera(identity3);
    // Another datagram on the bus port first, then the acknowledge by broadcast.
    GigESimFaultRule junk;
    junk.fault = GigESimFault::kJunkThenAck;
    junk.command = 0x0004;
    junk.raw = {0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01};
    camera.Faults().Add(junk);
    // The MAC is passed as its upper 16 and lower 32 bits, here 00:C0 and DE:12:34:03. The call
    // must pass over the stray datagram and accept an acknowledge sent by broadcast.
    EXPECT_EQ(HAL_GigEForceIPAddress(0x00C0, 0xDE123403, 0x7F000009, 0xFF000000, 0), HalOk);
    EXPECT_EQ(camera.CurrentIp(), 0x7F000009u);
    // Another MAC: nobody acknowledges.
    EXPECT_EQ(HAL_GigEForceIPAddress(0x00C0, 0x00000001, 0x7F00000A, 0xFF000000, 0), HalTimeout);

    sim::GigESimCamera::Identity identity = Standard(7, "777");
    identity.ip = 0x0A000007;
    identity.subnetMask = 0xFFFFFF00;
    sim::GigESimCamera& outside = AddCamera(identity, 7);
    // An unknown serial number is not an error, unlike an unknown MAC above, which times out
    // because a request was sent and nobody answered.
    EXPECT_EQ(HAL_GigEForceIPAddressBySerial(12345), HalOk);  // nobody: nothing forced
    EXPECT_EQ(ForceIps(outside), 0u);
    EXPECT_EQ(HAL_GigEForceIPAddressBySerial(777), HalOk);
    EXPECT_EQ(ForceIps(outside), 1u);
    EXPECT_EQ(outside.CurrentIp() >> 24, 0x7Fu);
}

TEST(GigEAddressChoice, FreeHostNumbersForCamerasOutsideTheSubnetOrClashing) {
    auto ack = [](uint32_t ip) {
        HALDiscoveryAck a{};
        a.currentIp = ip;
        return a;
    };
    const uint32_t host = 0xC0A8010A;  // 192.168.1.10
    struct Case {
        const char* name;
        uint32_t mask;
        std::vector<uint32_t> cameras;
        std::vector<std::pair<uint32_t, uint32_t>> forced;  // {camera, new address}
    } cases[] = {
        {"outside, in place, the host's own",
         0xFFFFFF00,
         {0x0A000005, 0xC0A80114, 0xC0A8010A},
         {{0x0A000005, 0xC0A80101}, {0xC0A8010A, 0xC0A80102}}},
        {"two at one address",
         0xFFFFFF00,
         {0xC0A80114, 0xC0A80114},
         {{0xC0A80114, 0xC0A80101}, {0xC0A80114, 0xC0A80102}}},
        {"no host bits", 0xFFFFFFFF, {0x0A000005}, {}},
        {"one host bit", 0xFFFFFFFE, {0x0A000005}, {}},
        // 192.168.1.8/30: host numbers 1 and 2 only (.9 and .10, the host), never 0 or 3.
        {"a round of host numbers, then given up",
         0xFFFFFFFC,
         {0x0A000005, 0x0A000006},
         {{0x0A000005, 0xC0A80109}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HALDiscoveryAck> acks;
        for (uint32_t ip : c.cameras) {
            acks.push_back(ack(ip));
        }
        std::vector<std::pair<uint32_t, uint32_t>> forced;
        // The callback stands in for sending a FORCEIP and records each choice in order. When two
        // cameras share an address both are moved, so the same old address appears twice.
        hal::GigEChooseAddresses(acks.data(), static_cast<uint32_t>(acks.size()), host, c.mask,
                                 static_cast<uint32_t>(acks.size()),
                                 [&](const HALDiscoveryAck& which, uint32_t address) {
                                     forced.emplace_back(which.currentIp, address);
                                 });
        EXPECT_EQ(forced, c.forced);
    }
}

}  // namespace
