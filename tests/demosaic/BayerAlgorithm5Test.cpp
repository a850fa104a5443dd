#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BayerAlgorithm5Reference.h"
#include "DemosaicRun.h"
#include "demosaic/BayerAlgorithm5.h"

using namespace vt2test;

// One tile worked by hand: R-role 200, green 100 right of it, green 50 below it, B-role 10.
TEST(BayerAlgorithm5, FillBorderQuadExample) {
    const std::uint8_t source[] = {200, 100, 50, 10};
    BayerPixel4x8 pixels[4];
    std::memset(pixels, 0x77, sizeof(pixels));
    FillBorderQuad(source, 2, pixels, 0, BayerTileRggb);
    const unsigned int expected[4][3] = {
        {10, 75, 200}, {10, 100, 200}, {10, 50, 200}, {10, 75, 200}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pixels[i].sample[0], expected[i][0]) << i;
        EXPECT_EQ(pixels[i].sample[1], expected[i][1]) << i;
        EXPECT_EQ(pixels[i].sample[2], expected[i][2]) << i;
        EXPECT_EQ(pixels[i].sample[3], 0x77) << i;
    }
    // A tile above 3 writes nothing.
    FillBorderQuad(source, 2, pixels, 0, 4);
    EXPECT_EQ(pixels[1].sample[1], 100);

    // 16-bit samples into 8-bit pixels: high bytes, and the mean of the 17-bit sum >> 9.
    const std::uint16_t wide[] = {0x12FF, 0x00FF, 0x0101, 0xABCD};
    BayerPixel3x8 narrow[4];
    FillBorderQuad(wide, 2, narrow, 0, BayerTileBggr);  // B-role top-left, R-role bottom-right
    EXPECT_EQ(narrow[0].sample[0], 0x12);
    EXPECT_EQ(narrow[0].sample[2], 0xAB);
    EXPECT_EQ(narrow[0].sample[1], (0x00FF + 0x0101) >> 9);
    EXPECT_EQ(narrow[1].sample[1], 0x00);
    EXPECT_EQ(narrow[2].sample[1], 0x01);
    // 16-bit output: the mean of two full-scale greens does not wrap.
    const std::uint16_t full[] = {1, 0xFFFF, 0xFFFF, 2};
    BayerPixel3x16 out16[4];
    FillBorderQuad(full, 2, out16, 0, BayerTileRggb);
    EXPECT_EQ(out16[0].sample[1], 0xFFFF);
}

namespace {

template <typename Sample, typename Pixel>
void ExpectReferenceAtEverySize() {
    struct Size {
        std::uint32_t rows, cols;
    };
    // Block-filled throughout (8 x 8), a 2 x 2 interior (10 x 10), interiors of every width
    // around the kernel's vector widths, and one wide enough for whole runs of them.
    const Size kSizes[] = {{4, 4},   {8, 8},   {10, 10}, {8, 30},  {30, 8},   {12, 14},
                           {12, 16}, {14, 18}, {16, 20}, {14, 22}, {12, 24},  {12, 26},
                           {12, 28}, {12, 30}, {12, 40}, {12, 42}, {20, 106}, {18, 134}};
    std::uint32_t seed = 1;
    for (const Size size : kSizes) {
        ExpectKernelMatchesReference<Sample, Pixel>(BayerToColorAlgorithm5Kernel,
                                                    ReferenceAlgorithm5<Sample, Pixel>, size.rows,
                                                    size.cols, seed++);
    }
}

}  // namespace

TEST(BayerAlgorithm5, InterpolatedExactlyInsideTheBands8Bit) {
    ExpectReferenceAtEverySize<std::uint8_t, BayerPixel3x8>();
    ExpectReferenceAtEverySize<std::uint8_t, BayerPixel4x8>();
}

TEST(BayerAlgorithm5, InterpolatedExactlyInsideTheBands16Bit) {
    ExpectReferenceAtEverySize<std::uint16_t, BayerPixel3x8>();
    ExpectReferenceAtEverySize<std::uint16_t, BayerPixel4x8>();
    ExpectReferenceAtEverySize<std::uint16_t, BayerPixel3x16>();
    ExpectReferenceAtEverySize<std::uint16_t, BayerPixel4x16>();
}

// The interior pass starts at row 2 or 3 and column 2 or 3 by tile, but rows and columns 0 to
// 3 belong to the bands whatever the tile, so a 10 x 10 image differs from its block
// replication in the centre 2 x 2 only.
TEST(BayerAlgorithm5, TenByTenInterpolatesOnlyTheCentre) {
    const auto mosaic = RandomMosaic<std::uint8_t>(10, 10, 255, 9);
    for (BayerTileIndex tile = 0; tile < 4; ++tile) {
        std::vector<BayerPixel3x8> blocks(100), out(100);
        for (std::uint32_t quad = 0; quad < 100; quad += (quad % 10 == 8) ? 12 : 2) {
            FillBorderQuad(mosaic.data(), 10, blocks.data(), quad, tile);
        }
        ASSERT_EQ(BayerToColorAlgorithm5Kernel(mosaic.data(), 10, 10, out.data(), tile),
                  BayerResultSuccess);
        int differing = 0;
        for (std::uint32_t i = 0; i < 100; ++i) {
            const bool centre = i / 10 >= 4 && i / 10 <= 5 && i % 10 >= 4 && i % 10 <= 5;
            const bool same = std::memcmp(&blocks[i], &out[i], sizeof(BayerPixel3x8)) == 0;
            if (!centre) {
                EXPECT_TRUE(same) << "tile " << tile << " pixel " << i;
            }
            differing += same ? 0 : 1;
        }
        EXPECT_GT(differing, 0) << "tile " << tile;
    }
}
