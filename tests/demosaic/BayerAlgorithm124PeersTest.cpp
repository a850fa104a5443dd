// Algorithms 1, 2 and 4 beside independent demosaics of the same mosaics, where installed:
// libdc1394's HQLINEAR (the same 5 x 5 filters as algorithm 2, with rounding to nearest where
// algorithm 2 rounds toward zero) and nearest-neighbour method, and OpenCV's edge-aware method.
// Colour PSNR against the scene shows each lands where its peer does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DemosaicRun.h"
#include "MosaicKit.h"

#ifdef VT2_HAVE_DC1394
#include <dc1394/conversions.h>
#endif
#ifdef VT2_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace vt2test;

namespace {

// Pixels this far from every edge are compared: the peers treat the edges each their own way.
constexpr unsigned int kBorder = 4;

ColourImage Ours(BayerAlgorithm algorithm, const ColourImage& scene, BayerTileIndex tile) {
    if (scene.bits == 8) {
        const auto mosaic = MakeMosaic8(scene, tile);
        const DemosaicOutput out = RunDemosaic(algorithm, BayerSource8Bit, mosaic.data(),
                                               scene.rows, scene.cols, BayerOutputRgb8, tile);
        EXPECT_EQ(out.result, BayerResultSuccess);
        return FromPixels8(out.bytes.data(), scene.rows, scene.cols, 3, true);
    }
    const auto mosaic = MakeMosaic16(scene, tile);
    const DemosaicOutput out = RunDemosaic(algorithm, BayerSource16Bit, mosaic.data(), scene.rows,
                                           scene.cols, BayerOutputRgb16, tile);
    EXPECT_EQ(out.result, BayerResultSuccess);
    std::vector<std::uint16_t> pixels(std::size_t(scene.rows) * scene.cols * 3);
    std::memcpy(pixels.data(), out.bytes.data(), pixels.size() * 2);
    return FromPixels16(pixels.data(), scene.rows, scene.cols, 3, true, 16);
}

// The scenes: the synthetic one at both depths, and the natural images when there are any.
std::vector<std::pair<std::string, ColourImage>> Scenes() {
    std::vector<std::pair<std::string, ColourImage>> scenes = {
        {"synthetic 8-bit", MakeSyntheticScene(240, 320, 8, 4)},
        {"synthetic 16-bit", MakeSyntheticScene(240, 320, 16, 4)}};
    for (const char* name : {"astronaut.png", "coffee.png"}) {
        ColourImage image;
        if (LoadNaturalImage(name, &image)) {
            // Even counts for algorithm 2.
            ColourImage even(image.rows & ~1u, image.cols & ~1u, 8);
            for (unsigned int row = 0; row < even.rows; ++row) {
                for (unsigned int col = 0; col < even.cols; ++col) {
                    for (unsigned int c = 0; c < 3; ++c) {
                        even.At(row, col, c) = image.At(row, col, c);
                    }
                }
            }
            scenes.emplace_back(name, even);
        }
    }
    return scenes;
}

}  // namespace

#ifdef VT2_HAVE_DC1394

namespace {

ColourImage HqLinear(const ColourImage& scene, BayerTileIndex tile) {
    const dc1394color_filter_t kFilters[4] = {DC1394_COLOR_FILTER_RGGB, DC1394_COLOR_FILTER_GRBG,
                                              DC1394_COLOR_FILTER_GBRG, DC1394_COLOR_FILTER_BGGR};
    if (scene.bits == 8) {
        const auto mosaic = MakeMosaic8(scene, tile);
        std::vector<std::uint8_t> rgb(std::size_t(scene.rows) * scene.cols * 3);
        EXPECT_EQ(dc1394_bayer_decoding_8bit(mosaic.data(), rgb.data(), scene.cols, scene.rows,
                                             kFilters[tile], DC1394_BAYER_METHOD_HQLINEAR),
                  DC1394_SUCCESS);
        return FromPixels8(rgb.data(), scene.rows, scene.cols, 3, true);
    }
    const auto mosaic = MakeMosaic16(scene, tile);
    std::vector<std::uint16_t> rgb(std::size_t(scene.rows) * scene.cols * 3);
    EXPECT_EQ(dc1394_bayer_decoding_16bit(mosaic.data(), rgb.data(), scene.cols, scene.rows,
                                          kFilters[tile], DC1394_BAYER_METHOD_HQLINEAR, 16),
              DC1394_SUCCESS);
    return FromPixels16(rgb.data(), scene.rows, scene.cols, 3, true, 16);
}

}  // namespace

// The same filters, rounded differently: every interior sample within 1 (within 1 of the
// 16-bit range for 16-bit samples), in every tile phase.
TEST(BayerAlgorithm2Peer, InteriorIsWithinOneOfHqLinear) {
    for (const auto& [name, scene] : Scenes()) {
        for (BayerTileIndex tile = 0; tile < 4; ++tile) {
            const ColourImage ours = Ours(BayerAlgorithm2, scene, tile);
            const ColourImage peer = HqLinear(scene, tile);
            int worst = 0;
            for (unsigned int row = kBorder; row + kBorder < scene.rows; ++row) {
                for (unsigned int col = kBorder; col + kBorder < scene.cols; ++col) {
                    for (unsigned int c = 0; c < 3; ++c) {
                        worst = std::max(
                            worst, std::abs(int(ours.At(row, col, c)) - int(peer.At(row, col, c))));
                    }
                }
            }
            EXPECT_LE(worst, 1) << name << " tile " << tile;
        }
    }
}

TEST(BayerAlgorithm2Peer, PsnrIsWithinHalfADecibelOfHqLinear) {
    for (const auto& [name, scene] : Scenes()) {
        const double ours = ColourPsnr(scene, Ours(BayerAlgorithm2, scene, 0), kBorder);
        const double peer = ColourPsnr(scene, HqLinear(scene, 0), kBorder);
        std::printf("%-18s algorithm 2 %.2f dB, HQLINEAR %.2f dB\n", name.c_str(), ours, peer);
        EXPECT_NEAR(ours, peer, 0.5) << name;
    }
}

// Algorithm 1's green senses edges and its chroma is the nearest site's, so on the 8-bit
// scenes it lands at or above libdc1394's nearest-neighbour demosaic.
TEST(BayerAlgorithm1Peer, PsnrIsAtLeastThatOfNearestNeighbour) {
    for (const auto& [name, scene] : Scenes()) {
        if (scene.bits != 8) {
            continue;
        }
        const auto mosaic = MakeMosaic8(scene, BayerTileRggb);
        std::vector<std::uint8_t> rgb(std::size_t(scene.rows) * scene.cols * 3);
        ASSERT_EQ(dc1394_bayer_decoding_8bit(mosaic.data(), rgb.data(), scene.cols, scene.rows,
                                             DC1394_COLOR_FILTER_RGGB, DC1394_BAYER_METHOD_NEAREST),
                  DC1394_SUCCESS);
        const double peer =
            ColourPsnr(scene, FromPixels8(rgb.data(), scene.rows, scene.cols, 3, true), kBorder);
        const double ours = ColourPsnr(scene, Ours(BayerAlgorithm1, scene, 0), kBorder);
        std::printf("%-18s algorithm 1 %.2f dB, nearest %.2f dB\n", name.c_str(), ours, peer);
        EXPECT_GE(ours, peer) << name;
    }
}

#endif  // VT2_HAVE_DC1394

#ifdef VT2_HAVE_OPENCV

namespace {

ColourImage EdgeAware(const ColourImage& scene) {
    const auto mosaic = MakeMosaic8(scene, BayerTileRggb);
    const cv::Mat source(int(scene.rows), int(scene.cols), CV_8UC1,
                         const_cast<std::uint8_t*>(mosaic.data()));
    cv::Mat rgb;
    cv::cvtColor(source, rgb, cv::COLOR_BayerBG2RGB_EA);  // OpenCV's name for RGGB
    return FromPixels8(rgb.ptr<std::uint8_t>(), scene.rows, scene.cols, 3, true);
}

}  // namespace

// Algorithm 4 against OpenCV's edge-aware demosaic on the 8-bit scenes: no more than half a
// decibel below it (on natural images it lands well above).
TEST(BayerAlgorithm4Peer, PsnrLandsAtOrAboveOpenCvEdgeAware) {
    for (const auto& [name, scene] : Scenes()) {
        if (scene.bits != 8) {
            continue;
        }
        const double peer = ColourPsnr(scene, EdgeAware(scene), kBorder);
        const double ours = ColourPsnr(scene, Ours(BayerAlgorithm4, scene, 0), kBorder);
        std::printf("%-18s algorithm 4 %.2f dB, OpenCV EA %.2f dB\n", name.c_str(), ours, peer);
        EXPECT_GT(ours, peer - 0.5) << name;
    }
}

#endif  // VT2_HAVE_OPENCV
