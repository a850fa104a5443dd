#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "sim/gige/GigESimCamera.h"

namespace {

using sim::GigESimCamera;
using sim::GigESimDatagram;
using sim::GigESimFault;
using sim::GigESimFaultRule;

// Takes ip and port in host order and converts both, so callers can write 0x7F000001 for
// 127.0.0.1.
sockaddr_in Peer(uint16_t port, uint32_t ip = 0x7F000001) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(ip);
    peer.sin_port = htons(port);
    return peer;
}

// Builds an 8 byte header, with key 0x42, flags 0x01, command, length and id, followed by the
// words in big-endian order.
std::vector<uint8_t> Command(uint16_t command, uint16_t id, std::vector<uint32_t> words) {
    std::vector<uint8_t> out = {
        0x42, 0x01, static_cast<uint8_t>(command >> 8), static_cast<uint8_t>(command),
        0,    0,    static_cast<uint8_t>(id >> 8),      static_cast<uint8_t>(id)};
    for (uint32_t word : words) {
        out.resize(out.size() + 4);
        platform::StoreBe32(out.data() + out.size() - 4, word);
    }
    // The length counts the payload without the header and is known only now. Just its low byte is
    // filled in, which limits the payload to 255 bytes, or 63 words; one word gives 4.
    out[5] = static_cast<uint8_t>(out.size() - 8);
    return out;
}

std::vector<GigESimDatagram> Send(GigESimCamera& camera, const std::vector<uint8_t>& bytes,
                                  uint16_t port = 4210) {
    return camera.OnDatagram(Peer(port), bytes.data(), bytes.size());
}

// A reply opens with its status where a request has key and flags. The caller must have made sure
// that there is a reply.
uint16_t Status(const GigESimDatagram& d) {
    return platform::LoadBe16(d.bytes.data());
}

TEST(GigESimCamera, RegistersAnswerInsideTheMapAndRefuseOutside) {
    GigESimCamera camera;
    camera.SetRegister(0x0938, 3000);
    auto replies = Send(camera, Command(0x0080, 5, {0x0938}));
    ASSERT_EQ(replies.size(), 1u);
    // Status 0, answer 0x0081, length 4, the id 5 of the request, then the value: 0x0BB8 is 3000.
    EXPECT_EQ(replies[0].bytes,
              (std::vector<uint8_t>{0, 0, 0, 0x81, 0, 4, 0, 5, 0, 0, 0x0B, 0xB8}));

    // The first address is valid and the second is not, so the reply has an error status but still
    // holds one value: 8 + 4 = 12 bytes.
    replies = Send(camera, Command(0x0080, 6, {0x0938, 0x12340000}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Status(replies[0]), 0x8003);
    EXPECT_EQ(replies[0].bytes.size(), 12u);  // the values up to the failing address
}

TEST(GigESimCamera, OlderProtocolSharesSpace7FWithGvcpAndKeepsTheOthersApart) {
    GigESimCamera camera;
    camera.SetRegister(0xF0F00600, 0xA0B0C0D0);
    // Byte 1 is the address space, the next four are the address 0xF0F00600, and the last two are
    // the length, 4. The value set through the plain register call shows up here because space
    // 0x7F is that same map.
    const std::vector<uint8_t> read = {0xC0, 0x7F, 0xF0, 0xF0, 0x06, 0x00, 0x00, 0x04};
    auto replies = Send(camera, read);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, (std::vector<uint8_t>{0xC0, 0x7F, 0xF0, 0xF0, 0x06, 0x00, 0, 4,
                                                      0xA0, 0xB0, 0xC0, 0xD0}));

    const std::vector<uint8_t> write = {0x40, 0x81, 0, 0, 0x01, 0x00, 0, 4, 1, 2, 3, 4};
    replies = Send(camera, write);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, (std::vector<uint8_t>{0x41, 0x81, 0, 0, 0x01, 0x00, 0, 4}));
    EXPECT_EQ(camera.Register(0x100, 0x81), 0x01020304u);
    // The write went to space 0x81, so the same address in the default map and in space 0x80 must
    // still read 0.
    EXPECT_EQ(camera.Register(0x100), 0u);
    EXPECT_EQ(camera.Register(0x100, 0x80), 0u);
}

TEST(GigESimCamera, ControlPrivilegeBelongsToTheClaimingApplication) {
    GigESimCamera camera;
    // Writing 2 to 0x0A00 claims control. The camera then publishes the owner's port at 0x0A04 and
    // its address at 0x0A14.
    auto replies = Send(camera, Command(0x0082, 1, {0x0A00, 2}), 4210);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Status(replies[0]), 0);
    EXPECT_EQ(camera.Register(0x0A04), 4210u);
    EXPECT_EQ(camera.Register(0x0A14), 0x7F000001u);

    // The same host on another port is another application, so neither its claim nor its memory
    // write is accepted.
    replies = Send(camera, Command(0x0082, 2, {0x0A00, 2}), 4211);
    EXPECT_EQ(Status(replies[0]), 0x8006);
    replies = Send(camera, Command(0x0086, 3, {0x0400, 7}), 4211);
    EXPECT_EQ(Status(replies[0]), 0x8006);
    // Reads stay open to everyone.
    replies = Send(camera, Command(0x0080, 4, {0x0A04}), 4211);
    EXPECT_EQ(Status(replies[0]), 0);

    // Writing 0 from the owning port gives control up, after which port 4211 can claim it.
    Send(camera, Command(0x0082, 5, {0x0A00, 0}), 4210);
    replies = Send(camera, Command(0x0082, 6, {0x0A00, 2}), 4211);
    EXPECT_EQ(Status(replies[0]), 0);
}

std::vector<uint8_t> ForceIp(uint16_t macHigh, uint32_t macLow, uint32_t ip) {
    std::vector<uint8_t> command = Command(0x0004, 1, std::vector<uint32_t>(14, 0));
    platform::StoreBe16(&command[8 + 2], macHigh);
    platform::StoreBe32(&command[8 + 4], macLow);
    platform::StoreBe32(&command[8 + 20], ip);
    platform::StoreBe32(&command[8 + 36], 0xFFFFFF00);
    return command;
}

TEST(GigESimCamera, ThePrimaryApplicationSwitchesTheHeartbeatOffWhereTheCapabilitySaysSo) {
    for (bool announced : {false, true}) {
        SCOPED_TRACE(announced);
        GigESimCamera camera;
        const uint32_t capability = camera.Register(GigESimCamera::kRegCapability);
        camera.SetRegister(GigESimCamera::kRegCapability,
                           announced ? capability | GigESimCamera::kCapabilityHeartbeatDisable
                                     : capability & ~GigESimCamera::kCapabilityHeartbeatDisable);
        Send(camera, Command(0x0082, 1, {GigESimCamera::kRegControlPrivilege, 2}));
        // The disable bit is written in both rounds, but it takes effect only where the capability
        // was announced.
        Send(camera, Command(0x0082, 2, {GigESimCamera::kRegGvcpConfiguration, 1}));
        ASSERT_TRUE(camera.Controlled());
        // Every moment without a beat is now too long.
        camera.SetRegister(GigESimCamera::kRegHeartbeatTimeout, 0);
        camera.Tick();
        // With the heartbeat in force the timeout of 0 has expired, so Tick() drops the control;
        // with it disabled the application keeps it.
        EXPECT_EQ(camera.Controlled(), announced);
    }
}

TEST(GigESimCamera, DiscoveryAnswersUnicastOrByBroadcastToARequesterOffItsSubnet) {
    GigESimCamera camera;  // 127.0.0.2/8
    std::vector<uint8_t> discovery = Command(0x0002, 1, {});
    discovery[1] = 0x11;
    struct Case {
        uint32_t requester;
        uint8_t flags;
        uint32_t destination;
    } cases[] = {
        {0x7F000001, 0x11, 0x7F000001},
        {0x0A010101, 0x11, 0xFFFFFFFF},
        {0x0A010101, 0x01, 0x0A010101},
    };
    for (const Case& c : cases) {
        discovery[1] = c.flags;
        const auto replies =
            camera.OnDatagram(Peer(4310, c.requester), discovery.data(), discovery.size(), true);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(ntohl(replies[0].destination.sin_addr.s_addr), c.destination);
        EXPECT_EQ(ntohs(replies[0].destination.sin_port), 4310);
        ASSERT_EQ(replies[0].bytes.size(), 256u);
        EXPECT_EQ(platform::LoadBe16(&replies[0].bytes[2]), 0x0003);
        // The camera's own address is in the answer, so a client can learn it even from a
        // broadcast.
        EXPECT_EQ(platform::LoadBe32(&replies[0].bytes[44]), 0x7F000002u);
    }
}

TEST(GigESimCamera, ForceIpReaddressesTheMatchingCameraUnlessAnApplicationControlsIt) {
    GigESimCamera camera;
    EXPECT_TRUE(Send(camera, ForceIp(0x00C0, 0xDE000000, 0x7F000009)).empty());  // another MAC

    auto replies = Send(camera, ForceIp(0x00C0, 0xDE123456, 0x7F000009));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(platform::LoadBe16(&replies[0].bytes[2]), 0x0005);
    // The answer goes to the sender of the command, while the camera itself has already moved to
    // 127.0.0.9.
    EXPECT_EQ(ntohl(replies[0].destination.sin_addr.s_addr), 0x7F000001u);
    EXPECT_EQ(camera.CurrentIp(), 0x7F000009u);
    EXPECT_EQ(camera.Register(0x0034), 0xFFFFFF00u);

    // Once an application holds control, even the right MAC gets no answer and the address stays.
    ASSERT_EQ(Send(camera, Command(0x0082, 1, {0x0A00, 2})).size(), 1u);
    EXPECT_TRUE(Send(camera, ForceIp(0x00C0, 0xDE123456, 0x7F00000A)).empty());
    EXPECT_EQ(camera.CurrentIp(), 0x7F000009u);
}

TEST(GigESimCamera, ABroadcastReachesOnlyDiscoveryForceIpAndOlderReads) {
    GigESimCamera camera;
    camera.SetRegister(0xF0000400, 0x04040404);
    const std::vector<uint8_t> read = {0xC0, 0x7F, 0xF0, 0x00, 0x04, 0x00, 0x00, 0x04};
    const std::vector<uint8_t> write = {0x40, 0x7F, 0xF0, 0x00, 0x04, 0x00, 0, 4, 1, 2, 3, 4};
    const std::vector<uint8_t> readReg = Command(0x0080, 3, {0x0938});
    // The last argument marks the datagram as broadcast. The older read is answered, while the
    // older write and the GVCP register read are ignored without an error reply.
    EXPECT_EQ(camera.OnDatagram(Peer(4210), read.data(), read.size(), true).size(), 1u);
    EXPECT_TRUE(camera.OnDatagram(Peer(4210), write.data(), write.size(), true).empty());
    EXPECT_TRUE(camera.OnDatagram(Peer(4210), readReg.data(), readReg.size(), true).empty());
    // The ignored write must not have changed the register either.
    EXPECT_EQ(camera.Register(0xF0000400), 0x04040404u);
}

TEST(GigESimCamera, ItsCapabilityAndFirstUrlDescribeWhatAStandardClientNeeds) {
    for (bool concatenation : {true, false}) {
        GigESimCamera::Identity identity;
        identity.concatenation = concatenation;
        identity.packetResend = concatenation;  // both ways of the resend bit
        GigESimCamera camera(identity);
        // The two values differ in bits 0x04 and 0x01, which follow the two identity switches set
        // above; 0x22 is present both times.
        EXPECT_EQ(camera.Register(0x0934), concatenation ? 0x27u : 0x22u);
        const std::vector<uint8_t> urlBytes = camera.Memory(0x0200, 512);
        const std::string url(reinterpret_cast<const char*>(urlBytes.data()));
        unsigned address = 0;
        unsigned size = 0;
        // The URL gives address and size in hexadecimal, and both are needed to find the
        // description in memory.
        ASSERT_EQ(std::sscanf(url.c_str(), "Local:sim-gige.xml;%x;%x", &address, &size), 2) << url;
        const std::vector<uint8_t> text = camera.Memory(address, size);
        const std::string& description = GigESimCamera::Description();
        // Only the length of the description is compared, since the announced size may be larger,
        // but not smaller.
        EXPECT_EQ(std::string(text.begin(), text.begin() + description.size()), description);
        // READMEM reaches all of it.
        auto replies = Send(camera, Command(0x0084, 9, {address + size - 8, 8}));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(Status(replies[0]), 0);
    }
}

TEST(GigESimCamera, FaultRulesSkipThenApplyAGivenNumberOfTimes) {
    GigESimCamera camera;
    GigESimFaultRule rule;
    rule.fault = GigESimFault::kSilence;
    rule.command = 0x0080;
    // Request 1 uses up the skip, requests 2 and 3 use up the two applications, and 4 and 5 are
    // answered again.
    rule.skip = 1;
    rule.times = 2;
    camera.Faults().Add(rule);
    std::vector<size_t> answers;
    for (uint16_t id = 1; id <= 5; ++id) {
        answers.push_back(Send(camera, Command(0x0080, id, {0})).size());
    }
    EXPECT_EQ(answers, (std::vector<size_t>{1, 0, 0, 1, 1}));
    const auto requests = camera.Log().Requests();
    ASSERT_EQ(requests.size(), 5u);
    // Silenced requests are logged as well, so index 1 is request 2, the first one the rule hit.
    EXPECT_EQ(requests[1].note, "fault");
    EXPECT_EQ(requests[4].requestId, 5);
}

}  // namespace
