/*
 * Checks how register and memory requests reach a simulated camera, judging both the result the
 * caller gets and the request log the simulator keeps. The HAL_GigE entry points pick GVCP or the
 * older protocol from the address and the kind of camera, while the HAL_Gvcp ones stay with GVCP.
 * Tests preset registers, call through the fixture's record, then compare protocols, codes, counts
 * and ids in the log. Fault rules added before a call make the simulator misbehave during it. The
 * log grows across the calls of a test, so expected totals include earlier requests unless it is
 * cleared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "GigETestCamera.h"
#include "platform/ByteOrder.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/gige_legacy.h"
#include "src/GigE/transport/AdapterCameraInfo.h"

namespace {

using sim::GigESimFault;
using sim::GigESimFaultRule;
using sim::GigESimLogEntry;
using Protocol = sim::GigESimLogEntry::Protocol;

class GigERegisterAccess : public vt2test::GigESimFixture {
  protected:
    void SetUp() override {
        GigESimFixture::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so this
        // body still runs and has to check that a camera exists.
        if (camera) {
            camera->SetRegister(0xF0F0073C, 0x0000000A);
            camera->SetRegister(0xF3000000, 0xCAFEBABE);
            camera->SetRegister(0x0938, 3000);
        }
    }
};

TEST_F(GigERegisterAccess, TheWindowChoosesTheProtocol) {
    uint32_t value = 0;
    ASSERT_EQ(HAL_GigEReadRegister(record.get(), 0xF0F0073C, 0xFFFF, &value), HalOk);
    EXPECT_EQ(value, 0x0Au);
    ASSERT_EQ(HAL_GigEReadRegister(record.get(), 0xF3000000, 0xFFFF, &value), HalOk);
    EXPECT_EQ(value, 0xCAFEBABEu);  // host order through the older protocol as well
    ASSERT_EQ(HAL_GvcpReadReg(record.get(), 0x0938, &value), HalOk);
    EXPECT_EQ(value, 3000u);

    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].protocol, Protocol::kGvcp);
    EXPECT_EQ(requests[0].code, kGvcpReadRegCmd);
    EXPECT_EQ(requests[1].protocol, Protocol::kLegacy);
    EXPECT_EQ(requests[1].code, 0xC07F);
    EXPECT_EQ(requests[1].count, 4u);
    EXPECT_EQ(requests[2].protocol, Protocol::kGvcp);
    EXPECT_EQ(requests[2].address, 0x0938u);
}

TEST_F(GigERegisterAccess, ACameraOfTheOlderProtocolGetsItForEveryAddress) {
    record->gigEVisionCamera = false;
    uint32_t value = 0;
    ASSERT_EQ(HAL_GigEReadRegister(record.get(), 0xF0F0073C, 0xFFFF, &value), HalOk);
    EXPECT_EQ(value, 0x0Au);
    ASSERT_EQ(HAL_GigEWriteRegister(record.get(), 0x00000010, 0xD001, 0x01020304), HalOk);
    // The address space 0xD001 travels in the command code: 0x81 is the low byte of the 0x4081
    // logged below, and the simulator's value is looked up under the same number.
    EXPECT_EQ(camera->Register(0x10, 0x81), 0x01020304u);
    // The GVCP-only entry points ignore the window and the camera kind.
    ASSERT_EQ(HAL_GvcpReadReg(record.get(), 0x0938, &value), HalOk);

    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].protocol, Protocol::kLegacy);
    EXPECT_EQ(requests[0].code, 0xC07F);
    EXPECT_EQ(requests[1].protocol, Protocol::kLegacy);
    EXPECT_EQ(requests[1].code, 0x4081);
    EXPECT_EQ(requests[2].protocol, Protocol::kGvcp);
}

TEST_F(GigERegisterAccess, OlderProtocolRefusesUnknownSpacesWithoutTraffic) {
    uint32_t value = 0;
    EXPECT_EQ(HAL_GigEReadRegister(record.get(), 0xF3000000, 0x1234, &value), HalFailed);
    EXPECT_EQ(HAL_GigEWriteRegister(record.get(), 0xF3000000, 0x1234, 1), HalFailed);
    // The refusal has to come before anything is sent. Waiting 100 ms gives a stray datagram time
    // to show up in the log.
    EXPECT_FALSE(camera->Log().WaitForRequests(1, std::chrono::milliseconds(100)));
}

TEST_F(GigERegisterAccess, OlderProtocolSkipsRepliesForOtherAddressesAndFromOtherSources) {
    for (GigESimFault fault : {GigESimFault::kWrongIdFirst, GigESimFault::kStrayThenAck}) {
        GigESimFaultRule rule;
        rule.fault = fault;
        // One use for the write and one for the read, so each call meets the bad reply first and
        // must keep waiting for the right one.
        rule.times = 2;
        Faults().Add(rule);
        ASSERT_EQ(HAL_GigEWriteRegister(record.get(), 0xF3000010, 0xFFFF, 0x55AA55AA), HalOk);
        uint32_t value = 0;
        ASSERT_EQ(HAL_GigEReadRegister(record.get(), 0xF3000010, 0xFFFF, &value), HalOk);
        EXPECT_EQ(value, 0x55AA55AAu);
    }
    uint32_t value = 0;

    // A reply that is too short is not skipped like the strays above: it ends the read with a
    // protocol error.
    GigESimFaultRule shortReply;
    shortReply.fault = GigESimFault::kShortAck;
    Faults().Add(shortReply);
    EXPECT_EQ(HAL_GigEReadRegister(record.get(), 0xF3000010, 0xFFFF, &value), HalProtocolError);
}

TEST_F(GigERegisterAccess, ASilentCameraSeesEveryRetryWithOneId) {
    GigESimFaultRule rule;
    rule.fault = GigESimFault::kSilence;
    // A count of -1 keeps the rule in force for the retries as well as the first request.
    rule.times = -1;
    Faults().Add(rule);
    uint32_t value = 0;
    EXPECT_EQ(HAL_GigEReadRegister(record.get(), 0xF0F0073C, 0xFFFF, &value), HalTimeout);
    // Four requests are the first try and three retries. Sharing one id lets a late reply to an
    // earlier try still answer the command.
    ASSERT_TRUE(camera->Log().WaitForRequests(4, std::chrono::seconds(2)));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.requestId, requests[0].requestId);
    }
}

TEST_F(GigERegisterAccess, BlocksGoInPiecesWithFreshIdsAndStopAtTheFirstFailure) {
    std::vector<uint8_t> pattern(1200);
    for (size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<uint8_t>(i * 7);
    }
    camera->SetMemory(0x1000, pattern.data(), pattern.size());

    std::vector<uint8_t> read(1200);
    // The count is in quadlets: 300 make 1200 bytes, sent as 512 + 512 + 176, so the second piece
    // starts at 0x1000 + 0x200 = 0x1200. The bytes arrive in the camera's order, unswapped.
    ASSERT_EQ(HAL_GvcpReadMem(record.get(), 0x1000, read.data(), 300), HalOk);
    EXPECT_EQ(read, pattern);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].count, 512u);
    EXPECT_EQ(requests[1].count, 512u);
    EXPECT_EQ(requests[2].count, 176u);
    EXPECT_EQ(requests[1].address, 0x1200u);
    // A fresh id for each piece keeps a late reply to one piece from being taken for the reply to
    // the next.
    EXPECT_EQ(
        std::set<uint16_t>({requests[0].requestId, requests[1].requestId, requests[2].requestId})
            .size(),
        3u);

    std::vector<uint32_t> values(300);
    ASSERT_EQ(HAL_GvcpReadRegBlock(record.get(), 0x1000, values.data(), 300), HalOk);
    // Register 128 sits at byte offset 512. Unlike the memory read, this call hands out host-order
    // values, hence the big-endian load of the pattern.
    EXPECT_EQ(values[128], platform::LoadBe32(&pattern[512]));
    requests = Requests();
    // Three requests are left from the memory read; then come the capability read and three
    // pieces, 256 registers in the first two and 44 in the last.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[3].address, 0x0934u);  // the capability register, read once
    EXPECT_EQ(requests[6].count, 44u);        // registers

    camera->Log().Clear();
    GigESimFaultRule rule;
    rule.fault = GigESimFault::kStatus;
    rule.status = 0x8002;
    // Lets the first piece through and fails the second. The third piece must then stay unsent,
    // which the wait for a third request confirms by timing out.
    rule.skip = 1;
    Faults().Add(rule);
    EXPECT_EQ(HAL_GigEReadRegisterBlock(record.get(), 0xF0F01000, 0xFFFF, read.data(), 300),
              HalProtocolError);
    EXPECT_FALSE(camera->Log().WaitForRequests(3, std::chrono::milliseconds(100)));
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(GigERegisterAccess, RegisterWritesStayWithinTheStandardPayload) {
    std::vector<uint32_t> values(150);
    for (uint32_t i = 0; i < values.size(); ++i) {
        values[i] = 0x01000000u + i;
    }
    ASSERT_EQ(HAL_GvcpWriteRegBlock(record.get(), 0x2000, values.data(), 150), HalOk);
    const auto requests = Requests();
    // One capability read and three writes: 67 + 67 + 16 = 150 registers. Each register takes an
    // address and a value, 8 bytes, so a full command carries 536 bytes.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].address, 0x0934u);
    EXPECT_EQ(requests[1].count, 67u);
    EXPECT_EQ(requests[2].count, 67u);
    EXPECT_EQ(requests[3].count, 16u);
    EXPECT_EQ(camera->Register(0x2000 + 4 * 149), 0x01000000u + 149);

    // Block writes through the window rule too, with host-order quadlets in.
    std::vector<uint8_t> block(600);
    for (size_t i = 0; i < block.size(); i += 4) {
        // The value encodes its own byte offset, so the last quadlet, at 596, must read 0xF0000000
        // + 596 on the camera.
        const uint32_t quadlet = 0xF0000000u + static_cast<uint32_t>(i);
        std::memcpy(&block[i], &quadlet, 4);
    }
    ASSERT_EQ(HAL_GigEWriteRegisterBlock(record.get(), 0xF0F02000, 0xFFFF, block.data(), 150),
              HalOk);
    EXPECT_EQ(camera->Register(0xF0F02000 + 596), 0xF0000000u + 596);
    // The same block through the older protocol's window. Reading it back must restore the
    // host-order bytes exactly, so the swaps in both directions have to cancel out.
    ASSERT_EQ(HAL_GigEWriteRegisterBlock(record.get(), 0xF3002000, 0xFFFF, block.data(), 150),
              HalOk);
    EXPECT_EQ(camera->Register(0xF3002000 + 596), 0xF0000000u + 596);
    std::vector<uint8_t> back(600);
    ASSERT_EQ(HAL_GigEReadRegisterBlock(record.get(), 0xF3002000, 0xFFFF, back.data(), 150), HalOk);
    EXPECT_EQ(back, block);
}

TEST_F(GigERegisterAccess, SeveralRegistersShareACommandOnlyWhenTheCameraSaysItConcatenates) {
    const uint32_t values[3] = {0xA1, 0xA2, 0xA3};
    struct Case {
        const char* name;
        bool concatenation;
        bool advertised;
        HALError result;
        // With concatenation all three registers fit one command; without it each needs its own,
        // so the log holds 1 + 2 * 1 = 3 or 1 + 2 * 3 = 7 requests.
        uint32_t commands;  // WRITEREG and READREG each, after the one capability read
    } cases[] = {
        {"concatenates", true, true, HalOk, 1},
        {"one operation per command", false, false, HalOk, 3},
        {"claims it but acts on the first only", false, true, HalProtocolError, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a camera of its own, so that its log starts empty and the capability
        // register is read again.
        server->Stop();
        sim::GigESimCamera::Identity identity;
        identity.concatenation = c.concatenation;
        StartCamera(identity);
        // The two values differ in the lowest bit, which is what advertises concatenation. It is
        // set apart from the camera's real behaviour so that the two can disagree.
        camera->SetRegister(0x0934, c.advertised ? 0x23 : 0x22);

        EXPECT_EQ(HAL_GvcpWriteRegBlock(record.get(), 0x3000, const_cast<uint32_t*>(values), 3),
                  c.result);
        // The camera that acts on the first register alone leaves the third at 0, and the call
        // must report that instead of success.
        EXPECT_EQ(camera->Register(0x3008), c.result == HalOk ? 0xA3u : 0u);
        uint32_t back[3] = {};
        EXPECT_EQ(HAL_GvcpReadRegBlock(record.get(), 0x3000, back, 3), c.result);
        if (c.result == HalOk) {
            EXPECT_EQ(back[2], 0xA3u);
        }
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 1 + 2 * c.commands);
        EXPECT_EQ(requests[0].address, 0x0934u);
        EXPECT_EQ(requests[1].count, 3 / c.commands);
    }
}

TEST_F(GigERegisterAccess, TheControlChannelKeepsItsPortAcrossATimeOut) {
    uint32_t claim = 2;
    ASSERT_EQ(HAL_GvcpWriteReg(record.get(), 0x0A00, &claim), HalOk);
    // Taking control records the controller's port in the camera, so commands from a different
    // port would no longer come from the controller.
    const uint16_t port = ntohs(record->localAddress.sin_port);
    EXPECT_EQ(camera->Register(0x0A04), port);

    GigESimFaultRule rule;
    rule.fault = GigESimFault::kSilence;
    Faults().Add(rule);
    uint32_t value = 0;
    // Without retries the read sends a single request and times out on it. The socket must survive
    // that, or the next write would leave from a new port and be refused.
    record->retries = 0;
    ASSERT_EQ(HAL_GvcpReadReg(record.get(), 0x0938, &value), HalTimeout);
    EXPECT_EQ(ntohs(record->socket->LocalAddress().sin_port), port);
    EXPECT_EQ(HAL_GigEWriteRegister(record.get(), 0xF0F00614, 0xFFFF, 0x80000000), HalOk);

    // Another application is refused while this one holds control.
    auto other = vt2test::MakeCameraRecord(server->Address());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(HAL_GigEWriteRegister(other.get(), 0xF0F00614, 0xFFFF, 0), HalProtocolError);
    EXPECT_EQ(camera->Register(0xF0F00614), 0x80000000u);
}

TEST_F(GigERegisterAccess, NullArgumentsAndTheAdapterPath) {
    uint32_t value = 0;
    EXPECT_EQ(HAL_GigEReadRegister(nullptr, 0xF0F0073C, 0xFFFF, &value), HalInvalidArgument);
    EXPECT_EQ(HAL_GigEReadRegister(record.get(), 0xF0F0073C, 0xFFFF, nullptr), HalInvalidArgument);
    // A count of zero is refused just like a null pointer.
    EXPECT_EQ(HAL_GvcpReadRegBlock(record.get(), 0, &value, 0), HalInvalidArgument);
    EXPECT_EQ(HAL_GvcpReadMem(record.get(), 0, nullptr, 1), HalInvalidArgument);

    // No adapter driver exists: its records have no channel, and nothing is retried.
    AdapterCameraInfo adapter;
    EXPECT_EQ(HAL_GigEReadRegister(&adapter, 0xF0F0073C, 0xFFFF, &value), HalInvalidHandle);
    EXPECT_EQ(HAL_GigEReadRegister(&adapter, 0xF3000000, 0xFFFF, &value), HalInvalidHandle);
    EXPECT_EQ(HAL_GvcpReadReg(&adapter, 0x0938, &value), HalInvalidHandle);
}

}  // namespace
