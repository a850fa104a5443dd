/*
 * Checks how lookup-table shapes are decoded from register words and how one channel at a time is
 * packed into, or unpacked from, a block of quadlets. LocationShape turns a control word into a
 * LUTData, and that shape then drives LocationBlockQuadlets, UnpackChannel and PackChannel, which
 * take entry width, row size and channel position from it. The blocks are plain vectors, so no
 * camera takes part. Byte 0 of a block is the most significant byte of its first quadlet, and the
 * expected words are spelled out on that basis.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "features/LutPacking.h"

using namespace Vantrel2;

namespace {

// The top bit marks presence, bits 26 and 27 hold the channel count, bits 16 to 23 the depth and
// the low 16 bits the entry count: 0x8C080100 is 3 channels of 8 bits with 256 entries.
LUTData LocationShape(uint32_t control) {
    LUTData shape;
    LutPacking::DecodeLocationShape(control, &shape);
    return shape;
}

}  // namespace

TEST(LutPackingTest, ShapesDecodeFromEitherFamilysWords) {
    // With a channel count given, clear bits 24 and 25 mean the table is off, as in 0x84 and 0x8C.
    // With a count of zero the same clear bits still decode as on, as in 0x80.
    const struct {
        uint32_t control;
        unsigned int channels;
        bool enabled;
        unsigned int depth;
        unsigned int entries;
    } location[] = {
        {0x8B0C0400, 2, true, 12, 1024}, {0x840C0400, 1, false, 12, 1024},
        {0x800C0400, 1, true, 12, 1024},  // no channel field: one channel, always on
        {0x820C0400, 1, true, 12, 1024}, {0x8C080100, 3, false, 8, 256},
    };
    for (const auto& c : location) {
        SCOPED_TRACE(testing::Message() << std::hex << c.control);
        const LUTData shape = LocationShape(c.control);
        EXPECT_TRUE(shape.supported);
        EXPECT_EQ(shape.numChannels, c.channels);
        EXPECT_EQ(shape.enabled, c.enabled);
        EXPECT_EQ(shape.outputBitDepth, c.depth);
        EXPECT_EQ(shape.numEntries, c.entries);
        EXPECT_EQ(shape.numBanks, 1u);
        EXPECT_EQ(shape.inputBitDepth, 0u);
    }

    LUTData bank;
    // The entry count is the upper half of the second word, 0x0400 or 1024; the depths and the
    // channel and bank counts come from the first.
    LutPacking::DecodeBankShape(0x80528301, 0x04000000, &bank);
    EXPECT_TRUE(bank.supported);
    EXPECT_TRUE(bank.enabled);
    EXPECT_EQ(bank.inputBitDepth, 10u);
    EXPECT_EQ(bank.outputBitDepth, 10u);
    EXPECT_EQ(bank.numChannels, 3u);
    EXPECT_EQ(bank.numBanks, 1u);
    EXPECT_EQ(bank.numEntries, 1024u);

    // Without the presence bit nothing but `supported` is touched.
    LUTData absent;
    // Neither word below encodes 7 banks, so the value survives only if presence is tested before
    // anything is stored. Both words are ones decoded above with just the top bit cleared.
    absent.numBanks = 7;
    LutPacking::DecodeBankShape(0x00528301, 0x04000000, &absent);
    LutPacking::DecodeLocationShape(0x0B0C0400, &absent);
    EXPECT_FALSE(absent.supported);
    EXPECT_FALSE(absent.enabled);
    EXPECT_EQ(absent.numBanks, 7u);
    EXPECT_EQ(absent.numEntries, 0u);
}

TEST(LutPackingTest, TwoTwelveBitChannelsShareEachQuadlet) {
    const LUTData shape = LocationShape(0x8B0C0400);
    ASSERT_EQ(LutPacking::LocationBlockQuadlets(shape), 1024u);
    std::vector<uint32_t> block(1024);
    for (uint32_t i = 0; i < block.size(); ++i) {
        // The odd multiplier makes every word different and puts set bits in the padding too. Word
        // 0 is 0x9E3779B9: channel 0 reads 0x9E3, channel 1 reads 0x79B, and the nibbles 7 and 9
        // must be dropped.
        block[i] = 0x9E37'79B9u * (i + 1);
    }
    std::vector<uint32_t> channel1(1024, 0xFFFFFFFFu);
    ASSERT_TRUE(LutPacking::UnpackChannel(shape, 1, block.data(), block.size(), channel1.data()));
    std::vector<uint32_t> channel0(1024);
    ASSERT_TRUE(LutPacking::UnpackChannel(shape, 0, block.data(), block.size(), channel0.data()));
    for (uint32_t i = 0; i < block.size(); ++i) {
        ASSERT_EQ(channel1[i], (block[i] & 0xFFFFu) >> 4) << i;
        ASSERT_EQ(channel0[i], block[i] >> 20) << i;
    }

    const std::vector<uint32_t> before = block;
    std::vector<uint32_t> written(1024);
    for (uint32_t i = 0; i < written.size(); ++i) {
        written[i] = 0xF000u | (4095 - i % 4096);  // bits above the depth are dropped
    }
    ASSERT_TRUE(LutPacking::PackChannel(shape, 0, written.data(), block.data(), block.size()));
    for (uint32_t i = 0; i < block.size(); ++i) {
        ASSERT_EQ(block[i] & 0xFFFFu, before[i] & 0xFFFFu) << i;     // channel 1 untouched
        ASSERT_EQ(block[i] >> 16, (written[i] & 0xFFFu) << 4) << i;  // padding bits cleared
    }
}

TEST(LutPackingTest, ThreeByteRowsFollowEachOtherWithoutGaps) {
    const LUTData shape = LocationShape(0x8C080100);
    // 256 rows of three bytes are 768 bytes, or 192 quadlets. Padding each row to a quadlet would
    // give 256 instead.
    ASSERT_EQ(LutPacking::LocationBlockQuadlets(shape), 192u);
    std::vector<uint32_t> block(192);
    for (uint32_t i = 0; i < block.size(); ++i) {
        // Block byte k holds k & 0xFF.
        const uint32_t k = 4 * i;
        block[i] = ((k & 0xFF) << 24) | (((k + 1) & 0xFF) << 16) | (((k + 2) & 0xFF) << 8) |
                   ((k + 3) & 0xFF);
    }
    // Entry i of a channel sits at byte 3 * i + channel, so rows straddle quadlets: entry 1 of
    // channel 1 is byte 4, the first byte of the second quadlet.
    for (unsigned int channel = 0; channel < 3; ++channel) {
        std::vector<uint32_t> entries(256);
        ASSERT_TRUE(
            LutPacking::UnpackChannel(shape, channel, block.data(), block.size(), entries.data()));
        for (uint32_t i = 0; i < 256; ++i) {
            ASSERT_EQ(entries[i], (3 * i + channel) & 0xFF) << channel << " " << i;
        }
    }
    std::vector<uint32_t> entries(256, 0);
    entries[1] = 0xAB;
    ASSERT_TRUE(LutPacking::PackChannel(shape, 0, entries.data(), block.data(), block.size()));
    EXPECT_EQ(block[0], 0x000102ABu);  // entry 1 of channel 0 is byte 3
    EXPECT_EQ(block[1], 0x04050007u);  // entry 2 at byte 6; bytes 4, 5 and 7 kept
}

TEST(LutPackingTest, WideRowsAreQuadletAlignedAndValuesLeftAligned) {
    // Three channels of 10 bits: two bytes each, rows of six bytes padded to eight.
    const LUTData shape = LocationShape(0x8C0A0004);
    ASSERT_EQ(LutPacking::LocationBlockQuadlets(shape), 8u);
    std::vector<uint32_t> block(8, 0x55555555u);
    const uint32_t written[4] = {0x3FF, 0x001, 0x200, 0x155};
    // Channel 2 takes bytes 4 and 5 of each eight-byte row, which is the upper half of every odd
    // quadlet. The lower half is padding and keeps its 0x5555, unlike the unused low bits inside
    // an entry, which are cleared.
    ASSERT_TRUE(LutPacking::PackChannel(shape, 2, written, block.data(), block.size()));
    EXPECT_EQ(block[0], 0x55555555u);
    EXPECT_EQ(block[1], 0xFFC05555u);  // 0x3FF << 6, then the row's padding
    EXPECT_EQ(block[3], 0x00405555u);
    uint32_t read[4] = {};
    ASSERT_TRUE(LutPacking::UnpackChannel(shape, 2, block.data(), block.size(), read));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(read[i], written[i]) << i;
    }

    // 32-bit entries fill their four bytes.
    const LUTData full = LocationShape(0x84200002);
    ASSERT_EQ(LutPacking::LocationBlockQuadlets(full), 2u);
    const uint32_t words[2] = {0xDEADBEEFu, 0x01234567u};
    uint32_t out[2] = {};
    ASSERT_TRUE(LutPacking::PackChannel(full, 0, words, out, 2));
    EXPECT_EQ(out[0], 0xDEADBEEFu);
    EXPECT_EQ(out[1], 0x01234567u);
}

TEST(LutPackingTest, UnpackableShapesAndShortBlocksAreRefused) {
    uint32_t block[4] = {1, 2, 3, 4};
    uint32_t entries[4] = {7, 7, 7, 7};
    for (uint32_t control : {0x84000004u, 0x84210004u, 0x84FF0004u}) {  // depths 0, 33, 255
        const LUTData shape = LocationShape(control);
        EXPECT_FALSE(LutPacking::IsPackableDepth(shape.outputBitDepth));
        EXPECT_EQ(LutPacking::LocationBlockQuadlets(shape), 0u);
        EXPECT_FALSE(LutPacking::UnpackChannel(shape, 0, block, 4, entries));
        EXPECT_FALSE(LutPacking::PackChannel(shape, 0, entries, block, 4));
    }
    const LUTData shape = LocationShape(0x880C0004);                       // 2 x 12 bits, 4 entries
    // Two channels of two bytes over four entries need 16 bytes, so three quadlets cannot hold
    // them.
    EXPECT_FALSE(LutPacking::UnpackChannel(shape, 0, block, 3, entries));  // one quadlet short
    EXPECT_FALSE(LutPacking::UnpackChannel(shape, 2, block, 4, entries));  // no channel 2
    // A refused call leaves its output alone: the sizes and the channel are checked before the
    // first entry is copied.
    EXPECT_EQ(entries[0], 7u);
    EXPECT_EQ(block[0], 1u);
}
