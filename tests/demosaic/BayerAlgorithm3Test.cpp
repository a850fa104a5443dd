#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BayerAlgorithm3Reference.h"
#include "DemosaicRun.h"
#include "demosaic/BayerAlgorithm3.h"

using namespace vt2test;

// Costs worked by hand, and the ties: inner pixels need one cost above twice the other,
// pixels next to the border take the cheaper direction and vertical on equal costs.
TEST(BayerAlgorithm3, DirectionFromTheCosts) {
    struct Case {
        std::int32_t costH, costV;
        bool inner;
        std::uint8_t direction;
    };
    const Case kCases[] = {
        {100, 250, true, 1},  {100, 150, true, 2}, {100, 250, false, 1}, {100, 150, false, 1},
        {100, 200, true, 2},  {100, 201, true, 1}, {201, 100, true, 0},  {200, 100, true, 2},
        {100, 100, false, 0}, {0, 0, true, 2},     {0, 0, false, 0},     {101, 100, false, 0},
        {0, 1, true, 1},      {1, 0, true, 0},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(BayerAlgorithm3Direction(c.costH, c.costV, c.inner), c.direction)
            << c.costH << " " << c.costV << " " << c.inner;
    }
}

// Along a row the samples 10, 20, 30, 40, 50 around a red site of value 30 give the
// horizontal estimate 30; every row alike, the vertical one agrees, so the site's green is 30.
// (Its blue comes from neighbours that the left border's reflection has already bent.)
TEST(BayerAlgorithm3, HorizontalEstimateExample) {
    std::vector<std::uint8_t> mosaic(8 * 8);
    for (std::size_t i = 0; i < mosaic.size(); ++i) {
        mosaic[i] = static_cast<std::uint8_t>(10 * (i % 8 + 1));
    }
    const DemosaicOutput out =
        RunDemosaic(BayerAlgorithm3, BayerSource8Bit, mosaic.data(), 8, 8, BayerOutputBgr8, 0);
    ASSERT_EQ(out.result, BayerResultSuccess);
    EXPECT_EQ(out.Sample(2, 2, 1), 30u);
    EXPECT_EQ(out.Sample(2, 2, 2), 30u);
}

// In a 4 x 4 image the four inner pixels are the undecided ones: their green is the
// horizontal estimate, not the vertical one nor the mean. RGGB; (1, 1) is blue with
// horizontal estimate (2 (40 + 100 + 60) - 100 - 100) / 4 = 50, vertical 25, mean 37; (2, 2)
// is red with horizontal 0, vertical 30, mean 15.
TEST(BayerAlgorithm3, UndecidedPixelsKeepTheHorizontalGreen) {
    const std::vector<std::uint8_t> mosaic = {0, 0, 0, 0, 40, 100, 60, 100, 0, 0, 0, 0, 0, 0, 0, 0};
    for (BayerOutputKind kind : {BayerOutputBgr8, BayerOutputRgbu8}) {
        const DemosaicOutput out =
            RunDemosaic(BayerAlgorithm3, BayerSource8Bit, mosaic.data(), 4, 4, kind, 0);
        ASSERT_EQ(out.result, BayerResultSuccess);
        EXPECT_EQ(out.Sample(1, 1, 1), 50u);
        EXPECT_EQ(out.Sample(2, 2, 1), 0u);
        EXPECT_EQ(out.Sample(1, 2, 1), 60u);  // a green site keeps its sample
    }
    // The same values in 16-bit samples into 16-bit pixels.
    const std::vector<std::uint16_t> wide(mosaic.begin(), mosaic.end());
    const DemosaicOutput out16 =
        RunDemosaic(BayerAlgorithm3, BayerSource16Bit, wide.data(), 4, 4, BayerOutputBgr16, 0);
    EXPECT_EQ(out16.Sample(1, 1, 1), 50u);
    EXPECT_EQ(out16.Sample(2, 2, 1), 0u);
}

namespace {

template <typename Sample, typename Pixel>
void ExpectReferenceAtEverySize() {
    struct Size {
        std::uint32_t rows, cols;
    };
    const Size kSizes[] = {{4, 4},  {4, 6},   {6, 4},   {6, 6},   {8, 8},   {4, 40},
                           {40, 4}, {10, 12}, {14, 18}, {16, 34}, {22, 70}, {36, 98}};
    std::uint32_t seed = 1;
    for (const Size size : kSizes) {
        ExpectKernelMatchesReference<Sample, Pixel>(BayerToColorAlgorithm3Kernel,
                                                    ReferenceAlgorithm3<Sample, Pixel>, size.rows,
                                                    size.cols, seed++);
    }
}

}  // namespace

// The kernel against the stage-by-stage reference on random mosaics, every output group.
TEST(BayerAlgorithm3, MatchesTheStageByStageReference) {
    ExpectReferenceAtEverySize<std::uint8_t, BayerPixel3x8>();
    ExpectReferenceAtEverySize<std::uint8_t, BayerPixel4x8>();
    ExpectReferenceAtEverySize<std::uint16_t, BayerPixel3x8>();
    ExpectReferenceAtEverySize<std::uint16_t, BayerPixel4x8>();
    ExpectReferenceAtEverySize<std::uint16_t, BayerPixel3x16>();
    ExpectReferenceAtEverySize<std::uint16_t, BayerPixel4x16>();
}
