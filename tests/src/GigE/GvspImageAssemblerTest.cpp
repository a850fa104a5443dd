/*
 * Feeds hand-built GVSP datagrams to the packet helpers and the image assembler, then checks which
 * buffers come back, with what status and bytes. Short builders describe packets as plain records;
 * AssemblyFixture turns each into datagram bytes, or into an idle call. Finished images return
 * through a callback that copies the buffer, and resend requests land in a logging sender, so a
 * test compares both logs after feeding. The fixture never puts a delivered buffer back on the
 * free list, so the buffer count limits how many images a test can see.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "src/GigE/GvspImageAssembler.h"
#include "src/GigE/GvspPacket.h"

namespace {

using hal::GvspImageAssembler;

// The fields are big-endian: status in bytes 0 and 1, block id in 2 and 3, format in byte 4,
// packet id in the 24 bits of bytes 5 to 7. So 00 01 02 reads as packet 0x102, and the 0xAA behind
// it is payload that must not leak into the id.
TEST(GvspPacket, HeaderFromGoldenBytes) {
    const uint8_t payload[] = {0x00, 0x00, 0x12, 0x34, 0x03, 0x00, 0x01, 0x02, 0xAA};
    hal::GvspPacketHeader header;
    ASSERT_TRUE(hal::GvspParseHeader(payload, sizeof payload, &header));
    EXPECT_EQ(header.status, 0);
    EXPECT_EQ(header.blockId, 0x1234);
    EXPECT_EQ(header.format, 3);
    EXPECT_EQ(header.packetId, 0x000102u);

    const uint8_t resentTrailer[] = {0x01, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x02, 0xAD};
    ASSERT_TRUE(hal::GvspParseHeader(resentTrailer, sizeof resentTrailer, &header));
    EXPECT_EQ(header.status, 0x0100);
    EXPECT_EQ(header.blockId, 65535);
    EXPECT_EQ(header.format, 2);
    EXPECT_EQ(header.packetId, 0x2ADu);

    uint8_t written[8];
    hal::GvspWriteHeader(written, {0, 0x1234, 3, 0x102});
    EXPECT_EQ(std::memcmp(written, payload, 8), 0);
    EXPECT_FALSE(hal::GvspParseHeader(payload, 7, &header));
}

// Block ids wrap from 65535 to 1 and skip 0, so 65534 to 3 is 4 steps. An id up to 49 behind
// counts as older; from 50 behind on it is taken as a new block far ahead. So 10 against 70 is
// newer, with distance 65535 - 60 = 65475.
TEST(GvspPacket, BlockComparison) {
    struct Case {
        uint16_t newBlock, current;
        uint32_t result;
        uint16_t distance;
    } cases[] = {
        {10, 40, hal::kGvspBlockOlder, 30},  {10, 70, hal::kGvspBlockNewer, 65475},
        {3, 65534, hal::kGvspBlockNewer, 4}, {65534, 3, hal::kGvspBlockOlder, 4},
        {5, 5, hal::kGvspBlockSame, 0},      {1, 65535, hal::kGvspBlockNewer, 1},
        {41, 40, hal::kGvspBlockNewer, 1},   {65535, 1, hal::kGvspBlockOlder, 1},
        {1, 50, hal::kGvspBlockOlder, 49},   {1, 51, hal::kGvspBlockNewer, 65485},
    };
    for (const Case& c : cases) {
        // No row expects 0xFFFF, so a comparison that leaves the distance unwritten fails, also
        // for equal ids.
        uint16_t distance = 0xFFFF;
        EXPECT_EQ(hal::gige_compare_block_ids(c.newBlock, c.current, &distance), c.result)
            << c.newBlock << " against " << c.current;
        EXPECT_EQ(distance, c.distance) << c.newBlock << " against " << c.current;
    }
}

// The count rounds up: 683 packets of 1464 bytes hold 999912 bytes, so the last 88 of 1000000 need
// packet 684. An exact multiple adds no empty packet, and a payload size of 0 gives 0 instead of a
// division by zero.
TEST(GvspPacket, PacketsPerImage) {
    EXPECT_EQ(hal::gige_packets_per_image(1000000, 1500 - 36), 684u);
    EXPECT_EQ(hal::gige_packets_per_image(1464 * 3, 1464), 3u);
    EXPECT_EQ(hal::gige_packets_per_image(1, 1464), 1u);
    EXPECT_EQ(hal::gige_packets_per_image(0xFFFFFFFF, 1), 0xFFFFFFFFu);
    EXPECT_EQ(hal::gige_packets_per_image(100, 0), 0u);
}

// A stream of 10-byte images in packets of 4 payload bytes: payload ids 1..3, trailer 4.
constexpr uint32_t kImageSize = 10;
constexpr uint32_t kPayload = 4;
// Bytes kept behind the image in each buffer. The third packet fills only two bytes of a ten-byte
// image, so copying it whole would change the first two guard bytes.
constexpr uint32_t kGuard = 8;

// Both factors are odd, so neighbouring bytes differ, and so does the same offset in neighbouring
// blocks. A misplaced packet then shows up: byte 4 is 49 + 52 + 1 = 102 in block 7 and 109 in
// block 8.
uint8_t ImageByte(uint16_t block, uint64_t offset) {
    return static_cast<uint8_t>(block * 7 + offset * 13 + 1);
}

// One step of a test's script. An explicit length may cut the datagram, even below the 8 header
// bytes, but must not exceed the 12 bytes that Feed allocates.
struct Packet {
    uint16_t block;
    uint8_t format;
    uint32_t id;
    int length = -1;  // datagram bytes; -1: a full packet
    uint16_t status = 0;
    int64_t idleAt = -1;  // not a packet: the assembler's idle call at this time
};

// The leader has packet id 0, so payload ids start at 1 and the trailer takes the id after the
// last of them.
Packet L(uint16_t b) {
    return {b, 1, 0};
}
Packet P(uint16_t b, uint32_t id) {
    return {b, 3, id};
}
Packet T(uint16_t b, uint32_t id = 4) {
    return {b, 2, id};
}

std::vector<Packet> Block(uint16_t b) {
    return {L(b), P(b, 1), P(b, 2), P(b, 3), T(b)};
}

std::vector<Packet> Join(std::initializer_list<std::vector<Packet>> parts) {
    std::vector<Packet> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct Delivered {
    int buffer;
    uint32_t status;
    uint32_t receivedSize;
    uint32_t blockId;
    std::vector<uint8_t> bytes;  // the image and the guard behind it
    uint64_t timeStamp;
};

struct ResendCall {
    uint16_t block;
    uint32_t first, last;
    bool operator==(const ResendCall& o) const {
        return block == o.block && first == o.first && last == o.last;
    }
};

// A call is logged before the result is chosen, so a failing sender still shows what was asked.
class LogSender : public hal::GvspResendSender {
  public:
    bool SendResend(uint16_t block, uint32_t first, uint32_t last) override {
        calls.push_back({block, first, last});
        return !fail;
    }
    std::vector<ResendCall> calls;
    bool fail = false;
};

// Owns what the assembler works on. A null resend argument leaves the default settings and passes
// no sender, which is how the tests without resends run.
class AssemblyFixture {
  public:
    explicit AssemblyFixture(int buffers, const PacketResendInfo* resend = nullptr,
                             uint32_t imageSize = kImageSize)
        : m_imageSize(imageSize), m_storage(buffers, std::vector<uint8_t>()) {
        m_stream.packetSize = kPayload + hal::kGvspPacketOverhead;
        m_stream.imageSize = imageSize;
        m_stream.packetsPerImage = hal::gige_packets_per_image(imageSize, kPayload);
        if (resend != nullptr) {
            m_stream.resendSettings = *resend;
        }
        m_array.count = static_cast<uint32_t>(buffers);
        m_records.reset(new HALBuffer[buffers]);
        m_array.buffers = m_records.get();
        for (int i = 0; i < buffers; ++i) {
            m_storage[i].assign(imageSize + kGuard, 0xEE);
            // The storage must have its final size before its address is taken and must not be
            // resized later, since a reallocation would leave this pointer dangling.
            m_records[i].data = m_storage[i].data();
            // The size includes the guard, so the buffer size alone does not keep a write out of
            // it; the image size has to.
            m_records[i].bufferSize = imageSize + kGuard;
            // A value no test expects, so a completion that leaves blockId unwritten is noticed.
            m_records[i].blockId = 0xBEEF;
            platform::MutexLock hold(m_stream.freeListLock);
            m_stream.freeList.push_back(&m_records[i]);
        }
        m_stream.completionCallback = &AssemblyFixture::OnComplete;
        m_stream.callbackContext = this;
        m_assembler.reset(
            new GvspImageAssembler(&m_stream, &m_array, resend != nullptr ? &m_sender : nullptr));
    }

    // The time defaults to 0 and the vector overload passes none, so a script runs at 0 ms except
    // for its idle steps.
    void Feed(const Packet& packet, uint64_t nowMs = 0) {
        if (packet.idleAt >= 0) {
            m_assembler->OnIdle(static_cast<uint64_t>(packet.idleAt));
            return;
        }
        std::vector<uint8_t> datagram(8 + kPayload);
        hal::GvspWriteHeader(datagram.data(),
                             {packet.status, packet.block, packet.format, packet.id});
        if (packet.format == 3) {
            // The last packet carries a whole payload's worth too: only the image end cuts it.
            for (uint32_t i = 0; i < kPayload; ++i) {
                // Payload id 1 starts at offset 0, so id 3 covers offsets 8 to 11. For id 0 the
                // unsigned subtraction wraps, which is well defined and only gives filler bytes.
                datagram[8 + i] = ImageByte(packet.block, (packet.id - 1) * kPayload + i);
            }
        } else {
            datagram.resize(8 + 4);
        }
        // Only the length passed on shrinks; the full bytes stay in memory. An assembler that
        // ignored the length would therefore complete an image that must end with 30.
        const size_t length = packet.length < 0 ? datagram.size() : size_t(packet.length);
        m_assembler->OnDatagram(datagram.data(), length, nowMs);
    }
    void Feed(const std::vector<Packet>& packets) {
        for (const Packet& packet : packets) {
            Feed(packet);
        }
    }

    GvspImageAssembler& Assembler() { return *m_assembler; }
    LogSender& Sender() { return m_sender; }
    IsoPrivateGigEInfo& Stream() { return m_stream; }
    std::vector<uint8_t> Whole(uint16_t block) const {
        std::vector<uint8_t> bytes(m_imageSize + kGuard, 0xEE);
        for (uint32_t i = 0; i < m_imageSize; ++i) {
            bytes[i] = ImageByte(block, i);
        }
        return bytes;
    }
    const std::vector<Delivered>& Completions() const { return m_delivered; }

  private:
    // The fixture comes in through the context pointer. The index is the distance from the first
    // record, which is valid only for buffers of this fixture's own array.
    static void OnComplete(HALBuffer* buffer, void* context, uint32_t status) {
        auto* self = static_cast<AssemblyFixture*>(context);
        const int index = static_cast<int>(buffer - self->m_records.get());
        self->m_delivered.push_back({index, status, buffer->receivedSize, buffer->blockId,
                                     self->m_storage[index], buffer->timeStamp});
    }

    uint32_t m_imageSize;
    IsoPrivateGigEInfo m_stream;
    LogSender m_sender;
    HALBufferArray m_array;
    std::unique_ptr<HALBuffer[]> m_records;
    std::vector<std::vector<uint8_t>> m_storage;
    // Declared after the stream, sender, records and storage it points to, so it is destroyed
    // before them.
    std::unique_ptr<GvspImageAssembler> m_assembler;
    std::vector<Delivered> m_delivered;
};

// Status 0 is a complete image and 30 an incomplete one; for 30 the block is not looked at and
// stands at 0.
struct Expected {
    uint32_t status;
    uint16_t block;  // whose bytes a complete image holds
};

struct SequenceCase {
    const char* name;
    std::vector<Packet> packets;
    std::vector<Expected> expected;
    int buffers = 4;
};

std::vector<uint8_t> WholeImage(uint16_t block) {
    std::vector<uint8_t> bytes(kImageSize + kGuard, 0xEE);
    for (uint32_t i = 0; i < kImageSize; ++i) {
        bytes[i] = ImageByte(block, i);
    }
    return bytes;
}

// No resend settings are given here, so a gap is final: the trailer, or a packet of a newer block,
// closes the image with 30.
TEST(GvspImageAssembler, PacketSequences) {
    const uint16_t kMax = 65535;
    // Block 10 is 30 behind 40, so its packet is dropped and 40 completes; it is 60 behind 70, so
    // it starts a new image and 70 closes with 30. Completion also needs the trailer: in the
    // lost-trailer case all ten bytes are there, yet block 7 ends with 30. With a single buffer,
    // blocks 8 and 9 find none and give no completion at all.
    const std::vector<SequenceCase> cases = {
        {"in order", Block(7), {{0, 7}}},
        {"1, 3, 2", {L(7), P(7, 1), P(7, 3), P(7, 2), T(7)}, {{0, 7}}},
        {"lost payload", {L(7), P(7, 1), P(7, 3), T(7)}, {{30, 0}}},
        {"wrap",
         Join({Block(kMax - 1), Block(kMax), Block(1)}),
         {{0, kMax - 1}, {0, kMax}, {0, 1}}},
        {"10 while 40 is dropped",
         {L(40), P(40, 1), P(10, 2), P(40, 2), P(40, 3), T(40)},
         {{0, 40}}},
        {"10 while 70 is new",
         {L(70), P(70, 1), P(10, 1), P(10, 2), P(10, 3), T(10)},
         {{30, 0}, {0, 10}}},
        {"3 while 65534 is new",
         {L(kMax - 1), P(kMax - 1, 1), P(3, 1), P(3, 2), P(3, 3), T(3)},
         {{30, 0}, {0, 3}}},
        {"65534 while 3 is dropped",
         {L(3), P(3, 1), P(kMax - 1, 2), P(3, 2), P(3, 3), T(3)},
         {{0, 3}}},
        {"duplicates",
         {L(7), P(7, 1), P(7, 2), P(7, 2), P(7, 3), P(7, 1), P(7, 3), T(7)},
         {{0, 7}}},
        {"beyond the end", {L(7), P(7, 1), P(7, 2), P(7, 4), P(7, 9), P(7, 3), T(7)}, {{0, 7}}},
        {"dropped before assembly",
         {L(7),
          P(7, 0),
          {7, 3, 1, 5},
          {7, 3 | 0x80, 2},
          {0, 3, 2},
          P(7, 1),
          {7, 3, 2, 8},
          {7, 3, 2, -1, 0x0100},
          P(7, 2),
          {7, 3, 3, 7},
          P(7, 3),
          T(7)},
         {{0, 7}}},
        {"an empty payload holds no data", {L(7), P(7, 1), {7, 3, 2, 8}, P(7, 3), T(7)}, {{30, 0}}},
        {"a cut payload, then the whole one",
         {L(7), P(7, 1), {7, 3, 2, 10}, P(7, 2), P(7, 3), T(7)},
         {{0, 7}}},
        {"no free buffer", Join({Block(7), Block(8), Block(9)}), {{0, 7}}, 1},
        {"lost leader", {P(7, 1), P(7, 2), P(7, 3), T(7)}, {{0, 7}}},
        {"lost trailer, then the next block",
         Join({{L(7), P(7, 1), P(7, 2), P(7, 3)}, Block(8)}),
         {{30, 0}, {0, 8}}},
        {"a trailer alone", {T(7), Block(8)[0]}, {{30, 0}}},
        {"a skipped block",
         Join({{L(7), P(7, 1)}, {L(9), P(9, 1), P(9, 2), P(9, 3), T(9)}}),
         {{30, 0}, {0, 9}}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        AssemblyFixture fixture(c.buffers);
        fixture.Feed(c.packets);
        const auto& got = fixture.Completions();
        // Stops the case on a different count, since the loop reads both lists at the same index.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].status, c.expected[i].status) << "completion " << i;
            // Without resends the block number is not reported, so 0 is expected whichever block
            // was assembled.
            EXPECT_EQ(got[i].blockId, 0u) << "completion " << i;
            if (c.expected[i].status == 0) {
                EXPECT_EQ(got[i].receivedSize, kImageSize);
                EXPECT_EQ(got[i].bytes, WholeImage(c.expected[i].block)) << "completion " << i;
            }
            // Nothing is ever written past the image end.
            for (uint32_t g = kImageSize; g < kImageSize + kGuard; ++g) {
                ASSERT_EQ(got[i].bytes[g], 0xEE) << "completion " << i << " byte " << g;
            }
        }
    }
}

// The two seconds run from the last packet, not from the leader: 1200 + 2000 = 3200. At 1300 that
// leaves 1900 ms, 3199 is too early, and 3200 delivers the image with 30 although only its trailer
// is missing.
TEST(GvspImageAssembler, SilentBlockIsDeliveredAfterTwoSeconds) {
    AssemblyFixture fixture(2);
    fixture.Feed(L(7), 1000);
    fixture.Feed(P(7, 1), 1000);
    fixture.Feed(P(7, 2), 1100);
    fixture.Feed(P(7, 3), 1200);
    EXPECT_EQ(fixture.Assembler().MsUntilTimeout(1300), 1900);
    fixture.Assembler().OnIdle(3199);
    EXPECT_TRUE(fixture.Completions().empty());
    fixture.Assembler().OnIdle(3200);
    ASSERT_EQ(fixture.Completions().size(), 1u);
    EXPECT_EQ(fixture.Completions()[0].status, 30u);
    // With no block open there is nothing to wait for, which is reported as -1.
    EXPECT_EQ(fixture.Assembler().MsUntilTimeout(3300), -1);

    // The late trailer of the abandoned block changes nothing; the next block is assembled.
    for (const Packet& packet : Join({{T(7)}, Block(8)})) {
        fixture.Feed(packet, 3300);
    }
    // The trailer must neither deliver block 7 again nor take the second and last buffer, which
    // block 8 needs.
    ASSERT_EQ(fixture.Completions().size(), 2u);
    EXPECT_EQ(fixture.Completions()[1].status, 0u);
    EXPECT_EQ(fixture.Completions()[1].bytes, WholeImage(8));
}

// Status 0 makes the answer look like a first transmission; the 0x80xx values are errors. The
// payload is filled in either way, so an error packet must be turned down by its status, not for
// lack of data.
Packet R(uint16_t b, uint32_t id, uint16_t status = hal::kGvspStatusResent) {
    return {b, 3, id, -1, status};
}
Packet RT(uint16_t b, uint32_t trailerId = 4) {
    return {b, 2, trailerId, -1, hal::kGvspStatusResent};
}
Packet Idle(int64_t atMs) {
    return {0, 0, 0, -1, 0, atMs};
}

// A zero time is expected when the completing packet comes after the trailer, or is itself the
// late trailer, even with status 0. A gap filled before the trailer keeps a time stamp.
struct ResendExpected {
    uint32_t status;
    uint16_t block;         // whose bytes a complete image holds
    bool zeroTime = false;  // completed from a resent packet: no arrival time
};

// The requests include calls that failed to go out. resentMatched counts packets that filled a
// requested gap, so a duplicate or unrequested answer adds nothing.
struct ResendCase {
    const char* name;
    std::vector<Packet> packets;
    std::vector<ResendCall> requests;
    std::vector<ResendExpected> expected;
    uint32_t resentMatched = 0;
    bool senderFails = false;
};

// Default settings {10 packets, 100 ms, age 2}; images of three payload packets, trailer 4.
TEST(GvspImageAssembler, ResendSequences) {
    // A jump in packet ids asks for the gap at once: 1 then 3 requests 2 to 2. The trailer then
    // leaves the image open, so images may finish out of order: 101 comes before 100, which is
    // closed once 102 is 2 ahead. A new block asks for the rest of the last one, trailer included,
    // hence 2 to 4 when only packet 1 had arrived.
    const std::vector<ResendCase> cases = {
        {"resent before the trailer",
         {L(7), P(7, 1), P(7, 3), R(7, 2), T(7)},
         {{7, 2, 2}},
         {{0, 7}},
         1},
        {"resent after the trailer",
         {L(7), P(7, 1), P(7, 3), T(7), R(7, 2)},
         {{7, 2, 2}},
         {{0, 7, true}},
         1},
        {"a status-0 resend after the trailer",
         {L(7), P(7, 1), P(7, 3), T(7), R(7, 2, 0)},
         {{7, 2, 2}},
         {{0, 7, true}},
         1},
        {"a late original answers the request",
         {L(7), P(7, 1), P(7, 3), P(7, 2), T(7)},
         {{7, 2, 2}},
         {{0, 7}},
         1},
        {"nothing resent: 30 at the deadline, then the next block",
         Join({{L(7), P(7, 1), P(7, 3), T(7), Idle(99)}, {Idle(100)}, Block(8)}),
         {{7, 2, 2}},
         {{30, 0}, {0, 8}}},
        {"packet unavailable gives the image up at once",
         {L(7), P(7, 1), P(7, 3), T(7), R(7, 2, 0x800C)},
         {{7, 2, 2}},
         {{30, 0}}},
        {"so does a header-only answer with id 0",
         {L(7), P(7, 1), P(7, 3), T(7), {7, 3, 0, 8, 0x8012}},
         {{7, 2, 2}},
         {{30, 0}}},
        {"another error status is no data and waits for the deadline",
         {L(7), P(7, 1), P(7, 3), T(7), R(7, 2, 0x8010), Idle(50), Idle(100)},
         {{7, 2, 2}},
         {{30, 0}}},
        {"a lost trailer is asked for with the rest of the block",
         Join({{L(7), P(7, 1), P(7, 2), P(7, 3)}, Block(8), {RT(7)}}),
         {{7, 4, 4}},
         {{0, 8}, {0, 7, true}},
         1},
        {"block 100 kept at 101, abandoned at 102",
         Join({{L(100), P(100, 1), P(100, 3), T(100)}, Block(101), {L(102)}}),
         {{100, 2, 2}},
         {{0, 101}, {30, 0}}},
        {"a resend nobody asked for is dropped", Join({Block(7), {R(7, 2), RT(7)}}), {}, {{0, 7}}},
        {"a duplicate resend is taken once",
         {L(7), P(7, 1), P(7, 3), T(7), R(7, 2), R(7, 2)},
         {{7, 2, 2}},
         {{0, 7, true}},
         1},
        {"a request that does not go out gives the image up",
         {L(7), P(7, 1), P(7, 3), P(7, 2), T(7)},
         {{7, 2, 2}},
         {{30, 0}},
         0,
         true},
        {"the leader of a skipped block asks for all of the lost one",
         Join({{L(7), P(7, 1)}, Block(8)}),
         {{7, 2, 4}},
         {{0, 8}}},
    };
    const PacketResendInfo settings{1, 10, 100, 2};
    for (const ResendCase& c : cases) {
        SCOPED_TRACE(c.name);
        AssemblyFixture fixture(4, &settings);
        // Must be set before feeding, as requests go out from inside Feed.
        fixture.Sender().fail = c.senderFails;
        fixture.Feed(c.packets);
        EXPECT_EQ(fixture.Sender().calls, c.requests);
        const auto& got = fixture.Completions();
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].status, c.expected[i].status) << "completion " << i;
            if (c.expected[i].status == 0) {
                EXPECT_EQ(got[i].bytes, WholeImage(c.expected[i].block)) << "completion " << i;
                EXPECT_EQ(got[i].blockId, c.expected[i].block) << "completion " << i;
                EXPECT_EQ(got[i].timeStamp == 0, c.expected[i].zeroTime) << "completion " << i;
            }
        }
        // Every buffer is delivered at most once.
        for (size_t i = 0; i < got.size(); ++i) {
            for (size_t j = i + 1; j < got.size(); ++j) {
                EXPECT_NE(got[i].buffer, got[j].buffer);
            }
        }
        uint32_t asked = 0;
        for (const ResendCall& call : fixture.Sender().calls) {
            // The counter is in packets, not requests: 2 to 4 adds 3. Requests that did not go out
            // add nothing.
            asked += c.senderFails ? 0 : call.last - call.first + 1;
        }
        // Declared after the fixture, so the lock is released before the stream that holds it is
        // destroyed.
        platform::MutexLock hold(fixture.Stream().counterLock);
        EXPECT_EQ(fixture.Stream().resendRequested, asked);
        EXPECT_EQ(fixture.Stream().resendReceived, c.resentMatched);
    }
}

// Images of 30 payload packets (trailer 31) against the request limits of 10.
TEST(GvspImageAssembler, ResendLimits) {
    const PacketResendInfo settings{1, 10, 100, 2};
    const uint32_t size = 30 * kPayload;
    {
        SCOPED_TRACE("1, 2, 5 send one request for 3 to 4; 3 to 12 is sent");
        AssemblyFixture fixture(2, &settings, size);
        fixture.Feed({L(7), P(7, 1), P(7, 2), P(7, 5)});
        // 3 to 12 is exactly 10 packets, the longest request that is still sent.
        fixture.Feed({L(8), P(8, 1), P(8, 2), P(8, 13)});
        const std::vector<ResendCall> want = {{7, 3, 4}, {8, 3, 12}};
        EXPECT_EQ(fixture.Sender().calls, want);
        // Block 7's rest (6..31) is over the limit, not sent: its image goes at once.
        ASSERT_EQ(fixture.Completions().size(), 1u);
        EXPECT_EQ(fixture.Completions()[0].status, 30u);
    }
    {
        SCOPED_TRACE("3 to 13 is refused and the image given up");
        AssemblyFixture fixture(2, &settings, size);
        // 3 to 13 is 11 packets, one over the limit, and no part of it is requested.
        fixture.Feed({L(7), P(7, 1), P(7, 2), P(7, 14)});
        const std::vector<ResendCall> none;
        EXPECT_EQ(fixture.Sender().calls, none);
        EXPECT_EQ(fixture.Assembler().RefusedRequests(), 1u);
        ASSERT_EQ(fixture.Completions().size(), 1u);
        EXPECT_EQ(fixture.Completions()[0].status, 30u);
    }
    {
        SCOPED_TRACE("the eleventh open request is refused");
        AssemblyFixture fixture(2, &settings, size);
        std::vector<Packet> packets = {L(7)};
        // Odd ids 1 to 23 leave eleven gaps of one packet: 2, 4 and so on up to 22. The first ten
        // are requested; packet 23 reveals the last one, which is refused and ends the image.
        for (uint32_t id = 1; id <= 23; id += 2) {
            packets.push_back(P(7, id));
        }
        fixture.Feed(packets);
        EXPECT_EQ(fixture.Sender().calls.size(), 10u);
        EXPECT_EQ(fixture.Assembler().RefusedRequests(), 1u);
        ASSERT_EQ(fixture.Completions().size(), 1u);
        EXPECT_EQ(fixture.Completions()[0].status, 30u);
        // The block is over: its requests are gone, and later answers change nothing.
        fixture.Feed({R(7, 2), R(7, 4), T(7, 31)});
        EXPECT_EQ(fixture.Completions().size(), 1u);
        platform::MutexLock hold(fixture.Stream().resendLock);
        EXPECT_TRUE(fixture.Stream().outstandingResends.empty());
    }
}

// Capture takes packet 2 out before assembly, so the jump from 1 to 3 is handled like a loss and
// requested. The trailer then leaves the image waiting, hence no completion.
TEST(GvspImageAssembler, CapturedPacketsAreWithheld) {
    const PacketResendInfo settings{1, 10, 100, 2};
    AssemblyFixture fixture(2, &settings);
    auto list = std::make_shared<std::list<OriginalPacket>>();
    {
        platform::MutexLock hold(fixture.Stream().captureLock);
        fixture.Stream().captureList = list;
        // One element with value 2: the arguments are count and value, not two ids.
        fixture.Stream().captureIds = std::make_shared<std::vector<uint32_t>>(1, 2u);
        fixture.Stream().captureSet = true;
    }
    fixture.Feed(Block(7));
    // Stops the test on an empty list, where front() would be undefined.
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().blockId, 7u);
    EXPECT_EQ(list->front().packetId, 2u);
    ASSERT_EQ(list->front().payloadLength, kPayload);
    for (uint32_t i = 0; i < kPayload; ++i) {
        EXPECT_EQ(list->front().payload[i], ImageByte(7, kPayload + i));
    }
    // The packet is missing from the image: it is asked for again.
    const std::vector<ResendCall> want = {{7, 2, 2}};
    EXPECT_EQ(fixture.Sender().calls, want);
    EXPECT_TRUE(fixture.Completions().empty());
}

}  // namespace
