/*
 * Builds small frames with a GvspGenerator and checks their datagrams byte by byte, by block id or
 * by the order of their packet ids. NextFrame replaces what the caller's vector held, so one
 * vector serves several frames. The fault tests reduce a frame to its ids through Ids, where a
 * lost, repeated or moved packet shows up as a plain difference between two lists.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ByteOrder.h"
#include "sim/gige/GvspGenerator.h"
#include "sim/stream/FramePattern.h"

namespace {

using sim::GvspFault;
using sim::GvspGenerator;

// The id is the low 24 bits of the second big-endian word; the mask removes the packet format in
// the top byte. A datagram under 8 bytes yields 0xDEAD, far above the ids of these frames of at
// most 102 packets.
std::vector<uint32_t> Ids(const std::vector<sim::GvspDatagram>& datagrams) {
    std::vector<uint32_t> ids;
    for (const auto& d : datagrams) {
        ids.push_back(d.bytes.size() >= 8 ? platform::LoadBe32(d.bytes.data() + 4) & 0xFFFFFF
                                          : 0xDEAD);
    }
    return ids;
}

TEST(GvspGenerator, StandardLeaderPayloadAndTrailer) {
    GvspGenerator generator(40, 10, 5, 2);  // 4 payload bytes a packet: ids 1..3
    generator.SetNextBlockId(0x1234);
    std::vector<sim::GvspDatagram> frame;
    generator.NextFrame(&frame, 0x0102030405060708ull);
    ASSERT_EQ(frame.size(), 5u);
    const std::vector<uint8_t> leader = {
        0x00, 0x00, 0x12, 0x34, 0x01, 0x00, 0x00, 0x00,  // status, block, leader, id 0
        0x00, 0x00, 0x00, 0x01,                          // reserved, image payload
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // time stamp
        0x01, 0x08, 0x00, 0x01,                          // Mono8
        0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02,  // 5 x 2
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // offsets
        0x00, 0x00, 0x00, 0x00,                          // padding
    };
    EXPECT_EQ(frame[0].bytes, leader);
    const std::vector<uint8_t> trailer = {0x00, 0x00, 0x12, 0x34, 0x02, 0x00, 0x00, 0x04,
                                          0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02};
    EXPECT_EQ(frame[4].bytes, trailer);
    EXPECT_EQ(frame[1].bytes.size(), 12u);
    EXPECT_EQ(frame[3].bytes.size(), 10u);  // the last payload is short
    EXPECT_EQ(platform::LoadBe32(frame[3].bytes.data() + 4), 0x03000003u);
    // The second payload carries image bytes 4 to 7; a result equal to the 4 bytes compared means
    // that none differed.
    EXPECT_EQ(sim::FirstPatternMismatch(frame[2].bytes.data() + 8, 0, 4, 4), 4u);
}

TEST(GvspGenerator, BlockIdsWrapPast65535ToOne) {
    GvspGenerator generator(40, 10);
    generator.SetNextBlockId(65535);
    std::vector<sim::GvspDatagram> frame;
    generator.NextFrame(&frame);
    EXPECT_EQ(platform::LoadBe16(frame[0].bytes.data() + 2), 65535);
    // The 16-bit id would roll over to 0, which is skipped.
    generator.NextFrame(&frame);
    EXPECT_EQ(platform::LoadBe16(frame[0].bytes.data() + 2), 1);
}

TEST(GvspGenerator, ScriptedFaults) {
    // A rule gives the fault, the frame counted from 0 and the packet id. Without faults the ids
    // run from 0 to 4. A delay of 2 lets packets 2 and 3 pass packet 1, while the two id faults
    // put an extra packet ahead of packet 1 and lose none.
    struct Case {
        sim::GvspFaultRule rule;
        std::vector<uint32_t> ids;
    } cases[] = {
        {{GvspFault::kDrop, 0, 2}, {0, 1, 3, 4}},
        {{GvspFault::kDuplicate, 0, 1}, {0, 1, 1, 2, 3, 4}},
        {{GvspFault::kReorder, 0, 2}, {0, 1, 3, 2, 4}},
        {{GvspFault::kDelay, 0, 1, 2}, {0, 2, 3, 1, 4}},
        {{GvspFault::kIdZero, 0, 1}, {0, 0, 1, 2, 3, 4}},
        {{GvspFault::kIdBeyond, 0, 1, 2}, {0, 5, 1, 2, 3, 4}},
        {{GvspFault::kDrop, 1, 2}, {0, 1, 2, 3, 4}},  // another frame
    };
    for (const Case& c : cases) {
        GvspGenerator generator(40, 10);
        generator.AddFault(c.rule);
        std::vector<sim::GvspDatagram> frame;
        generator.NextFrame(&frame);
        EXPECT_EQ(Ids(frame), c.ids) << static_cast<int>(c.rule.fault);
    }
}

TEST(GvspGenerator, SeededRandomFaultsRepeat) {
    auto run = [] {
        GvspGenerator generator(40, 400);
        generator.SetRandomFaults({7, 0.1, 0.1, 0.1});
        std::vector<uint32_t> all;
        std::vector<sim::GvspDatagram> frame;
        for (int i = 0; i < 5; ++i) {
            generator.NextFrame(&frame);
            const auto ids = Ids(frame);
            all.insert(all.end(), ids.begin(), ids.end());
        }
        return all;
    };
    const auto first = run();
    EXPECT_EQ(first, run());
    // 400 bytes at 4 a packet make 100 payloads, 102 packets with leader and trailer. Reordering
    // alone would keep the total at 510.
    EXPECT_NE(first.size(), 5u * 102);
}

}  // namespace
