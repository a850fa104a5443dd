/*
 * Checks the imaging primitives against plain per-pixel arithmetic written out in the tests, so a
 * kernel that works in blocks must give the same bytes as the simple definition. Repeatable noise
 * goes in, and a scalar loop recomputes the values to compare with the output. Destinations are
 * prefilled with marker bytes, which turns a stray write into a mismatch. The 16-bit reductions
 * run over the whole sample range, bad arguments are judged by the returned status, and 12-bit
 * unpacking is held against a scalar decoder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/primitives/PrimitiveColor.h"
#include "imaging/primitives/PrimitiveCopy.h"
#include "imaging/primitives/PrimitiveMemory.h"
#include "imaging/primitives/PrimitiveRowKernels.h"
#include "imaging/primitives/PrimitiveScale.h"

using namespace Vantrel2::primitives;

namespace {

// The seed fully determines the bytes, so a failing width or count can be reproduced. The 32-bit
// state wraps on overflow, and the top byte is taken because the low bits of such a generator
// repeat after short periods.
std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> data(bytes);
    for (uint8_t& b : data) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return data;
}

// Every width from 1 to 70 covers each tail after the shuffled blocks; two rows with padding
// check that rows are stepped and the padding is left alone.
constexpr long kRows = 2;
constexpr long kPad = 5;

}  // namespace

TEST(ConverterPrimitives, ChannelKernelsMatchThePixelDefinition) {
    for (long width = 1; width <= 70; ++width) {
        const Size size{width, kRows};
        // Steps are in bytes and include the padding: at width 1 they are 8, 9 and 6, so the
        // second row starts there and not right after the first pixel.
        const long s3 = 3 * width + kPad, s4 = 4 * width + kPad, s1 = width + kPad;
        const std::vector<uint8_t> c1 = Noise(s1 * kRows, 1), c3 = Noise(s3 * kRows, 2),
                                   c4 = Noise(s4 * kRows, 3);
        const std::vector<uint8_t> blank3(s3 * kRows, 0xCC), blank4(s4 * kRows, 0xCC),
            blank1(s1 * kRows, 0xCC);
        static const int swap[3] = {2, 1, 0};
        // An entry names the source channel for that output position. Index 3 lies past the
        // source's channels 0 to 2 and pairs with the 255 argument, which is the fourth byte
        // expected below.
        static const int widen[4] = {2, 1, 0, 3};

        // keep4 and dupKeep4 start as copies of c4, not as marker bytes, because their kernels
        // must leave the existing fourth byte in place.
        std::vector<uint8_t> swapped = blank3, inPlace = c3, widened = blank4, dropped = blank3,
                             dup3 = blank3, dup4 = blank4, grey = blank1, keep4 = c4, dupKeep4 = c4;
        ASSERT_EQ(SwapChannels_8u_C3R(c3.data(), s3, swapped.data(), s3, size, swap), StatusOk);
        ASSERT_EQ(SwapChannels_8u_C3IR(inPlace.data(), s3, size, swap), StatusOk);
        ASSERT_EQ(SwapChannels_8u_C3C4R(c3.data(), s3, widened.data(), s4, size, widen, 255),
                  StatusOk);
        ASSERT_EQ(Copy_8u_AC4C3R(c4.data(), s4, dropped.data(), s3, size), StatusOk);
        ASSERT_EQ(Dup_8u_C1C3R(c1.data(), s1, dup3.data(), s3, size), StatusOk);
        ASSERT_EQ(Dup_8u_C1C4R(c1.data(), s1, dup4.data(), s4, size, 255), StatusOk);
        ASSERT_EQ(RGBToGray_8u_C3C1R(c3.data(), s3, grey.data(), s1, size), StatusOk);
        ASSERT_EQ(Copy_8u_C3AC4R(c3.data(), s3, keep4.data(), s4, size), StatusOk);
        ASSERT_EQ(Dup_8u_C1AC4R(c1.data(), s1, dupKeep4.data(), s4, size), StatusOk);

        for (long y = 0; y < kRows; ++y) {
            for (long x = 0; x < width; ++x) {
                const uint8_t* p3 = &c3[y * s3 + 3 * x];
                const uint8_t* p4 = &c4[y * s4 + 4 * x];
                const uint8_t g = c1[y * s1 + x];
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(swapped[y * s3 + 3 * x + c], p3[2 - c]) << width;
                    ASSERT_EQ(inPlace[y * s3 + 3 * x + c], p3[2 - c]) << width;
                    ASSERT_EQ(widened[y * s4 + 4 * x + c], p3[2 - c]) << width;
                    ASSERT_EQ(dropped[y * s3 + 3 * x + c], p4[c]) << width;
                    ASSERT_EQ(dup3[y * s3 + 3 * x + c], g) << width;
                    ASSERT_EQ(dup4[y * s4 + 4 * x + c], g) << width;
                    ASSERT_EQ(keep4[y * s4 + 4 * x + c], p3[c]) << width;
                    ASSERT_EQ(dupKeep4[y * s4 + 4 * x + c], g) << width;
                }
                ASSERT_EQ(widened[y * s4 + 4 * x + 3], 255);
                ASSERT_EQ(dup4[y * s4 + 4 * x + 3], 255);
                ASSERT_EQ(keep4[y * s4 + 4 * x + 3], p4[3]);  // the fourth byte is not touched
                ASSERT_EQ(dupKeep4[y * s4 + 4 * x + 3], p4[3]);
                // The weights add up to 16384, so the shift by 14 divides by their sum, and 8192
                // is half of it for rounding. Pure first channel at 255 gives 1257437 >> 14 = 76,
                // and white stays 255 without overflow.
                const uint32_t sum = 4899u * p3[0] + 9617u * p3[1] + 1868u * p3[2] + 8192u;
                ASSERT_EQ(grey[y * s1 + x], sum >> 14) << width;
            }
            for (long pad = 0; pad < kPad; ++pad) {
                ASSERT_EQ(swapped[y * s3 + 3 * width + pad], 0xCC);
                // The in-place buffer began as a copy of c3, so its padding must still hold that
                // noise instead of 0xCC.
                ASSERT_EQ(inPlace[y * s3 + 3 * width + pad], c3[y * s3 + 3 * width + pad]);
                ASSERT_EQ(widened[y * s4 + 4 * width + pad], 0xCC);
                ASSERT_EQ(dropped[y * s3 + 3 * width + pad], 0xCC);
                ASSERT_EQ(dup3[y * s3 + 3 * width + pad], 0xCC);
                ASSERT_EQ(grey[y * s1 + width + pad], 0xCC);
            }
        }
    }
}

TEST(ConverterPrimitives, SixteenBitReductionsAreExactForEverySample) {
    std::vector<uint16_t> samples(65536);
    for (uint32_t v = 0; v < 65536; ++v) {
        samples[v] = static_cast<uint16_t>(v);
    }
    // One row of 65536 grey samples, and the same as rows of three- and four-channel pixels.
    std::vector<uint8_t> reduced(65536), scaled3(65535), scaled4(65536);
    ASSERT_EQ(ReduceBits_16u8u_C1R(samples.data(), 2 * 65536, reduced.data(), 65536, Size{65536, 1},
                                   0, DitherNone, 256),
              StatusOk);
    ASSERT_EQ(Scale_16u8u_C3R(samples.data(), 6 * 21845, scaled3.data(), 3 * 21845, Size{21845, 1},
                              AlgHintNone),
              StatusOk);
    ASSERT_EQ(Scale_16u8u_C4R(samples.data(), 8 * 16384, scaled4.data(), 4 * 16384, Size{16384, 1},
                              AlgHintNone),
              StatusOk);
    for (uint32_t v = 0; v < 65536; ++v) {
        // This is v / 257 rounded to nearest: 128 gives 513 / 514 = 0 and 129 gives 515 / 514 = 1.
        // Since 257 is odd, no sample falls exactly halfway.
        ASSERT_EQ(reduced[v], (2 * v + 257) / 514) << v;
        // Nearest, except 257k + 128 which rounds up.
        const uint32_t nearest = (v * 255 + 32767) / 65535;
        // The exception holds only for k below 128. Sample 385 is 257 + 128 and gives 2, where
        // plain rounding gives 1; sample 33024 is 128 x 257 + 128 and stays 128.
        const uint32_t expected = (v % 257 == 128 && v / 257 < 128) ? v / 257 + 1 : nearest;
        // Three-channel pixels fill 3 x 21845 = 65535 samples, so the value 65535 itself is not
        // part of that run.
        if (v < 65535) {
            ASSERT_EQ(scaled3[v], expected) << v;
        }
        ASSERT_EQ(scaled4[v], expected) << v;
    }
}

TEST(ConverterPrimitives, ArgumentsAreCheckedBeforeAnyByteMoves) {
    std::vector<uint8_t> a(64, 1), b(64, 2);
    struct Case {
        Status expected;
        Status actual;
    };
    // The calls run while this array is initialised, before the loop looks at a status. The step
    // cases are one byte short: four pixels need 12 bytes in three channels and 16 in four.
    const Case cases[] = {
        {StatusNullPtrErr, Copy_8u_C3R(nullptr, 12, b.data(), 12, Size{4, 1})},
        {StatusSizeErr, Copy_8u_C3R(a.data(), 12, b.data(), 12, Size{0, 1})},
        {StatusSizeErr, Dup_8u_C1C3R(a.data(), 4, b.data(), 12, Size{4, -1})},
        {StatusStepErr, Copy_8u_C3R(a.data(), 11, b.data(), 12, Size{4, 2})},
        {StatusStepErr, Set_8u_C4CR(255, b.data() + 3, 15, Size{4, 2})},
        {StatusBadArgErr, ReduceBits_16u8u_C1R(reinterpret_cast<uint16_t*>(a.data()), 8, b.data(),
                                               4, Size{4, 1}, 0, DitherNone, 16)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_EQ(b, std::vector<uint8_t>(64, 2));

    std::ptrdiff_t step = 0;
    uint8_t* buffer = Malloc_8u_C3(5, 3, &step);
    ASSERT_NE(buffer, nullptr);
    // Five three-byte pixels need 15 bytes, but the returned step must also be a multiple of 64,
    // so callers have to step rows by it and not by the width.
    EXPECT_EQ(step % 64, 0);
    EXPECT_GE(step, 15);
    Free(buffer);
    EXPECT_EQ(Malloc_8u_C1(0, 3, &step), nullptr);
}

namespace {

// The 12-bit pair definition, one pixel at a time: b0 b1 b2 hold b0:b1[3..0] and b2:b1[7..4].
std::vector<uint8_t> Unpacked12(const uint8_t* packed, uint64_t count) {
    std::vector<uint8_t> words(2 * count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* pair = packed + i / 2 * 3;
        const unsigned int sample =
            i % 2 == 0 ? (pair[0] << 4) | (pair[1] & 0x0F) : (pair[2] << 4) | (pair[1] >> 4);
        // The 12-bit sample moves to the top of a little-endian word: AB 21 CD gives 0xAB1 and
        // 0xCD2, stored as 10 AB 20 CD. A last sample without a partner reads only the first two
        // bytes of its pair.
        words[2 * i] = static_cast<uint8_t>(sample << 4);
        words[2 * i + 1] = static_cast<uint8_t>(sample >> 4);
    }
    return words;
}

}  // namespace

// Every count up to 80 and a few long odd runs cover each tail after the 16-pixel blocks and the
// blocks' stop short of the run's end; sources start at every offset within a word.
TEST(ConverterPrimitives, TwelveBitUnpackingMatchesThePairDefinition) {
    std::vector<uint64_t> counts;
    for (uint64_t n = 0; n <= 80; ++n) {
        counts.push_back(n);
    }
    for (uint64_t n : {1001u, 2447u, 4096u, 4097u}) {
        counts.push_back(n);
    }
    for (uint64_t count : counts) {
        for (unsigned int offset = 0; offset < 4; ++offset) {
            const uint64_t packedBytes = (count * 3 + 1) / 2;
            const std::vector<uint8_t> noise = Noise(packedBytes + offset, 7 + count);
            // Exactly sized heap copy, so the address sanitizer sees a read past the run.
            std::vector<uint8_t> packed(noise.begin() + offset, noise.end());
            // The extra leading byte puts the output at an odd offset and guards against a write
            // before the run. With count 0 it is the only byte, and it must survive.
            std::vector<uint8_t> words(2 * count + 1, 0xEE);
            kernels::Unpack12To16(packed.data(), words.data() + 1, count);
            EXPECT_EQ(words[0], 0xEE) << count;
            EXPECT_EQ(std::vector<uint8_t>(words.begin() + 1, words.end()),
                      Unpacked12(packed.data(), count))
                << "count " << count << " offset " << offset;
        }
    }
}
