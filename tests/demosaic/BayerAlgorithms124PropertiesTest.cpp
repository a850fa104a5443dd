#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BayerAlgorithm124Reference.h"
#include "DemosaicRun.h"
#include "MosaicKit.h"

using namespace vt2test;

namespace {

constexpr BayerAlgorithm kAlgorithms[] = {BayerAlgorithm1, BayerAlgorithm2, BayerAlgorithm4};

bool IsSixteenBitKind(BayerOutputKind kind) {
    return SampleBytesOf(kind) == 2;
}

// The serving sizes each method is swept over: algorithms 1 and 2 take even counts from 2,
// algorithm 4 any count from 3.
std::vector<unsigned int> SweptCounts(BayerAlgorithm algorithm) {
    std::vector<unsigned int> counts;
    if (algorithm == BayerAlgorithm4) {
        for (unsigned int n = 3; n <= 13; ++n) {
            counts.push_back(n);
        }
    } else {
        for (unsigned int n = 2; n <= 14; n += 2) {
            counts.push_back(n);
        }
    }
    // Around and past the widths of the vector steps, so every tail length is met.
    for (unsigned int n : algorithm == BayerAlgorithm4 ? std::vector<unsigned int>{20, 21, 37}
                                                       : std::vector<unsigned int>{20, 22, 38}) {
        counts.push_back(n);
    }
    return counts;
}

template <typename Sample>
ReferenceImage Reference(BayerAlgorithm algorithm, const std::vector<Sample>& mosaic, int rows,
                         int cols, BayerTileIndex tile, bool narrow, std::int32_t maxValue) {
    switch (algorithm) {
        case BayerAlgorithm1:
            return ReferenceAlgorithm1(mosaic, rows, cols, tile, narrow);
        case BayerAlgorithm2:
            return ReferenceAlgorithm2(mosaic, rows, cols, tile, narrow, maxValue);
        default:
            return ReferenceAlgorithm4(mosaic, rows, cols, tile, narrow, maxValue);
    }
}

// Compares a run of the entry with the pixel-by-pixel reference of the tile that the kind's
// blue-first kernel runs (the mirrored one for red-first kinds); the fourth sample must keep
// the destination's fill.
template <typename Sample>
void ExpectReference(BayerAlgorithm algorithm, const std::vector<Sample>& mosaic, unsigned int rows,
                     unsigned int cols, BayerOutputKind kind, BayerTileIndex tile) {
    const BayerSourceKind sourceKind = sizeof(Sample) == 1 ? BayerSource8Bit : BayerSource16Bit;
    const DemosaicOutput out =
        RunDemosaic(algorithm, sourceKind, mosaic.data(), rows, cols, kind, tile, 0x5A);
    ASSERT_EQ(out.result, BayerResultSuccess)
        << "algorithm " << algorithm << " " << rows << "x" << cols;
    const bool redFirst = kind >= BayerOutputRgb8;
    const bool narrow = sizeof(Sample) == 2 && SampleBytesOf(kind) == 1;
    const std::int32_t maxValue = SampleBytesOf(kind) == 1 ? 255 : 65535;
    ASSERT_EQ(out.bytes.back(), 0x5A) << "written past the last pixel";
    ReferenceImage expected = Reference(algorithm, mosaic, int(rows), int(cols),
                                        redFirst ? 3 - tile : tile, narrow, maxValue);
    for (unsigned int row = 0; row < rows; ++row) {
        for (unsigned int col = 0; col < cols; ++col) {
            for (unsigned int sample = 0; sample < 3; ++sample) {
                ASSERT_EQ(out.Sample(row, col, sample),
                          unsigned(expected.At(int(row), int(col), int(sample))))
                    << "algorithm " << algorithm << " kind " << kind << " tile " << tile << " "
                    << rows << "x" << cols << " at " << row << "," << col << " sample " << sample;
            }
            if (ChannelsOf(kind) == 4) {
                ASSERT_EQ(out.Sample(row, col, 3), SampleBytesOf(kind) == 1 ? 0x5Au : 0x5A5Au);
            }
        }
    }
}

}  // namespace

// One grey everywhere has no gradient and no colour difference: every method gives it back at
// every pixel, frame and borders included, for every tile, width and kind. A 16-bit source
// into 8-bit samples keeps the high byte, except algorithm 4, which rounds to nearest.
TEST(BayerAlgorithms124, FlatGreyComesBackFlatEverywhere) {
    for (BayerAlgorithm algorithm : kAlgorithms) {
        for (BayerTileIndex tile = 0; tile < 4; ++tile) {
            for (BayerOutputKind kind : kAllOutputKinds) {
                for (unsigned int sourceBits : {8u, 16u}) {
                    if (sourceBits == 8 && IsSixteenBitKind(kind)) {
                        continue;
                    }
                    for (std::uint16_t grey :
                         sourceBits == 8 ? std::vector<std::uint16_t>{0, 77, 255}
                                         : std::vector<std::uint16_t>{0x12A0, 0xFFFF, 0x007F}) {
                        const ColourImage scene =
                            MakeUniformImage(12, 14, sourceBits, grey, grey, grey);
                        const auto mosaic8 = sourceBits == 8 ? MakeMosaic8(scene, tile)
                                                             : std::vector<std::uint8_t>();
                        const auto mosaic16 = MakeMosaic16(scene, tile);
                        const DemosaicOutput out = RunDemosaic(
                            algorithm, sourceBits == 8 ? BayerSource8Bit : BayerSource16Bit,
                            sourceBits == 8 ? static_cast<const void*>(mosaic8.data())
                                            : static_cast<const void*>(mosaic16.data()),
                            12, 14, kind, tile, 0x5A);
                        ASSERT_EQ(out.result, BayerResultSuccess);
                        unsigned int want = grey;
                        if (sourceBits == 16 && SampleBytesOf(kind) == 1) {
                            want = algorithm == BayerAlgorithm4 ? std::min(255u, (grey + 128u) >> 8)
                                                                : grey >> 8u;
                        }
                        for (unsigned int row = 0; row < 12; ++row) {
                            for (unsigned int col = 0; col < 14; ++col) {
                                for (unsigned int sample = 0; sample < 3; ++sample) {
                                    ASSERT_EQ(out.Sample(row, col, sample), want)
                                        << "algorithm " << algorithm << " tile " << tile << " kind "
                                        << kind << " grey " << grey << " at " << row << "," << col;
                                }
                                if (ChannelsOf(kind) == 4) {
                                    ASSERT_EQ(out.Sample(row, col, 3),
                                              SampleBytesOf(kind) == 1 ? 0x5Au : 0x5A5Au);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// Every served size, tile and kind against the pixel-by-pixel reference on random mosaics;
// the binary mosaics (only 0 and the maximum) drive every estimate to the clamps. Under the
// address sanitizer this is also the sweep that shows no kernel reaches outside its buffers.
TEST(BayerAlgorithms124, EveryServedSizeMatchesThePixelByPixelReference) {
    for (BayerAlgorithm algorithm : kAlgorithms) {
        const std::vector<unsigned int> counts = SweptCounts(algorithm);
        for (unsigned int rows : counts) {
            for (unsigned int cols : counts) {
                const std::uint32_t seed = rows * 131 + cols;
                const bool binary = (rows + cols) % 3 == 0;
                const auto mosaic8 = RandomMosaic<std::uint8_t>(rows, cols, 255, seed, binary);
                const auto mosaic16 =
                    RandomMosaic<std::uint16_t>(rows, cols, 0xFFFF, seed + 1, binary);
                for (BayerTileIndex tile = 0; tile < 4; ++tile) {
                    for (BayerOutputKind kind : kAllOutputKinds) {
                        if (!IsSixteenBitKind(kind)) {
                            ExpectReference(algorithm, mosaic8, rows, cols, kind, tile);
                        }
                        ExpectReference(algorithm, mosaic16, rows, cols, kind, tile);
                        if (testing::Test::HasFatalFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

// The red-first kinds exchange the outer samples of the blue-first result, tile for tile.
TEST(BayerAlgorithms124, RedFirstIsBlueFirstWithTheOuterSamplesExchanged) {
    for (BayerAlgorithm algorithm : kAlgorithms) {
        ExpectRedFirstIsBlueFirstExchanged(algorithm);
    }
}

// Algorithms 1 and 2 do the 8-bit arithmetic on the same values as the 16-bit kernels: an
// 8-bit mosaic gives what the 16-bit output gives for the same values, clamped to 255 (which
// algorithm 1, made of copies and means, never needs). Algorithm 4 keeps its clamped green
// between the passes, so the two widths differ there by design.
TEST(BayerAlgorithms124, EightBitResultsAreClampedSixteenBitResults) {
    for (BayerAlgorithm algorithm : {BayerAlgorithm1, BayerAlgorithm2}) {
        bool overshoot = false;
        ExpectEightBitIsClampedSixteenBit(algorithm, 3, &overshoot);
        EXPECT_EQ(overshoot, algorithm == BayerAlgorithm2) << algorithm;
    }
}

// Refusals write nothing: a bad tile (also one produced by mirroring) with each method's own
// code, the sizes each cannot serve, and null buffers.
TEST(BayerAlgorithms124, RefusalsWriteNothing) {
    const auto mosaic = RandomMosaic<std::uint16_t>(16, 16, 0xFFFF, 3);
    struct TileCase {
        BayerAlgorithm algorithm;
        BayerResult result;
    };
    for (const TileCase& tileCase : {TileCase{BayerAlgorithm1, BayerResultInvalidTile},
                                     TileCase{BayerAlgorithm2, BayerResultUnsupported},
                                     TileCase{BayerAlgorithm4, BayerResultUnknownTile}}) {
        for (BayerOutputKind kind : {BayerOutputBgr8, BayerOutputRgb8, BayerOutputRgbu16}) {
            for (BayerTileIndex tile : {4u, 7u, BayerTileInvalid}) {
                const DemosaicOutput out = RunDemosaic(tileCase.algorithm, BayerSource16Bit,
                                                       mosaic.data(), 16, 16, kind, tile);
                EXPECT_EQ(out.result, tileCase.result) << tileCase.algorithm << " " << tile;
                EXPECT_TRUE(AllBytesAre(out, 0xA5));
            }
        }
    }
    struct SizeCase {
        BayerAlgorithm algorithm;
        unsigned int rows, cols;
        BayerResult result;
    };
    const unsigned int kMinus2 = 0xFFFFFFFEu, kMinus3 = 0xFFFFFFFDu;
    const SizeCase kSizes[] = {
        // Algorithm 1: half tiles have no site to copy; an empty image is done at once.
        {BayerAlgorithm1, 15, 16, BayerResultUnsupported},
        {BayerAlgorithm1, 16, 15, BayerResultUnsupported},
        {BayerAlgorithm1, 1, 1, BayerResultUnsupported},
        {BayerAlgorithm1, 3, 2, BayerResultUnsupported},
        {BayerAlgorithm1, 0, 8, BayerResultSuccess},
        {BayerAlgorithm1, 8, 0, BayerResultSuccess},
        {BayerAlgorithm1, kMinus2, 8, BayerResultSuccess},
        // Algorithm 2: the column count is examined first, then the rows, then empty counts.
        {BayerAlgorithm2, 5, 5, BayerResultOddColumnCount},
        {BayerAlgorithm2, 5, 4, BayerResultOddRowCount},
        {BayerAlgorithm2, 0, 4, BayerResultUnsupported},
        {BayerAlgorithm2, 4, 0, BayerResultUnsupported},
        {BayerAlgorithm2, 4, kMinus3, BayerResultOddColumnCount},
        {BayerAlgorithm2, kMinus3, 4, BayerResultOddRowCount},
        {BayerAlgorithm2, kMinus2, 4, BayerResultUnsupported},
        // Algorithm 4: one reflection must land inside the image.
        {BayerAlgorithm4, 2, 16, BayerResultUnsupported},
        {BayerAlgorithm4, 16, 2, BayerResultUnsupported},
        {BayerAlgorithm4, 0, 0, BayerResultUnsupported},
        {BayerAlgorithm4, kMinus3, 5, BayerResultUnsupported},
        {BayerAlgorithm4, 1, 1, BayerResultUnsupported},
    };
    for (const SizeCase& size : kSizes) {
        std::vector<std::uint8_t> destination(16 * 16 * 6 + 1, 0xA5);
        EXPECT_EQ(BayerToColor(BayerSource16Bit, mosaic.data(), size.rows, size.cols,
                               BayerOutputBgr16, destination.data(), size.algorithm, 0),
                  size.result)
            << size.algorithm << " " << int(size.rows) << "x" << int(size.cols);
        EXPECT_EQ(destination, std::vector<std::uint8_t>(16 * 16 * 6 + 1, 0xA5))
            << size.algorithm << " " << int(size.rows) << "x" << int(size.cols);
    }
    for (BayerAlgorithm algorithm : kAlgorithms) {
        std::vector<std::uint8_t> destination(16 * 16 * 3, 0xA5);
        EXPECT_EQ(BayerToColor(BayerSource16Bit, nullptr, 16, 16, BayerOutputBgr8,
                               destination.data(), algorithm, 0),
                  BayerResultUnsupported);
        EXPECT_EQ(BayerToColor(BayerSource16Bit, mosaic.data(), 16, 16, BayerOutputBgr8, nullptr,
                               algorithm, 0),
                  BayerResultUnsupported);
        EXPECT_EQ(destination, std::vector<std::uint8_t>(16 * 16 * 3, 0xA5));
    }
}
