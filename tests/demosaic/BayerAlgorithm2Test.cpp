#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DemosaicRun.h"
#include "MosaicKit.h"

using namespace vt2test;

// A 2 x 2 image is one frame tile. The green sites keep the high bytes of their own samples,
// the other two take the sum of the greens shifted by 9, never rounded.
TEST(BayerAlgorithm2, SixteenBitTwoByTwoIntoEightBits) {
    const std::vector<std::uint16_t> mosaic = {0x4000, 0x12FF, 0x1300, 0x8000};
    const DemosaicOutput out =
        RunDemosaic(BayerAlgorithm2, BayerSource16Bit, mosaic.data(), 2, 2, BayerOutputBgr8, 0);
    ASSERT_EQ(out.result, BayerResultSuccess);
    const unsigned int kWant[4][3] = {
        {0x80, 0x12, 0x40}, {0x80, 0x12, 0x40}, {0x80, 0x13, 0x40}, {0x80, 0x12, 0x40}};
    for (unsigned int pixel = 0; pixel < 4; ++pixel) {
        for (unsigned int sample = 0; sample < 3; ++sample) {
            EXPECT_EQ(out.Sample(pixel / 2, pixel % 2, sample), kWant[pixel][sample])
                << pixel << " " << sample;
        }
    }
}

// The frame two pixels wide is block replication of each tile, which is what algorithm 0 does
// with even counts: images of 2 or 4 rows or columns are all frame, and a 6 x 6 image differs
// from block replication at most in the four pixels of rows and columns 2 and 3.
TEST(BayerAlgorithm2, FrameIsBlockReplication) {
    struct Size {
        unsigned int rows, cols;
    };
    for (const Size size : {Size{2, 2}, Size{2, 10}, Size{4, 4}, Size{4, 12}, Size{12, 4},
                            Size{6, 6}, Size{10, 14}}) {
        const auto mosaic = RandomMosaic<std::uint16_t>(size.rows, size.cols, 0xFFFF, size.cols);
        for (BayerTileIndex tile = 0; tile < 4; ++tile) {
            for (BayerOutputKind kind : {BayerOutputBgr8, BayerOutputRgbu16}) {
                const DemosaicOutput out =
                    RunDemosaic(BayerAlgorithm2, BayerSource16Bit, mosaic.data(), size.rows,
                                size.cols, kind, tile);
                const DemosaicOutput block =
                    RunDemosaic(BayerAlgorithm0, BayerSource16Bit, mosaic.data(), size.rows,
                                size.cols, kind, tile);
                ASSERT_EQ(out.result, BayerResultSuccess);
                unsigned int differing = 0;
                for (unsigned int row = 0; row < size.rows; ++row) {
                    for (unsigned int col = 0; col < size.cols; ++col) {
                        const bool interior =
                            row >= 2 && row + 2 < size.rows && col >= 2 && col + 2 < size.cols;
                        for (unsigned int sample = 0; sample < ChannelsOf(kind); ++sample) {
                            const bool same =
                                out.Sample(row, col, sample) == block.Sample(row, col, sample);
                            ASSERT_TRUE(same || interior)
                                << size.rows << "x" << size.cols << " at " << row << "," << col;
                            differing += same ? 0 : 1;
                        }
                    }
                }
                if (size.rows >= 6 && size.cols >= 6) {
                    EXPECT_GT(differing, 0u) << "nothing was interpolated";
                }
            }
        }
    }
}

// The filters at interior pixels, with the division rounding toward zero and the clamps to
// the output range. RGGB 8 x 8: (4,4) and (4,2) are red sites, (3,3) blue, (3,4) green.
TEST(BayerAlgorithm2, InteriorFiltersRoundTowardZeroAndClamp) {
    // One bright red sample among zeros.
    std::vector<std::uint16_t> bright(64, 0);
    bright[4 * 8 + 4] = 255;
    const DemosaicOutput wide =
        RunDemosaic(BayerAlgorithm2, BayerSource16Bit, bright.data(), 8, 8, BayerOutputBgr16, 0);
    ASSERT_EQ(wide.result, BayerResultSuccess);
    EXPECT_EQ(wide.Sample(4, 4, 1), 127u);  // green 4*255 / 8 = 127.5
    EXPECT_EQ(wide.Sample(4, 4, 0), 191u);  // blue 12*255 / 16 = 191.25
    EXPECT_EQ(wide.Sample(3, 3, 2), 63u);   // red at the blue site, 4*255 / 16 = 63.75
    EXPECT_EQ(wide.Sample(4, 2, 1), 0u);    // green -255 / 8: clamped, not wrapped
    // One dark red sample among full-scale ones.
    std::vector<std::uint8_t> dark(64, 255);
    dark[4 * 8 + 4] = 0;
    const DemosaicOutput low =
        RunDemosaic(BayerAlgorithm2, BayerSource8Bit, dark.data(), 8, 8, BayerOutputBgr8, 0);
    ASSERT_EQ(low.result, BayerResultSuccess);
    EXPECT_EQ(low.Sample(4, 4, 1), 127u);  // (8*255 - 4*255) / 8 = 127.5
    EXPECT_EQ(low.Sample(4, 4, 0), 63u);   // (16*255 - 12*255) / 16 = 63.75
    EXPECT_EQ(low.Sample(4, 2, 1), 255u);  // (12*255 - 3*255) / 8 = 286.875: clamped
    // Column chroma at the green site above the dark sample:
    // (5*255 + 4*255 - 2*255 - 4*255 + 255) / 8 = 127.5.
    EXPECT_EQ(low.Sample(3, 4, 2), 127u);
}
