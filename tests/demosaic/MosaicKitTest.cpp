/*
 * Pins the three helpers that other demosaic tests measure with: sampling a colour image into a
 * mosaic, scoring two images by PSNR, and drawing a repeatable synthetic scene. Each test feeds
 * its helper an input whose answer is known beforehand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MosaicKit.h"

// The kit is the yardstick of every demosaic test, so its own conventions are pinned here.
TEST(MosaicKit, MosaicTakesTheTileColourOfEachSite) {
    const vt2test::ColourImage scene = vt2test::MakeUniformImage(4, 4, 8, 10, 20, 30);
    // One row per tile index, read in the order top-left, top-right, bottom-left, bottom-right. In
    // the 4-wide mosaic those sites are elements 0, 1, 4 and 5.
    const std::uint8_t kTopRows[4][4] = {
        {10, 20, 20, 30}, {20, 10, 30, 20}, {20, 30, 10, 20}, {30, 20, 20, 10}};
    for (BayerTileIndex tile = 0; tile < 4; ++tile) {
        const std::vector<std::uint8_t> mosaic = vt2test::MakeMosaic8(scene, tile);
        // Top-left, top-right, bottom-left, bottom-right, repeated every two pixels.
        EXPECT_EQ(mosaic[0], kTopRows[tile][0]) << tile;
        EXPECT_EQ(mosaic[1], kTopRows[tile][1]) << tile;
        EXPECT_EQ(mosaic[4], kTopRows[tile][2]) << tile;
        EXPECT_EQ(mosaic[5], kTopRows[tile][3]) << tile;
        // Elements 10 and 15 are the sites two rows down and two columns right of 0 and 5.
        EXPECT_EQ(mosaic[10], mosaic[0]) << tile;
        EXPECT_EQ(mosaic[15], mosaic[5]) << tile;
    }
}

TEST(MosaicKit, PsnrOfKnownErrors) {
    const vt2test::ColourImage a = vt2test::MakeSyntheticScene(12, 12, 8);
    EXPECT_TRUE(std::isinf(vt2test::ColourPsnr(a, a)));
    vt2test::ColourImage b = a;
    for (std::uint16_t& sample : b.rgb) {
        // 255 steps down because 256 would leave the 8-bit range. Every squared error is 1, so the
        // PSNR is 20 log10(255), about 48.13 dB.
        sample = std::uint16_t(sample < 255 ? sample + 1 : sample - 1);  // every error 1
    }
    EXPECT_NEAR(vt2test::ColourPsnr(a, b), 20 * std::log10(255.0), 1e-9);
    // Errors only in the border are left out with it.
    vt2test::ColourImage c = a;
    // Flipping a bit guarantees a change whatever the sample holds.
    c.At(0, 5, 1) ^= 0x40;
    EXPECT_TRUE(std::isinf(vt2test::ColourPsnr(a, c, 1)));
    EXPECT_TRUE(std::isinf(vt2test::ChannelPsnr(a, c, 0)));
    EXPECT_FALSE(std::isinf(vt2test::ChannelPsnr(a, c, 1)));
}

TEST(MosaicKit, SceneHasEdgesTextureAndTheFullRange) {
    const vt2test::ColourImage scene = vt2test::MakeSyntheticScene(64, 64, 16);
    unsigned int lowest = 65535, highest = 0, jumps = 0;
    for (unsigned int row = 0; row < 64; ++row) {
        for (unsigned int col = 1; col < 64; ++col) {
            const unsigned int value = scene.At(row, col, 1);
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
            // The casts to int keep a falling edge from wrapping in unsigned subtraction.
            jumps += std::abs(int(value) - int(scene.At(row, col - 1, 1))) > 30000;
        }
    }
    EXPECT_EQ(lowest, 0u);
    EXPECT_EQ(highest, 65535u);
    EXPECT_GT(jumps, 20u);
    EXPECT_EQ(vt2test::MakeSyntheticScene(64, 64, 16).rgb, scene.rgb);  // deterministic
}
