#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/GigE/GvspImageAssembler.h"
#include "src/GigE/GvspPacket.h"

namespace {

using hal::GvspImageAssembler;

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
        uint16_t distance = 0xFFFF;
        EXPECT_EQ(hal::gige_compare_block_ids(c.newBlock, c.current, &distance), c.result)
            << c.newBlock << " against " << c.current;
        EXPECT_EQ(distance, c.distance) << c.newBlock << " against " << c.current;
    }
}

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
constexpr uint32_t kGuard = 8;

uint8_t ImageByte(uint16_t block, uint64_t offset) {
    return static_cast<uint8_t>(block * 7 + offset * 13 + 1);
}

struct Packet {
    uint16_t block;
    uint8_t format;
    uint32_t id;
    int length = -1;  // datagram bytes; -1: a full packet
    uint16_t status = 0;
};

Packet L(uint16_t b) {
    return {b, 1, 0};
}
Packet P(uint16_t b, uint32_t id) {
    return {b, 3, id};
}
Packet T(uint16_t b) {
    return {b, 2, 4};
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
};

class AssemblyFixture {
  public:
    explicit AssemblyFixture(int buffers) : m_storage(buffers, std::vector<uint8_t>()) {
        m_stream.packetSize = kPayload + hal::kGvspPacketOverhead;
        m_stream.imageSize = kImageSize;
        m_stream.packetsPerImage = hal::gige_packets_per_image(kImageSize, kPayload);
        m_array.count = static_cast<uint32_t>(buffers);
        m_records.reset(new HALBuffer[buffers]);
        m_array.buffers = m_records.get();
        for (int i = 0; i < buffers; ++i) {
            m_storage[i].assign(kImageSize + kGuard, 0xEE);
            m_records[i].data = m_storage[i].data();
            m_records[i].bufferSize = kImageSize + kGuard;
            m_records[i].blockId = 0xBEEF;
            platform::MutexLock hold(m_stream.freeListLock);
            m_stream.freeList.push_back(&m_records[i]);
        }
        m_stream.completionCallback = &AssemblyFixture::OnComplete;
        m_stream.callbackContext = this;
        m_assembler.reset(new GvspImageAssembler(&m_stream, &m_array));
    }

    void Feed(const Packet& packet, uint64_t nowMs = 0) {
        std::vector<uint8_t> datagram(8 + kPayload);
        hal::GvspWriteHeader(datagram.data(),
                             {packet.status, packet.block, packet.format, packet.id});
        if (packet.format == 3) {
            // The last packet carries a whole payload's worth too: only the image end cuts it.
            for (uint32_t i = 0; i < kPayload; ++i) {
                datagram[8 + i] = ImageByte(packet.block, (packet.id - 1) * kPayload + i);
            }
        } else {
            datagram.resize(8 + 4);
        }
        const size_t length = packet.length < 0 ? datagram.size() : size_t(packet.length);
        m_assembler->OnDatagram(datagram.data(), length, nowMs);
    }
    void Feed(const std::vector<Packet>& packets) {
        for (const Packet& packet : packets) {
            Feed(packet);
        }
    }

    GvspImageAssembler& Assembler() { return *m_assembler; }
    const std::vector<Delivered>& Completions() const { return m_delivered; }

  private:
    static void OnComplete(HALBuffer* buffer, void* context, uint32_t status) {
        auto* self = static_cast<AssemblyFixture*>(context);
        const int index = static_cast<int>(buffer - self->m_records.get());
        self->m_delivered.push_back(
            {index, status, buffer->receivedSize, buffer->blockId, self->m_storage[index]});
    }

    IsoPrivateGigEInfo m_stream;
    HALBufferArray m_array;
    std::unique_ptr<HALBuffer[]> m_records;
    std::vector<std::vector<uint8_t>> m_storage;
    std::unique_ptr<GvspImageAssembler> m_assembler;
    std::vector<Delivered> m_delivered;
};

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

TEST(GvspImageAssembler, PacketSequences) {
    const uint16_t kMax = 65535;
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
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].status, c.expected[i].status) << "completion " << i;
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
    EXPECT_EQ(fixture.Assembler().MsUntilTimeout(3300), -1);

    // The late trailer of the abandoned block changes nothing; the next block is assembled.
    for (const Packet& packet : Join({{T(7)}, Block(8)})) {
        fixture.Feed(packet, 3300);
    }
    ASSERT_EQ(fixture.Completions().size(), 2u);
    EXPECT_EQ(fixture.Completions()[1].status, 0u);
    EXPECT_EQ(fixture.Completions()[1].bytes, WholeImage(8));
}

}  // namespace
