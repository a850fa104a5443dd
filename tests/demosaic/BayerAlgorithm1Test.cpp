#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DemosaicRun.h"
#include "MosaicKit.h"

using namespace vt2test;

namespace {

struct Bgr {
    unsigned int b, g, r;
};

void ExpectPixel(const DemosaicOutput& out, unsigned int row, unsigned int col, Bgr want) {
    EXPECT_EQ(out.Sample(row, col, 0), want.b) << "blue at " << row << "," << col;
    EXPECT_EQ(out.Sample(row, col, 1), want.g) << "green at " << row << "," << col;
    EXPECT_EQ(out.Sample(row, col, 2), want.r) << "red at " << row << "," << col;
}

}  // namespace

// The 4 x 4 RGGB example. Pixels (1,3) and (2,0) are where the horizontal pair would run past
// the row end into the neighbouring row's chroma samples (20 as a "green" for (2,0)); here the
// missing neighbour is the green on the other side, so both take their row's green.
TEST(BayerAlgorithm1, FourByFourExample) {
    const std::vector<std::uint8_t> mosaic = {100, 50, 120, 60, 40, 30, 70, 20,
                                              90,  55, 80,  65, 45, 25, 75, 35};
    const DemosaicOutput out =
        RunDemosaic(BayerAlgorithm1, BayerSource8Bit, mosaic.data(), 4, 4, BayerOutputBgr8, 0);
    ASSERT_EQ(out.result, BayerResultSuccess);
    // h = |40 - 70| = 30, v = |50 - 55| = 5: the vertical mean; red by the block fill of row 0.
    ExpectPixel(out, 1, 1, {30, 52, 100});
    // h = |70 - 70| = 0 < v = |60 - 65|: the horizontal mean of the single green neighbour.
    EXPECT_EQ(out.Sample(1, 3, 1), 70u);
    // h = |55 - 55| = 0 < v = |40 - 45|; blue from the site above-left, (1,1).
    ExpectPixel(out, 2, 0, {30, 55, 90});
    // Row 3, the last row: blue and green by the block fill, red from the sites above-left.
    ExpectPixel(out, 3, 0, {25, 45, 90});
    ExpectPixel(out, 3, 1, {25, 45, 90});
    ExpectPixel(out, 3, 2, {35, 75, 80});
    ExpectPixel(out, 3, 3, {35, 75, 80});
    // Row 0 is pure block fill: greens of row 0, red and blue of each tile.
    ExpectPixel(out, 0, 0, {30, 50, 100});
    ExpectPixel(out, 0, 1, {30, 50, 100});
    ExpectPixel(out, 0, 2, {20, 60, 120});
    ExpectPixel(out, 0, 3, {20, 60, 120});
}

// A 2-row image of any width is pure 2 x 2 block replication in every tile phase: each
// pixel gets its tile's red and blue, and the green of its own row.
TEST(BayerAlgorithm1, TwoRowsAreBlockReplication) {
    const auto mosaic = RandomMosaic<std::uint8_t>(2, 12, 255, 9);
    for (BayerTileIndex tile = 0; tile < 4; ++tile) {
        const DemosaicOutput out = RunDemosaic(BayerAlgorithm1, BayerSource8Bit, mosaic.data(), 2,
                                               12, BayerOutputBgr8, tile);
        ASSERT_EQ(out.result, BayerResultSuccess);
        for (unsigned int row = 0; row < 2; ++row) {
            for (unsigned int col = 0; col < 12; ++col) {
                unsigned int want[3] = {0, 0, 0};  // red, green, blue of the tile
                const unsigned int left = col & ~1u;
                for (unsigned int dy = 0; dy < 2; ++dy) {
                    for (unsigned int dx = 0; dx < 2; ++dx) {
                        const unsigned int channel = MosaicChannel(tile, dy, left + dx);
                        if (channel != 1 || dy == row) {
                            want[channel] = mosaic[dy * 12 + left + dx];
                        }
                    }
                }
                ExpectPixel(out, row, col, {want[2], want[1], want[0]});
            }
        }
    }
}

// Green at a red or blue site: the horizontal mean only when the vertical pair differs more;
// equal differences take the vertical mean. The 16-bit-to-8-bit kernels average the 16-bit
// samples before keeping the high byte.
TEST(BayerAlgorithm1, GreenTakesTheSmootherPairAndTheVerticalOneOnATie) {
    struct Case {
        std::uint16_t left, right, up, down;
        unsigned int green;
    };
    const Case kCases[] = {
        {10, 20, 30, 40, 35},   // h = v = 10: vertical
        {10, 20, 30, 41, 15},   // v = 11 > h: horizontal
        {10, 21, 30, 40, 35},   // h = 11 > v: vertical
        {0, 255, 255, 0, 127},  // a tie at full scale
    };
    for (const Case& c : kCases) {
        // RGGB 4 x 4; pixel (1,1) is a blue site with greens (1,0), (1,2), (0,1), (2,1).
        std::vector<std::uint8_t> mosaic(16, 0);
        mosaic[4] = std::uint8_t(c.left);
        mosaic[6] = std::uint8_t(c.right);
        mosaic[1] = std::uint8_t(c.up);
        mosaic[9] = std::uint8_t(c.down);
        const DemosaicOutput out =
            RunDemosaic(BayerAlgorithm1, BayerSource8Bit, mosaic.data(), 4, 4, BayerOutputBgr8, 0);
        ASSERT_EQ(out.result, BayerResultSuccess);
        EXPECT_EQ(out.Sample(1, 1, 1), c.green) << c.left << " " << c.right << " " << c.up;
    }
    std::vector<std::uint16_t> mosaic16(16, 0);
    mosaic16[1] = 0x12FF;
    mosaic16[9] = 0x1301;
    mosaic16[6] = 0x1000;  // a steep horizontal pair, so the vertical one is taken
    const DemosaicOutput narrow =
        RunDemosaic(BayerAlgorithm1, BayerSource16Bit, mosaic16.data(), 4, 4, BayerOutputBgru8, 0);
    ASSERT_EQ(narrow.result, BayerResultSuccess);
    EXPECT_EQ(narrow.Sample(1, 1, 1), 0x13u);  // (0x12FF + 0x1301) / 2 = 0x1300, not 0x12
}
