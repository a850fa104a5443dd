/*
 * Checks the Bayer demosaic primitives, at 8 and 16 bits a sample, against answers found in other
 * ways: a flat colour that must come back unchanged, means worked out by hand, status codes for
 * bad arguments, OpenCV's bilinear conversion where that library is available, and a slow
 * pixel-by-pixel reference. A mosaic is built or filled with samples, passed to the primitive with
 * steps in bytes, and the RGB output is compared exactly. TileOf ties the grid given to the
 * primitive to the tile index used by the mosaic helpers, so both sides work on the same phase.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MosaicKit.h"
#include "imaging/primitives/PrimitiveCfa.h"

#ifdef VT2_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

using namespace Vantrel2;

namespace {

// The library's tile index of each grid (RGGB 0, GRBG 1, GBRG 2, BGGR 3).
BayerTileIndex TileOf(primitives::BayerGrid grid) {
    switch (grid) {
        case primitives::BayerGridRggb:
            return BayerTileRggb;
        case primitives::BayerGridGrbg:
            return BayerTileGrbg;
        case primitives::BayerGridGbrg:
            return BayerTileGbrg;
        // BGGR is the default branch, so a grid added to the enumeration would be treated as BGGR
        // here until it has its own case.
        default:
            return BayerTileBggr;
    }
}

constexpr primitives::BayerGrid kGrids[] = {primitives::BayerGridBggr, primitives::BayerGridRggb,
                                            primitives::BayerGridGbrg, primitives::BayerGridGrbg};

}  // namespace

// A flat colour must come back exactly everywhere, borders included: the mirror keeps each
// neighbour's colour phase. Odd sizes and steps wider than a row are included.
TEST(PrimitiveCfa, FlatColourIsExactEverywhereAtAnyStep) {
    struct Size {
        long cols, rows;
    };
    // In the 2 x 2 image each pixel lies on a corner and needs the mirror in both directions:
    // index -1 reads 1 and index 2 reads 0.
    for (const Size size : {Size{2, 2}, Size{3, 5}, Size{8, 6}, Size{13, 7}}) {
        for (primitives::BayerGrid grid : kGrids) {
            // The three values differ, so swapped channels show. The 65535 also tests the width of
            // the sums: four such samples make 262140, which does not fit in 16 bits.
            const vt2test::ColourImage flat =
                vt2test::MakeUniformImage(size.rows, size.cols, 16, 1000, 40000, 65535);
            const std::vector<std::uint16_t> mosaic = vt2test::MakeMosaic16(flat, TileOf(grid));
            // Rows padded by 3 samples in the source and 5 in the destination.
            const long srcPitch = size.cols + 3, dstPitch = 3 * size.cols + 5;
            // The filler 7 is none of the three colours, so a padding sample drawn into a mean
            // would change it: (1000 + 7 + 1) >> 1 is 504, not 1000.
            std::vector<std::uint16_t> source(srcPitch * size.rows, 7);
            for (long row = 0; row < size.rows; ++row) {
                std::copy_n(&mosaic[row * size.cols], size.cols, &source[row * srcPitch]);
            }
            std::vector<std::uint16_t> out(dstPitch * size.rows, 0x5A5A);
            // The size is width then height, and steps count bytes, hence the factor 2 for 16-bit
            // samples. With 3 columns the source pitch is 6 samples, or 12 bytes.
            ASSERT_EQ(
                primitives::CFAToRGB_16u_C1C3R(source.data(), {size.cols, size.rows}, srcPitch * 2,
                                               out.data(), dstPitch * 2, grid, 0),
                primitives::StatusOk);
            for (long row = 0; row < size.rows; ++row) {
                for (long col = 0; col < size.cols; ++col) {
                    const std::uint16_t* p = &out[row * dstPitch + col * 3];
                    ASSERT_EQ(p[0], 1000) << grid << " " << row << "," << col;
                    ASSERT_EQ(p[1], 40000) << grid << " " << row << "," << col;
                    ASSERT_EQ(p[2], 65535) << grid << " " << row << "," << col;
                }
                for (long pad = 3 * size.cols; pad < dstPitch; ++pad) {
                    ASSERT_EQ(out[row * dstPitch + pad], 0x5A5A);  // padding is not written
                }
            }
        }
    }
}

TEST(PrimitiveCfa, NeighbourMeansRoundToNearest) {
    // RGGB 4 x 4; at (1, 1), a blue site: green from 1 + 2 + 3 + 4 = 10 -> 3 (2.5 rounds up),
    // red from the diagonals 10 + 11 + 12 + 14 -> 12 (11.75).
    const std::uint8_t mosaic[16] = {10, 1,  11, 0,  //
                                     2,  99, 3,  0,  //
                                     12, 4,  14, 0,  //
                                     0,  0,  0,  0};
    // In this packed output pixel (row, col) starts at (row * 4 + col) * 3, so (1, 1) is at 15 and
    // (0, 1) at 3.
    std::uint8_t out[48];
    ASSERT_EQ(
        primitives::CFAToRGB_8u_C1C3R(mosaic, {4, 4}, 4, out, 12, primitives::BayerGridRggb, 0),
        primitives::StatusOk);
    EXPECT_EQ(out[15 + 0], 12);
    EXPECT_EQ(out[15 + 1], 3);
    EXPECT_EQ(out[15 + 2], 99);
    // At (0, 1), a green site of a red row: red (10 + 11 + 1) >> 1 = 11, blue from above
    // (mirrored: the row below) and below, both 99.
    EXPECT_EQ(out[3 + 0], 11);
    EXPECT_EQ(out[3 + 1], 1);
    EXPECT_EQ(out[3 + 2], 99);
}

TEST(PrimitiveCfa, RefusesBadArguments) {
    // Each call changes one argument of an otherwise valid 4 x 4 request, so the status can be
    // traced to that argument. A row needs 4 bytes in and 4 * 3 = 12 bytes out, which makes 3 and
    // 11 one byte too short.
    std::uint8_t source[16] = {}, out[48] = {};
    EXPECT_EQ(
        primitives::CFAToRGB_8u_C1C3R(nullptr, {4, 4}, 4, out, 12, primitives::BayerGridRggb, 0),
        primitives::StatusNullPtrErr);
    EXPECT_EQ(
        primitives::CFAToRGB_8u_C1C3R(source, {4, 4}, 4, nullptr, 12, primitives::BayerGridRggb, 0),
        primitives::StatusNullPtrErr);
    EXPECT_EQ(
        primitives::CFAToRGB_8u_C1C3R(source, {0, 4}, 4, out, 12, primitives::BayerGridRggb, 0),
        primitives::StatusSizeErr);
    EXPECT_EQ(
        primitives::CFAToRGB_8u_C1C3R(source, {4, 4}, 3, out, 12, primitives::BayerGridRggb, 0),
        primitives::StatusStepErr);
    EXPECT_EQ(
        primitives::CFAToRGB_8u_C1C3R(source, {4, 4}, 4, out, 11, primitives::BayerGridRggb, 0),
        primitives::StatusStepErr);
    EXPECT_EQ(
        primitives::CFAToRGB_8u_C1C3R(source, {4, 4}, 4, out, 12, primitives::BayerGrid(4), 0),
        primitives::StatusBadArgErr);
    EXPECT_EQ(
        primitives::CFAToRGB_8u_C1C3R(source, {4, 4}, 4, out, 12, primitives::BayerGridRggb, 1),
        primitives::StatusBadArgErr);
}

#ifdef VT2_HAVE_OPENCV
// Away from the one-pixel border the demosaic equals OpenCV's bilinear one. OpenCV names a
// pattern by the second row's second and third pixel, so our RGGB is its "BG" and so on.
TEST(PrimitiveCfa, InteriorEqualsOpenCvBilinearOnEveryPhase) {
    struct Case {
        primitives::BayerGrid grid;
        int code8, code16;
    };
    // Traced for GRBG: its second row runs B G B G, whose second and third pixels are G B, hence
    // OpenCV's GB. The 8-bit and 16-bit codes are equal because cvtColor takes the depth from the
    // source matrix.
    const Case kCases[] = {
        {primitives::BayerGridRggb, cv::COLOR_BayerBG2RGB, cv::COLOR_BayerBG2RGB},
        {primitives::BayerGridGrbg, cv::COLOR_BayerGB2RGB, cv::COLOR_BayerGB2RGB},
        {primitives::BayerGridGbrg, cv::COLOR_BayerGR2RGB, cv::COLOR_BayerGR2RGB},
        {primitives::BayerGridBggr, cv::COLOR_BayerRG2RGB, cv::COLOR_BayerRG2RGB}};
    const int rows = 64, cols = 90;
    const vt2test::ColourImage scene8 = vt2test::MakeSyntheticScene(rows, cols, 8, 11);
    const vt2test::ColourImage scene16 = vt2test::MakeSyntheticScene(rows, cols, 16, 11);
    for (const Case& c : kCases) {
        std::vector<std::uint8_t> mosaic8 = vt2test::MakeMosaic8(scene8, TileOf(c.grid));
        std::vector<std::uint16_t> mosaic16 = vt2test::MakeMosaic16(scene16, TileOf(c.grid));
        // Our outputs are allocated first because the primitive writes through a raw pointer;
        // cvtColor allocates theirs itself.
        cv::Mat ours8(rows, cols, CV_8UC3), theirs8, ours16(rows, cols, CV_16UC3), theirs16;
        ASSERT_EQ(primitives::CFAToRGB_8u_C1C3R(mosaic8.data(), {cols, rows}, cols, ours8.data,
                                                ours8.step, c.grid, 0),
                  primitives::StatusOk);
        ASSERT_EQ(primitives::CFAToRGB_16u_C1C3R(mosaic16.data(), {cols, rows}, cols * 2,
                                                 reinterpret_cast<std::uint16_t*>(ours16.data),
                                                 ours16.step, c.grid, 0),
                  primitives::StatusOk);
        cv::cvtColor(cv::Mat(rows, cols, CV_8UC1, mosaic8.data()), theirs8, c.code8);
        cv::cvtColor(cv::Mat(rows, cols, CV_16UC1, mosaic16.data()), theirs16, c.code16);
        const cv::Rect interior(1, 1, cols - 2, rows - 2);
        // The infinity norm is the largest absolute difference of any sample, so 0 demands
        // equality throughout the interior.
        EXPECT_EQ(cv::norm(ours8(interior), theirs8(interior), cv::NORM_INF), 0) << c.grid;
        EXPECT_EQ(cv::norm(ours16(interior), theirs16(interior), cv::NORM_INF), 0) << c.grid;
    }
}
#endif

namespace {

// The demosaic written out pixel by pixel from its definition, through the mirror everywhere.
template <typename T>
std::vector<T> PlainBilinear(const std::vector<T>& mosaic, long rows, long cols,
                             primitives::BayerGrid grid) {
    const BayerTileIndex tile = TileOf(grid);
    // Reflects about the edge sample without repeating it: for n = 5, -1 gives 1 and 5 gives 3.
    // Index and reflection have the same parity, which keeps the colour phase. One reflection is
    // enough because the means reach only one sample past an edge.
    auto mirror = [](long i, long n) {
        return n == 1 ? 0 : (i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i));
    };
    // Widening to unsigned keeps the sums from wrapping at the sample type; the largest at 16 bits
    // is 4 * 65535 + 2 = 262142.
    auto at = [&](long row, long col) -> unsigned {
        return mosaic[mirror(row, rows) * cols + mirror(col, cols)];
    };
    std::vector<T> out(rows * cols * 3);
    for (long row = 0; row < rows; ++row) {
        for (long col = 0; col < cols; ++col) {
            // Channels are numbered red 0, green 1, blue 2, so 2 - c turns red into blue and back
            // while green stays 1.
            const unsigned colour = vt2test::MosaicChannel(tile, row, col);
            unsigned rgb[3];
            rgb[colour] = at(row, col);
            if (colour == 1) {
                // A green site has one colour left and right and the other above and below, so
                // finding the horizontal one settles both. Using col + 1 keeps the argument from
                // going negative in the first column.
                const unsigned across = vt2test::MosaicChannel(tile, row, col + 1);
                rgb[across] = (at(row, col - 1) + at(row, col + 1) + 1) >> 1;
                rgb[2 - across] = (at(row - 1, col) + at(row + 1, col) + 1) >> 1;
            } else {
                rgb[1] = (at(row - 1, col) + at(row + 1, col) + at(row, col - 1) +
                          at(row, col + 1) + 2) >>
                         2;
                rgb[2 - colour] = (at(row - 1, col - 1) + at(row - 1, col + 1) +
                                   at(row + 1, col - 1) + at(row + 1, col + 1) + 2) >>
                                  2;
            }
            for (int channel = 0; channel < 3; ++channel) {
                out[(row * cols + col) * 3 + channel] = T(rgb[channel]);
            }
        }
    }
    return out;
}

// Two overloads let the template below call either depth by one name. Rows are packed, so the
// steps are cols and cols * 3 bytes here, and twice that for 16-bit samples.
primitives::Status Demosaic(const std::uint8_t* mosaic, long rows, long cols, std::uint8_t* out,
                            primitives::BayerGrid grid) {
    return primitives::CFAToRGB_8u_C1C3R(mosaic, {cols, rows}, cols, out, cols * 3, grid, 0);
}
primitives::Status Demosaic(const std::uint16_t* mosaic, long rows, long cols, std::uint16_t* out,
                            primitives::BayerGrid grid) {
    return primitives::CFAToRGB_16u_C1C3R(mosaic, {cols, rows}, cols * 2, out, cols * 6, grid, 0);
}

template <typename T>
void ExpectPlainBilinear(long rows, long cols, std::uint32_t seed) {
    std::vector<T> mosaic(rows * cols);
    std::uint32_t state = seed;
    for (T& sample : mosaic) {
        state = state * 1664525u + 1013904223u;
        // Mostly the extremes and their neighbours, where the roundings of the means differ.
        const unsigned pick = state >> 24;
        const unsigned max = sizeof(T) == 1 ? 0xFFu : 0xFFFFu;
        // The top byte of the state picks the kind of sample: a quarter are 0 to 3, a quarter lie
        // within 3 of the maximum, and the rest take other bits of the state. For 8 bits, pick 66
        // gives 255 - (66 & 3) = 253.
        sample = T(pick < 64 ? pick & 3 : (pick < 128 ? max - (pick & 3) : (state >> 8) & max));
    }
    for (primitives::BayerGrid grid : kGrids) {
        std::vector<T> out(rows * cols * 3);
        // A failed assertion leaves only this helper, so the calling test still goes on to the
        // next width.
        ASSERT_EQ(Demosaic(mosaic.data(), rows, cols, out.data(), grid), primitives::StatusOk);
        const std::vector<T> want = PlainBilinear(mosaic, rows, cols, grid);
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(unsigned(out[i]), unsigned(want[i]))
                << sizeof(T) * 8 << "-bit grid " << grid << " " << rows << "x" << cols << " pixel "
                << i / 3 % cols << "," << i / 3 / cols << " sample " << i % 3;
        }
    }
}

}  // namespace

// The vector paths (up to 32 pixels a step) against the definition, on widths that leave
// every tail length and on samples that meet each rounding of the means.
TEST(PrimitiveCfa, EqualsThePlainDefinitionAtEveryWidth) {
    for (long cols : {3L, 17L, 33L, 34L, 35L, 48L, 65L, 66L, 67L, 97L, 130L}) {
        // Five rows give a mirrored top and bottom and three interior rows. The width doubles as
        // the seed, so a failing width can be repeated with the same samples.
        ExpectPlainBilinear<std::uint8_t>(5, cols, std::uint32_t(cols));
        ExpectPlainBilinear<std::uint16_t>(5, cols, std::uint32_t(cols) + 1000);
    }
}
