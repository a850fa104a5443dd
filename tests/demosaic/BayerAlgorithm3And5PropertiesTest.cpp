#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DemosaicRun.h"
#include "MosaicKit.h"

using namespace vt2test;

namespace {

constexpr BayerAlgorithm kAlgorithms[] = {BayerAlgorithm3, BayerAlgorithm5};

bool IsSixteenBitKind(BayerOutputKind kind) {
    return SampleBytesOf(kind) == 2;
}

}  // namespace

// One colour everywhere has no gradient and no colour-difference change, so both methods give
// it back exactly at every pixel, bands and borders included, for every tile and kind; a
// 16-bit source into 8-bit samples gives the high byte. The fourth sample is left alone.
TEST(BayerAlgorithms3And5, OneColourComesBackExactlyEverywhere) {
    struct Colour {
        std::uint16_t red, green, blue;
    };
    const Colour kColours[] = {{77, 77, 77}, {200, 90, 30}, {0, 255, 0}};
    const Colour kColours16[] = {{0x4D21, 0x4D21, 0x4D21}, {51000, 23000, 7700}, {0xFFFF, 0, 1}};
    for (BayerAlgorithm algorithm : kAlgorithms) {
        for (BayerTileIndex tile = 0; tile < 4; ++tile) {
            for (BayerOutputKind kind : kAllOutputKinds) {
                for (int sourceBits : {8, 16}) {
                    if (sourceBits == 8 && IsSixteenBitKind(kind)) {
                        continue;
                    }
                    for (int c = 0; c < 3; ++c) {
                        const Colour colour = sourceBits == 8 ? kColours[c] : kColours16[c];
                        const ColourImage scene = MakeUniformImage(12, 14, sourceBits, colour.red,
                                                                   colour.green, colour.blue);
                        const auto mosaic8 = sourceBits == 8 ? MakeMosaic8(scene, tile)
                                                             : std::vector<std::uint8_t>();
                        const auto mosaic16 = MakeMosaic16(scene, tile);
                        const void* source = sourceBits == 8
                                                 ? static_cast<const void*>(mosaic8.data())
                                                 : static_cast<const void*>(mosaic16.data());
                        const DemosaicOutput out = RunDemosaic(
                            algorithm, sourceBits == 8 ? BayerSource8Bit : BayerSource16Bit, source,
                            scene.rows, scene.cols, kind, tile, 0x5A);
                        ASSERT_EQ(out.result, BayerResultSuccess);
                        const unsigned int shift =
                            (sourceBits == 16 && SampleBytesOf(kind) == 1) ? 8 : 0;
                        const bool redFirst = kind >= BayerOutputRgb8;
                        const unsigned int first = (redFirst ? colour.red : colour.blue) >> shift;
                        const unsigned int last = (redFirst ? colour.blue : colour.red) >> shift;
                        const unsigned int fourth = SampleBytesOf(kind) == 1 ? 0x5A : 0x5A5A;
                        for (unsigned int row = 0; row < out.rows; ++row) {
                            for (unsigned int col = 0; col < out.cols; ++col) {
                                SCOPED_TRACE(testing::Message()
                                             << "algorithm " << algorithm << " tile " << tile
                                             << " kind " << kind << " colour " << c << " at " << row
                                             << "," << col);
                                ASSERT_EQ(out.Sample(row, col, 0), first);
                                ASSERT_EQ(out.Sample(row, col, 1), unsigned(colour.green) >> shift);
                                ASSERT_EQ(out.Sample(row, col, 2), last);
                                if (ChannelsOf(kind) == 4) {
                                    ASSERT_EQ(out.Sample(row, col, 3), fourth);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// The red-first kinds exchange the outer samples of the blue-first result, tile for tile.
TEST(BayerAlgorithms3And5, RedFirstIsBlueFirstWithTheOuterSamplesExchanged) {
    for (BayerAlgorithm algorithm : kAlgorithms) {
        ExpectRedFirstIsBlueFirstExchanged(algorithm);
    }
}

// The 16-bit kernels do the arithmetic of the 8-bit ones on the same sample values, so the
// 16-bit output shows the estimates that the 8-bit output must clamp: above 255 it stores
// 255, below 0 it stores 0 (the 16-bit output stores 0 too, and an estimate that wrapped
// instead would show as a huge value there).
TEST(BayerAlgorithms3And5, EightBitResultsAreClampedEstimates) {
    for (BayerAlgorithm algorithm : kAlgorithms) {
        bool overshoot = false;
        ExpectEightBitIsClampedSixteenBit(algorithm, 4, &overshoot);
        EXPECT_TRUE(overshoot) << "the mosaics never drove algorithm " << algorithm
                               << " above the 8-bit range";
    }
}

// A 16-bit source into 8-bit samples stores the high byte of what the 16-bit output stores:
// estimates are shifted before they are clamped, copies lose their low byte.
TEST(BayerAlgorithms3And5, SixteenBitIntoEightBitKeepsTheHighByte) {
    for (BayerAlgorithm algorithm : kAlgorithms) {
        for (bool binary : {false, true}) {
            const auto mosaic = RandomMosaic<std::uint16_t>(20, 22, 0xFFFF, 11, binary);
            for (BayerTileIndex tile = 0; tile < 4; ++tile) {
                const DemosaicOutput narrow = RunDemosaic(
                    algorithm, BayerSource16Bit, mosaic.data(), 20, 22, BayerOutputBgru8, tile);
                const DemosaicOutput wide = RunDemosaic(algorithm, BayerSource16Bit, mosaic.data(),
                                                        20, 22, BayerOutputBgr16, tile);
                ASSERT_EQ(narrow.result, BayerResultSuccess);
                for (unsigned int row = 0; row < 20; ++row) {
                    for (unsigned int col = 0; col < 22; ++col) {
                        for (unsigned int channel = 0; channel < 3; ++channel) {
                            ASSERT_EQ(narrow.Sample(row, col, channel),
                                      wide.Sample(row, col, channel) >> 8)
                                << algorithm << " tile " << tile << " at " << row << "," << col;
                        }
                    }
                }
            }
        }
    }
}

// Tiles above 3 (also after mirroring) and sizes the methods cannot serve are refused before
// anything is written.
TEST(BayerAlgorithms3And5, RefusalsWriteNothing) {
    const auto mosaic = RandomMosaic<std::uint16_t>(16, 16, 0xFFFF, 3);
    for (BayerAlgorithm algorithm : kAlgorithms) {
        for (BayerOutputKind kind : {BayerOutputBgr8, BayerOutputRgb8, BayerOutputRgbu16}) {
            for (BayerTileIndex tile : {4u, 7u, BayerTileInvalid}) {
                const DemosaicOutput out =
                    RunDemosaic(algorithm, BayerSource16Bit, mosaic.data(), 16, 16, kind, tile);
                EXPECT_EQ(out.result, BayerResultInvalidTile) << algorithm << " " << tile;
                EXPECT_TRUE(AllBytesAre(out, 0xA5));
            }
        }
        struct Size {
            unsigned int rows, cols;
        };
        for (const Size size : {Size{15, 16}, Size{16, 15}, Size{2, 16}, Size{16, 2}, Size{0, 0},
                                Size{0, 8}, Size{3, 3}, Size{1, 1}}) {
            const DemosaicOutput out = RunDemosaic(algorithm, BayerSource16Bit, mosaic.data(),
                                                   size.rows, size.cols, BayerOutputBgr16, 0);
            EXPECT_EQ(out.result, BayerResultUnsupported)
                << algorithm << " " << size.rows << "x" << size.cols;
            EXPECT_TRUE(AllBytesAre(out, 0xA5));
        }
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

// Every even size from 4 up is served in every tile phase without reaching outside the two
// buffers (the address sanitizer run checks the reach).
TEST(BayerAlgorithms3And5, EverySmallEvenSizeIsServed) {
    for (BayerAlgorithm algorithm : kAlgorithms) {
        for (unsigned int rows = 4; rows <= 12; rows += 2) {
            for (unsigned int cols = 4; cols <= 20; cols += 2) {
                const auto mosaic8 = RandomMosaic<std::uint8_t>(rows, cols, 255, rows * cols);
                const auto mosaic16 = RandomMosaic<std::uint16_t>(rows, cols, 0xFFFF, rows + cols);
                for (BayerTileIndex tile = 0; tile < 4; ++tile) {
                    std::vector<std::uint8_t> out8(std::size_t(rows) * cols * 4);
                    std::vector<std::uint16_t> out16(std::size_t(rows) * cols * 4);
                    ASSERT_EQ(BayerToColor(BayerSource8Bit, mosaic8.data(), rows, cols,
                                           BayerOutputBgr8, out8.data(), algorithm, tile),
                              BayerResultSuccess);
                    ASSERT_EQ(BayerToColor(BayerSource16Bit, mosaic16.data(), rows, cols,
                                           BayerOutputBgru16, out16.data(), algorithm, tile),
                              BayerResultSuccess);
                }
            }
        }
    }
}
