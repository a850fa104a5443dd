/*
 * Runs register, memory and discovery transactions against a simulated GigE camera and checks what
 * they return when the camera answers late, wrongly or not at all. A camera test queues a fault
 * rule before the call it is meant for, and the outcome comes back as a HALError plus the caller's
 * buffers. The calls go through the fixture's record, whose 150 ms time-out a pending acknowledge
 * may stretch during a transaction but which must read 150 again afterwards. The last two tests
 * need no camera: they build packets and compare them byte by byte.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "src/gvcp/gvcp.h"
#include "tests/src/GigE/GigETestCamera.h"

namespace {

using sim::GigESimFault;
using sim::GigESimFaultRule;
using vt2test::GigESimFixture;

// Sets just the fault; a test then fills in the fields that its fault needs, and the others stay
// at the rule's defaults.
GigESimFaultRule Rule(GigESimFault fault) {
    GigESimFaultRule rule;
    rule.fault = fault;
    return rule;
}

// Holds two different known values in neighbouring registers, 0x11111111 at 0x0100 and 0x22222222
// four bytes on at 0x0104, so a read of two shows that both values arrived and in the right order.
class GvcpTransaction : public GigESimFixture {
  protected:
    void SetUp() override {
        GigESimFixture::SetUp();
        // A fatal assertion inside the base SetUp would return from that function only and this
        // one would go on, so the camera is checked before it is used.
        if (camera) {
            camera->SetRegister(0x0100, 0x11111111);
            camera->SetRegister(0x0104, 0x22222222);
        }
    }
    // Asks for both registers in one request, so a complete acknowledge carries 8 bytes of values.
    // An answer is matched to its request by id, which is why tests making several calls pass a
    // new id each time.
    HALError ReadTwo(uint32_t* values, uint16_t id = 7) {
        return gvcp_read_reg(record.get(), 0x0100, values, 2, id);
    }
};

TEST_F(GvcpTransaction, PendingAckExtendsTheWaitAndTheTimeOutIsPutBack) {
    GigESimFaultRule rule = Rule(GigESimFault::kPendingThenAck);
    // The pending acknowledge announces 1000 ms, enough to cover the answer at 450 ms. Without
    // that extension the read would give up at 150 ms.
    rule.pendingMs = 1000;
    rule.delayMs = 450;  // three times the record's own time-out
    Faults().Add(rule);

    uint32_t values[2] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadTwo(values), HalOk);
    // The bound lies 10 ms under the delay to leave room for timer differences, yet far above 150
    // ms, so it still shows that the read waited for the delayed answer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(440));
    EXPECT_EQ(values[0], 0x11111111u);
    EXPECT_EQ(values[1], 0x22222222u);
    EXPECT_EQ(record->timeoutMs.load(), 150u);
}

TEST_F(GvcpTransaction, PendingAckThenSilenceTimesOutAndPutsTheTimeOutBack) {
    GigESimFaultRule rule = Rule(GigESimFault::kPendingThenSilence);
    // Nothing follows the pending acknowledge, so the extended wait runs out. The time-out has to
    // be put back on this failing path as well, or later calls on the same record would wait for
    // 120 ms.
    rule.pendingMs = 120;
    Faults().Add(rule);
    uint32_t value = 0;
    EXPECT_EQ(gvcp_read_reg(record.get(), 0x0100, &value, 1, 3), HalTimeout);
    EXPECT_EQ(record->timeoutMs.load(), 150u);
}

TEST_F(GvcpTransaction, EndlessPendingAcksEndTheTransaction) {
    GigESimFaultRule rule = Rule(GigESimFault::kPendingThenSilence);
    rule.pendingMs = 1000;
    // Sends four more pending acknowledges than the limit, 2 ms apart. Each one announces 1000 ms,
    // so it is their number and not the clock that ends the call, hence HalProtocolError instead
    // of HalTimeout.
    rule.repeat = kGvcpMaxPendingAcks + 4;
    rule.delayMs = 2;
    Faults().Add(rule);
    uint32_t value = 0;
    EXPECT_EQ(gvcp_read_reg(record.get(), 0x0100, &value, 1, 3), HalProtocolError);
    EXPECT_EQ(record->timeoutMs.load(), 150u);
}

// The same status can give different results: 0x8003 becomes HalInvalidArgument for a register
// read but HalProtocolError for a register write or a memory read. A change to the mapping must
// therefore keep the command in view.
TEST_F(GvcpTransaction, StatusAnswers) {
    struct Case {
        uint16_t command;
        uint16_t status;
        HALError expected;
    } cases[] = {
        {kGvcpReadRegCmd, 0x8003, HalInvalidArgument}, {kGvcpReadRegCmd, 0x8002, HalProtocolError},
        {kGvcpWriteRegCmd, 0x8003, HalProtocolError},  {kGvcpReadMemCmd, 0x8003, HalProtocolError},
        {kGvcpWriteMemCmd, 0x8006, HalProtocolError},
    };
    uint16_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.command << " status " << c.status);
        GigESimFaultRule rule = Rule(GigESimFault::kStatus);
        // Ties the rule to the command under test, so the status goes out in answer to that kind
        // of request.
        rule.command = c.command;
        rule.status = c.status;
        Faults().Add(rule);
        uint32_t values[2] = {1, 2};
        uint8_t bytes[8] = {};
        HALError result = HalOk;
        switch (c.command) {
            case kGvcpReadRegCmd:
                result = gvcp_read_reg(record.get(), 0x0100, values, 1, id++);
                break;
            case kGvcpWriteRegCmd:
                result = gvcp_write_reg(record.get(), 0x0100, values, 1, id++);
                break;
            case kGvcpReadMemCmd:
                result = gvcp_read_mem(record.get(), 0x0100, bytes, 8, id++);
                break;
            // Takes the one command left in the table, kGvcpWriteMemCmd. A new command added to
            // the table needs its own case, or it would run as a memory write.
            default:
                result = gvcp_write_mem(record.get(), 0x0100, bytes, 8, id++);
                break;
        }
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(GvcpTransaction, AnAckWithAnotherIdIsSkipped) {
    // The wrong answer comes first and the right one after it, so the read must keep listening
    // after a mismatch instead of failing on it.
    Faults().Add(Rule(GigESimFault::kWrongIdFirst));
    uint32_t values[2] = {};
    EXPECT_EQ(ReadTwo(values), HalOk);
    EXPECT_EQ(values[1], 0x22222222u);
}

// A reply that comes after the time-out reaches the re-created socket (same port) and is
// skipped by the next transaction, which takes only its own id.
TEST_F(GvcpTransaction, ALateAnswerIsSkippedByTheNextTransaction) {
    GigESimFaultRule rule = Rule(GigESimFault::kLate);
    // 250 ms is past the 150 ms time-out, so the answer is sent when the first read has already
    // given up.
    rule.delayMs = 250;
    Faults().Add(rule);
    // With no retries the first read makes a single attempt and ends in HalTimeout; a repeated
    // request could otherwise be answered in time.
    record->retries = 0;
    uint32_t value = 0;
    EXPECT_EQ(gvcp_read_reg(record.get(), 0x0100, &value, 1, 40), HalTimeout);
    // Waits until the camera has logged its reply. Without this the second read could run before
    // the late datagram exists, and the test would not exercise the skipping.
    ASSERT_TRUE(camera->Log().WaitFor(
        [](const std::vector<sim::GigESimLogEntry>& entries) {
            for (const auto& entry : entries) {
                if (entry.kind == sim::GigESimLogEntry::Kind::kReply) {
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(2)));
    // Changing the register after the late reply makes the two answers tell apart: 0x33333333 can
    // come only from the request with id 41, not from the leftover of id 40.
    camera->SetRegister(0x0100, 0x33333333);
    EXPECT_EQ(gvcp_read_reg(record.get(), 0x0100, &value, 1, 41), HalOk);
    EXPECT_EQ(value, 0x33333333u);
}

TEST_F(GvcpTransaction, WriteMemAnsweredByPendingAckFails) {
    GigESimFaultRule rule = Rule(GigESimFault::kPendingThenAck);
    // The same fault that a register read waits out is an error for a memory write, and the
    // record's time-out must still read 150 afterwards.
    rule.command = kGvcpWriteMemCmd;
    rule.pendingMs = 100;
    Faults().Add(rule);
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(gvcp_write_mem(record.get(), 0x0200, data, 4, 9), HalProtocolError);
    EXPECT_EQ(record->timeoutMs.load(), 150u);
}

TEST_F(GvcpTransaction, RegisterAndMemoryRoundTrip) {
    // Writes in one form and reads in the other to pin the byte order: the high byte goes first,
    // so 0xA1A2A3A4 starts the memory with 0xA1, and the third value ends it with 0xC4. The other
    // way round, bytes 9, 8, 7, 6 read back as 0x09080706.
    const uint32_t written[3] = {0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4};
    ASSERT_EQ(gvcp_write_reg(record.get(), 0x0300, written, 3, 1), HalOk);
    uint8_t bytes[12] = {};
    ASSERT_EQ(gvcp_read_mem(record.get(), 0x0300, bytes, 12, 2), HalOk);
    EXPECT_EQ(bytes[0], 0xA1);
    EXPECT_EQ(bytes[11], 0xC4);
    const uint8_t memory[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    ASSERT_EQ(gvcp_write_mem(record.get(), 0x0400, memory, 8, 3), HalOk);
    uint32_t values[2] = {};
    ASSERT_EQ(gvcp_read_reg(record.get(), 0x0400, values, 2, 4), HalOk);
    EXPECT_EQ(values[0], 0x09080706u);
    EXPECT_EQ(values[1], 0x05040302u);
}

// Acknowledges that disagree with what arrived, or carry less than was asked, are protocol
// errors; nothing is read or written past the datagram.
TEST_F(GvcpTransaction, MalformedAcknowledgesAnswer3) {
    // A correct answer to ReadTwo is 16 bytes: an 8-byte header, with 8 in its length field, and
    // two 4-byte values. "odd length" agrees with itself, as 8 + 6 = 14, but 6 bytes are not whole
    // registers. "cut inside the values" keeps 13 bytes, so one value and a single byte of the
    // next.
    struct Case {
        const char* name;
        GigESimFault fault;
        uint32_t lengthField;
        uint32_t datagramSize;
    } cases[] = {
        {"length 0", GigESimFault::kLengthField, 0, 0},
        {"length 4", GigESimFault::kLengthField, 4, 0},
        {"length 590", GigESimFault::kLengthField, 590, 0},
        {"length 596", GigESimFault::kLengthField, 596, 0},
        {"length 596, datagram beyond the buffer", GigESimFault::kLengthField, 596, 700},
        {"length 65535", GigESimFault::kLengthField, 65535, 0},
        {"length 65535, full buffer", GigESimFault::kLengthField, 65535, 598},
        {"odd length", GigESimFault::kLengthField, 6, 14},
        {"4-byte datagram", GigESimFault::kTruncate, 0, 4},
        {"header only", GigESimFault::kTruncate, 0, 8},
        {"cut inside the values", GigESimFault::kTruncate, 0, 13},
        {"fewer values", GigESimFault::kShortAck, 0, 0},
    };
    uint16_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GigESimFaultRule rule = Rule(c.fault);
        rule.lengthField = c.lengthField;
        rule.datagramSize = c.datagramSize;
        Faults().Add(rule);
        uint32_t values[2] = {0xDEAD, 0xBEEF};
        EXPECT_EQ(ReadTwo(values, id++), HalProtocolError);
    }
    // A short memory acknowledge too.
    GigESimFaultRule rule = Rule(GigESimFault::kShortAck);
    Faults().Add(rule);
    uint8_t bytes[8] = {};
    EXPECT_EQ(gvcp_read_mem(record.get(), 0x0100, bytes, 8, id++), HalProtocolError);
}

TEST_F(GvcpTransaction, DatagramsFromOtherSourcesAreDroppedWithinOneDeadline) {
    // A stray datagram before the answer loses nothing.
    Faults().Add(Rule(GigESimFault::kStrayThenAck));
    uint32_t values[2] = {};
    EXPECT_EQ(ReadTwo(values, 40), HalOk);
    EXPECT_EQ(values[1], 0x22222222u);

    // Strays every 50 ms keep coming past the record's 150 ms: they do not stretch the wait.
    GigESimFaultRule rule = Rule(GigESimFault::kStrayThenAck);
    // Eight strays 50 ms apart span about 400 ms. If each one restarted the 150 ms wait, the read
    // would last until the real answer and return HalOk.
    rule.repeat = 8;
    rule.delayMs = 50;
    Faults().Add(rule);
    EXPECT_EQ(ReadTwo(values, 41), HalTimeout);

    // Only the camera's own answer counts: one from another port alone is no answer.
    Faults().Add(Rule(GigESimFault::kOtherSource));
    EXPECT_EQ(ReadTwo(values, 42), HalTimeout);
}

TEST_F(GvcpTransaction, DiscoveryCollectsUntilTheTimeOutAndReportsTheNeededCount) {
    HALDiscoveryAck found[2] = {};
    // The count goes in as the capacity of the array and comes out as the number of answers.
    uint32_t count = 2;
    ASSERT_EQ(gvcp_discovery(record.get(), found, &count), HalOk);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(found[0].currentIp, camera->Id().ip);
    EXPECT_EQ(found[0].macLow, camera->Id().macLow);
    EXPECT_EQ(std::string(found[0].serialNumber, 7), "9021345");

    // Two acknowledges meet room for one. The count still reports 2, so a caller can retry with a
    // larger array; it also shows that identical answers are counted separately.
    Faults().Add(Rule(GigESimFault::kDuplicate));
    count = 1;
    EXPECT_EQ(gvcp_discovery(record.get(), found, &count), HalArrayTooSmall);
    EXPECT_EQ(count, 2u);

    // What is not a discovery acknowledge is skipped: a failing status, another id, another
    // application's datagram before the answer.
    GigESimFaultRule failing = Rule(GigESimFault::kStatus);
    failing.status = 0x8001;
    Faults().Add(failing);
    count = 2;
    // Finding no camera is a success with a count of 0, not a time-out error, since discovery
    // listens until its time is up in any case.
    EXPECT_EQ(gvcp_discovery(record.get(), found, &count), HalOk);
    EXPECT_EQ(count, 0u);

    GigESimFaultRule junk = Rule(GigESimFault::kJunkThenAck);
    junk.raw = {0x42, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01};
    junk.delayMs = 60;
    Faults().Add(junk);
    Faults().Add(Rule(GigESimFault::kWrongIdFirst));
    // Two runs for the two rules queued above. The count is set again each time because the call
    // overwrites it.
    for (int run = 0; run < 2; ++run) {
        count = 2;
        EXPECT_EQ(gvcp_discovery(record.get(), found, &count), HalOk);
        EXPECT_EQ(count, 1u);
    }
}

TEST(GvcpMessages, EventAcknowledgeBytes) {
    uint8_t* packet = nullptr;
    uint32_t size = 0;
    // The builder allocates the packet and the caller must release it with gvcp_free_packet. The
    // id 0x1234 goes out high byte first at offsets 6 and 7, and one further byte follows the
    // 8-byte header, which makes 9.
    ASSERT_EQ(gvcp_build_event_ack(&packet, kGvcpEventDataAck, 0x1234, 0, &size), HalOk);
    ASSERT_EQ(size, 9u);
    const std::vector<uint8_t> bytes(packet, packet + size);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0xC3, 0x00, 0x00, 0x12, 0x34, 0x00}));
    hal::gvcp_free_packet(packet);
}

TEST(GvcpMessages, CommandHeaderAndResendFrame) {
    uint8_t* packet = nullptr;
    uint32_t size = 0;
    const uint8_t payload[4] = {0, 0, 0x09, 0x38};
    ASSERT_EQ(gvcp_build_command(&packet, &size, kGvcpReadRegCmd, 0x01, 0xBEEF, payload, 4), HalOk);
    const std::vector<uint8_t> bytes(packet, packet + size);
    // The header holds 0x42, the flag byte 0x01, then command 0x0080, payload length 4 and id
    // 0xBEEF as 16-bit values, high byte first; the payload follows unchanged.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0xBE, 0xEF, 0, 0,
                                           0x09, 0x38}));
    hal::gvcp_free_packet(packet);
    EXPECT_EQ(gvcp_build_command(nullptr, &size, kGvcpReadRegCmd, 1, 1, nullptr, 0),
              HalInvalidArgument);

    const uint8_t cameraMac[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t hostMac[6] = {7, 8, 9, 10, 11, 12};
    // The 62 bytes are 14 of Ethernet header, 20 of IPv4, 8 of UDP and 20 of GVCP. The caller
    // supplies the buffer, so there is nothing to free here.
    uint8_t frame[62];
    const uint32_t cameraIp = htonl(0x0A000005);
    const uint32_t hostIp = htonl(0x0A000001);
    // The camera's addresses come before the host's in the arguments, but the frame travels from
    // host to camera. IP addresses and port are passed in network byte order.
    ASSERT_EQ(gvcp_build_resend_frame(cameraMac, hostMac, cameraIp, hostIp, htons(4210), 3, frame),
              HalOk);
    EXPECT_EQ(frame[12], 0x08);
    EXPECT_EQ(frame[14], 0x45);
    EXPECT_EQ(frame[17], 48);  // IPv4 total length
    EXPECT_EQ(frame[22], 64);
    EXPECT_EQ(frame[23], 17);
    EXPECT_EQ(frame[29], 1);  // source 10.0.0.1
    EXPECT_EQ(frame[33], 5);  // destination 10.0.0.5
    EXPECT_EQ(frame[34] * 256 + frame[35], 4210);
    EXPECT_EQ(frame[36] * 256 + frame[37], 3956);
    // The UDP length covers its own header: 8 + 20 = 28. With the 20-byte IPv4 header that gives
    // the total of 48 checked above, and the GVCP length of 12 leaves out its own 8-byte header.
    EXPECT_EQ(frame[39], 28);
    const std::vector<uint8_t> gvcp(frame + 42, frame + 50);
    EXPECT_EQ(gvcp, (std::vector<uint8_t>{0x42, 0, 0, 0x40, 0, 12, 0, 0}));
    EXPECT_EQ(frame[50] * 256 + frame[51], 3);  // the stream channel
    EXPECT_EQ(frame[61], 0);
    EXPECT_EQ(gvcp_build_resend_frame(nullptr, hostMac, 0, 0, 0, 0, frame), HalInvalidArgument);
}

}  // namespace
