#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "BayerAlgorithm124Reference.h"
#include "DemosaicRun.h"
#include "MosaicKit.h"

using namespace vt2test;

// Flat colour planes (red 100, green and blue 50) come back exactly at every pixel, the
// reflected last row and column included, for odd counts and every tile phase.
TEST(BayerAlgorithm4, FlatColourPlanesComeBackExactly) {
    struct Size {
        unsigned int rows, cols;
    };
    for (const Size size : {Size{3, 3}, Size{3, 5}, Size{5, 3}, Size{7, 7}, Size{12, 15}}) {
        for (BayerTileIndex tile = 0; tile < 4; ++tile) {
            const ColourImage scene = MakeUniformImage(size.rows, size.cols, 8, 100, 50, 50);
            const auto mosaic = MakeMosaic8(scene, tile);
            const DemosaicOutput out = RunDemosaic(BayerAlgorithm4, BayerSource8Bit, mosaic.data(),
                                                   size.rows, size.cols, BayerOutputBgr8, tile);
            ASSERT_EQ(out.result, BayerResultSuccess);
            for (unsigned int row = 0; row < size.rows; ++row) {
                for (unsigned int col = 0; col < size.cols; ++col) {
                    ASSERT_EQ(out.Sample(row, col, 0), 50u) << row << "," << col;
                    ASSERT_EQ(out.Sample(row, col, 1), 50u) << row << "," << col;
                    ASSERT_EQ(out.Sample(row, col, 2), 100u) << row << "," << col;
                }
            }
        }
    }
}

// The weighted mean is rounded half away from zero, and a negative green is clamped to 0
// (a 16-bit output that wrapped would show 65408). RGGB 5 x 5: (2,2) is a red site whose
// four same-colour neighbours two steps away lie inside the image.
TEST(BayerAlgorithm4, GreenRoundsHalfAwayFromZeroAndClampsAtZero) {
    auto mosaic = [](std::uint16_t red, std::uint16_t centre, std::uint16_t green) {
        std::vector<std::uint16_t> samples(25);
        for (unsigned int i = 0; i < 25; ++i) {
            const unsigned int channel = MosaicChannel(BayerTileRggb, i / 5, i % 5);
            samples[i] = channel == 0 ? red : (channel == 1 ? green : 0);
        }
        samples[12] = centre;
        return samples;
    };
    // Four equal estimates (11 - 10) / 2 + 20 = 20.5 with equal weights: 21, not 20 (even).
    const auto half = mosaic(10, 11, 20);
    const DemosaicOutput up =
        RunDemosaic(BayerAlgorithm4, BayerSource16Bit, half.data(), 5, 5, BayerOutputBgr16, 0);
    ASSERT_EQ(up.result, BayerResultSuccess);
    EXPECT_EQ(up.Sample(2, 2, 1), 21u);
    // Four estimates (0 - 255) / 2 + 0 = -127.5: -128, stored as 0.
    const auto negative = mosaic(255, 0, 0);
    const DemosaicOutput low =
        RunDemosaic(BayerAlgorithm4, BayerSource16Bit, negative.data(), 5, 5, BayerOutputBgr16, 0);
    ASSERT_EQ(low.result, BayerResultSuccess);
    EXPECT_EQ(low.Sample(2, 2, 1), 0u);
}

// 16-bit samples into 8-bit pixels are rounded to nearest, own samples included: 0x007F
// becomes 0, 0x0080 becomes 1, 0xFFFF stays 255.
TEST(BayerAlgorithm4, SixteenBitIntoEightBitRoundsToNearest) {
    struct Case {
        std::uint16_t value;
        unsigned int stored;
    };
    for (const Case c : {Case{0x007F, 0}, Case{0x0080, 1}, Case{0x12A0, 0x13}, Case{0xFFFF, 255}}) {
        const ColourImage scene = MakeUniformImage(6, 6, 16, c.value, c.value, c.value);
        const auto mosaic = MakeMosaic16(scene, BayerTileGbrg);
        const DemosaicOutput out = RunDemosaic(BayerAlgorithm4, BayerSource16Bit, mosaic.data(), 6,
                                               6, BayerOutputRgbu8, BayerTileGbrg);
        ASSERT_EQ(out.result, BayerResultSuccess);
        for (unsigned int sample = 0; sample < 3; ++sample) {
            EXPECT_EQ(out.Sample(5, 5, sample), c.stored) << c.value;
        }
    }
}

// Neighbours beyond an edge are reflected without repeating it (row -1 reads row 1, row -2
// row 2, row n reads n - 2, row n + 1 reads n - 3, columns alike). So the green of every pixel
// equals the green that the same mosaic padded by two reflected rows and columns on each side
// gets two pixels inside its edges, where nothing is reflected.
TEST(BayerAlgorithm4, GreenAtTheEdgesReadsReflectedNeighbours) {
    const unsigned int rows = 7, cols = 10;
    const auto mosaic = RandomMosaic<std::uint8_t>(rows, cols, 255, 17);
    auto reflect = [](int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); };
    std::vector<std::uint8_t> padded((rows + 4) * (cols + 4));
    for (int row = 0; row < int(rows) + 4; ++row) {
        for (int col = 0; col < int(cols) + 4; ++col) {
            padded[row * (cols + 4) + col] =
                mosaic[reflect(row - 2, rows) * cols + reflect(col - 2, cols)];
        }
    }
    for (BayerTileIndex tile = 0; tile < 4; ++tile) {
        const DemosaicOutput out = RunDemosaic(BayerAlgorithm4, BayerSource8Bit, mosaic.data(),
                                               rows, cols, BayerOutputBgr8, tile);
        const DemosaicOutput big = RunDemosaic(BayerAlgorithm4, BayerSource8Bit, padded.data(),
                                               rows + 4, cols + 4, BayerOutputBgr8, tile);
        ASSERT_EQ(out.result, BayerResultSuccess);
        for (unsigned int row = 0; row < rows; ++row) {
            for (unsigned int col = 0; col < cols; ++col) {
                ASSERT_EQ(out.Sample(row, col, 1), big.Sample(row + 2, col + 2, 1))
                    << "tile " << tile << " at " << row << "," << col;
            }
        }
    }
}

namespace {

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes, std::uint64_t hash) {
    for (std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001B3ull;
    }
    return hash;
}

}  // namespace

// The single-precision green is part of the result: the same bytes at every optimisation
// level and sanitizer build (no contraction into fused multiply-add, no reassociation, no
// approximate reciprocals). The value is pinned from one build and must hold in all.
TEST(BayerAlgorithm4, ResultsArePinnedAcrossBuilds) {
    const ColourImage scene = MakeSyntheticScene(48, 64, 16, 3);
    const auto mosaic16 = MakeMosaic16(scene, BayerTileGrbg);
    std::vector<std::uint8_t> mosaic8(mosaic16.size());
    for (std::size_t i = 0; i < mosaic16.size(); ++i) {
        mosaic8[i] = std::uint8_t(mosaic16[i] >> 8);
    }
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (BayerTileIndex tile = 0; tile < 4; ++tile) {
        hash = Fnv1a(RunDemosaic(BayerAlgorithm4, BayerSource8Bit, mosaic8.data(), 48, 64,
                                 BayerOutputBgr8, tile)
                         .bytes,
                     hash);
        hash = Fnv1a(RunDemosaic(BayerAlgorithm4, BayerSource16Bit, mosaic16.data(), 48, 64,
                                 BayerOutputBgru8, tile)
                         .bytes,
                     hash);
        hash = Fnv1a(RunDemosaic(BayerAlgorithm4, BayerSource16Bit, mosaic16.data(), 48, 64,
                                 BayerOutputBgr16, tile)
                         .bytes,
                     hash);
    }
    EXPECT_EQ(hash, 0xDB3DAFCD1DBF80C3ull) << std::hex << hash;
}

namespace {

template <typename Sample>
void ExpectWideReference(const std::vector<Sample>& mosaic, unsigned int rows, unsigned int cols,
                         BayerOutputKind kind, BayerTileIndex tile) {
    const BayerSourceKind source = sizeof(Sample) == 1 ? BayerSource8Bit : BayerSource16Bit;
    const DemosaicOutput out =
        RunDemosaic(BayerAlgorithm4, source, mosaic.data(), rows, cols, kind, tile, 0x5A);
    ASSERT_EQ(out.result, BayerResultSuccess);
    const bool narrow = sizeof(Sample) == 2 && SampleBytesOf(kind) == 1;
    ReferenceImage expected =
        ReferenceAlgorithm4(mosaic, int(rows), int(cols), kind >= BayerOutputRgb8 ? 3 - tile : tile,
                            narrow, SampleBytesOf(kind) == 1 ? 255 : 65535);
    const unsigned int fill = SampleBytesOf(kind) == 1 ? 0x5Au : 0x5A5Au;
    for (unsigned int row = 0; row < rows; ++row) {
        for (unsigned int col = 0; col < cols; ++col) {
            for (unsigned int sample = 0; sample < ChannelsOf(kind); ++sample) {
                const unsigned int want =
                    sample == 3 ? fill : unsigned(expected.At(int(row), int(col), int(sample)));
                ASSERT_EQ(out.Sample(row, col, sample), want)
                    << "kind " << kind << " tile " << tile << " " << rows << "x" << cols << " at "
                    << row << "," << col << " sample " << sample;
            }
        }
    }
}

}  // namespace

// Rows wide enough for several sixteen-pixel steps of both passes and every tail after them,
// against the pixel-by-pixel reference, for every kind and tile, on random mosaics and on
// binary ones (only 0 and the maximum), which drive the estimates to the clamps.
TEST(BayerAlgorithm4, WideRowsMatchThePixelByPixelReference) {
    const unsigned int rows = 7;
    for (unsigned int cols : {34u, 35u, 36u, 49u, 50u, 51u, 52u, 53u, 54u, 67u, 100u}) {
        for (bool binary : {false, true}) {
            const auto mosaic8 = RandomMosaic<std::uint8_t>(rows, cols, 255, cols, binary);
            const auto mosaic16 = RandomMosaic<std::uint16_t>(rows, cols, 0xFFFF, cols + 1, binary);
            for (BayerTileIndex tile = 0; tile < 4; ++tile) {
                for (BayerOutputKind kind : kAllOutputKinds) {
                    if (SampleBytesOf(kind) == 1) {
                        ExpectWideReference(mosaic8, rows, cols, kind, tile);
                    }
                    ExpectWideReference(mosaic16, rows, cols, kind, tile);
                    if (testing::Test::HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}
