// RGB to HLS at full 8-bit scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "imaging/primitives/HlsPrimitives.h"

#if defined(VT2_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace Vantrel2::primitives;

namespace {

// Plain ints rather than bytes, so the integer definition further down can return its results
// without narrowing.
struct Hls {
    int h, l, s;
};

// Runs one pixel through the three-byte kernel as a 1x1 image. The status check is an EXPECT
// because a fatal ASSERT only compiles in a function returning void.
Hls Convert(int r, int g, int b) {
    const uint8_t src[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                            static_cast<uint8_t>(b)};
    uint8_t dst[3];
    EXPECT_EQ(StatusOk, RGBToHLS_8u_C3R(src, 3, dst, 3, 1, 1));
    return {dst[0], dst[1], dst[2]};
}

}  // namespace

// Hue is scaled so that a full turn is 256 units, which puts 120 degrees at 85.33. Lightness is
// half the sum of the largest and smallest channel, so pure red gives 127.5 and rounds up to 128.
// The 210 in the last row is 510 less that sum, 300, the divisor used once the sum passes 255.
TEST(StatHls, KnownColours) {
    struct Case {
        int r, g, b;
        Hls expected;
    } cases[] = {
        {0, 0, 0, {0, 0, 0}},           {255, 255, 255, {0, 255, 0}}, {128, 128, 128, {0, 128, 0}},
        {255, 0, 0, {0, 128, 255}},     {0, 255, 0, {85, 128, 255}},  // 120 degrees: 85.33
        {0, 0, 255, {171, 128, 255}},                                 // 240 degrees: 170.67
        {255, 255, 0, {43, 128, 255}},                                // 60 degrees: 42.67
        {255, 0, 1, {255, 128, 255}},    // 359.76 degrees: rounds to 256, held at 255
        {255, 0, 2, {255, 128, 255}},    // 359.53 degrees: 255.67
        {255, 0, 10, {254, 128, 255}},   // 357.65 degrees: 254.33
        {1, 0, 0, {0, 1, 255}},          // lightness 0.5 rounds up
        {200, 100, 100, {0, 150, 121}},  // sum above 255: S = 255 * 100 / 210 = 121.43
    };
    for (const Case& c : cases) {
        const Hls got = Convert(c.r, c.g, c.b);
        EXPECT_EQ(c.expected.h, got.h) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(c.expected.l, got.l) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(c.expected.s, got.s) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(StatHls, ChannelOrdersAndFourByteFormsAgree) {
    // Every colour of a coarse grid, in all four forms, on rows with padding.
    std::vector<uint8_t> rgb, bgr, rgbu, bgru;
    // All three grid steps divide 255, so the grid holds both ends of each channel. It has 18 * 16
    // * 52 = 14976 colours, which go to the kernels as one row.
    int count = 0;
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 17) {
            for (int b = 0; b < 256; b += 5) {
                const uint8_t px[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                       static_cast<uint8_t>(b)};
                rgb.insert(rgb.end(), {px[0], px[1], px[2]});
                bgr.insert(bgr.end(), {px[2], px[1], px[0]});
                // The fourth byte changes from pixel to pixel, wrapping after 255, so a kernel
                // that mixed it into a colour would disagree with the three-byte result.
                rgbu.insert(rgbu.end(), {px[0], px[1], px[2], static_cast<uint8_t>(count)});
                bgru.insert(bgru.end(), {px[2], px[1], px[0], static_cast<uint8_t>(count)});
                ++count;
            }
        }
    }
    std::vector<uint8_t> out3(count * 3), outBgr(count * 3), out4(count * 4, 0xA5),
        outBgru(count * 4, 0x5A);
    ASSERT_EQ(StatusOk, RGBToHLS_8u_C3R(rgb.data(), count * 3, out3.data(), count * 3, count, 1));
    ASSERT_EQ(StatusOk, BGRToHLS_8u_C3R(bgr.data(), count * 3, outBgr.data(), count * 3, count, 1));
    ASSERT_EQ(StatusOk, RGBToHLS_8u_AC4R(rgbu.data(), count * 4, out4.data(), count * 4, count, 1));
    ASSERT_EQ(StatusOk,
              BGRToHLS_8u_AC4R(bgru.data(), count * 4, outBgru.data(), count * 4, count, 1));
    EXPECT_EQ(out3, outBgr);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(out3[3 * i + c], out4[4 * i + c]) << i;
            ASSERT_EQ(out3[3 * i + c], outBgru[4 * i + c]) << i;
        }
        ASSERT_EQ(0xA5, out4[4 * i + 3]) << "the fourth destination byte is left alone";
        ASSERT_EQ(0x5A, outBgru[4 * i + 3]);
    }
}

// The definition in plain integer arithmetic, rounding half up.
Hls Definition(int r, int g, int b) {
    const int mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
    const int d = mx - mn, sum = mx + mn;
    if (d == 0) {
        return {0, (sum + 1) / 2, 0};
    }
    // The divisor is sum up to mid lightness and 510 - sum above it; both give 255 at sum 255. It
    // cannot be zero here, since unequal channels keep sum between 1 and 509.
    const int e = sum <= 255 ? sum : 510 - sum;
    // n counts hue in steps of 1 / (6 d) of a turn: red covers -d to d, green d to 3d, blue 3d to
    // 5d. A tie for the largest channel gives the same n either way: 255,255,0 yields d from the
    // red branch and would yield 2d - 255 = d from the green one.
    int n = mx == r ? g - b : mx == g ? 2 * d + b - r : 4 * d + r - g;
    // A red-dominant colour with more blue than green lands below zero and is moved up one turn.
    // This comes before the division, which truncates towards zero. For 255,0,10, n goes from -10
    // to 1520 and the hue is (778240 + 1530) / 3060 = 254.
    if (n < 0) {
        n += 6 * d;
    }
    // hue 256 n / (6 d) and saturation 255 d / e, each plus one half, truncated
    return {std::min((512 * n + 6 * d) / (12 * d), 255), (sum + 1) / 2, (510 * d + e) / (2 * e)};
}

TEST(StatHls, EveryColourFollowsTheDefinitionInBothPixelSizes) {
    // Rows of 4099 pixels (blocks of 16 and a tail), red-first three-byte and blue-first
    // four-byte, together holding all 2^24 colours.
    const int cols = 4099, rows = ((1 << 24) + cols - 1) / cols;
    // The rounded-up division gives 4094 rows, 16781306 pixels in all. That is 4090 more than
    // there are colours, so the mask below sends the end of the last row back to the first
    // colours.
    std::vector<uint8_t> rgb(size_t(rows) * cols * 3), bgru(size_t(rows) * cols * 4);
    for (int i = 0; i < rows * cols; ++i) {
        const int colour = i & 0xFFFFFF;
        const uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour);
        rgb[3 * size_t(i)] = r;
        rgb[3 * size_t(i) + 1] = g;
        rgb[3 * size_t(i) + 2] = b;
        bgru[4 * size_t(i)] = b;
        bgru[4 * size_t(i) + 1] = g;
        bgru[4 * size_t(i) + 2] = r;
        bgru[4 * size_t(i) + 3] = uint8_t(i * 7);
    }
    std::vector<uint8_t> out3(rgb.size()), out4(bgru.size(), 0xC3);
    ASSERT_EQ(StatusOk, RGBToHLS_8u_C3R(rgb.data(), cols * 3, out3.data(), cols * 3, cols, rows));
    ASSERT_EQ(StatusOk, BGRToHLS_8u_AC4R(bgru.data(), cols * 4, out4.data(), cols * 4, cols, rows));
    long long wrong = 0;
    for (int i = 0; i < rows * cols; ++i) {
        const Hls want =
            Definition(rgb[3 * size_t(i)], rgb[3 * size_t(i) + 1], rgb[3 * size_t(i) + 2]);
        const uint8_t* a = &out3[3 * size_t(i)];
        const uint8_t* b = &out4[4 * size_t(i)];
        if (a[0] != want.h || a[1] != want.l || a[2] != want.s || b[0] != want.h ||
            b[1] != want.l || b[2] != want.s || b[3] != 0xC3) {
            // Every wrong pixel is counted but only the first five are printed, since a systematic
            // error could otherwise report millions of failures.
            if (++wrong <= 5) {
                ADD_FAILURE() << "pixel " << i << ": " << int(rgb[3 * size_t(i)]) << ","
                              << int(rgb[3 * size_t(i) + 1]) << "," << int(rgb[3 * size_t(i) + 2]);
            }
        }
    }
    EXPECT_EQ(0, wrong);
}

TEST(StatHls, RefusesBadArguments) {
    uint8_t buffer[64] = {};
    EXPECT_EQ(StatusNullPtrErr, RGBToHLS_8u_C3R(nullptr, 12, buffer, 12, 4, 1));
    EXPECT_EQ(StatusNullPtrErr, RGBToHLS_8u_C3R(buffer, 12, nullptr, 12, 4, 1));
    EXPECT_EQ(StatusSizeErr, RGBToHLS_8u_C3R(buffer, 12, buffer, 12, 0, 1));
    // Four pixels need 12 bytes at three bytes each, so 11 is one short. In the next call the
    // source step of 16 fits and the destination step of 12 does not, because destination pixels
    // also take four bytes.
    EXPECT_EQ(StatusStepErr, RGBToHLS_8u_C3R(buffer, 11, buffer, 12, 4, 1));
    EXPECT_EQ(StatusStepErr, BGRToHLS_8u_AC4R(buffer, 16, buffer, 12, 4, 1));
}

#if defined(VT2_HAVE_OPENCV)
TEST(StatHls, EveryColourIsWithinOneOfOpenCvFullScaleAndHueIsEqual) {
    cv::setNumThreads(1);
    // 4096 * 4096 is exactly 2^24 pixels, and a matrix allocated this way has no gap between rows,
    // so one index reaches each colour in the loops below without using the row step.
    cv::Mat src(4096, 4096, CV_8UC3);
    for (int i = 0; i < (1 << 24); ++i) {
        uint8_t* p = src.data + 3 * i;
        p[0] = static_cast<uint8_t>(i);
        p[1] = static_cast<uint8_t>(i >> 8);
        p[2] = static_cast<uint8_t>(i >> 16);
    }
    cv::Mat expected;
    // The FULL variant spreads hue over the whole byte, as the kernel does; the plain one stores
    // half degrees and could not be compared.
    cv::cvtColor(src, expected, cv::COLOR_RGB2HLS_FULL);
    cv::Mat ours(4096, 4096, CV_8UC3);
    ASSERT_EQ(StatusOk, RGBToHLS_8u_C3R(src.data, static_cast<int>(src.step), ours.data,
                                        static_cast<int>(ours.step), 4096, 4096));
    long long hueDiffers = 0, worst[3] = {0, 0, 0};
    for (int i = 0; i < (1 << 24); ++i) {
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int(ours.data[3 * i + c]) - int(expected.data[3 * i + c]));
            worst[c] = std::max<long long>(worst[c], d);
            if (c == 0 && d != 0) {
                ++hueDiffers;
            }
        }
    }
    EXPECT_EQ(0, hueDiffers);
    EXPECT_LE(worst[1], 1);
    EXPECT_LE(worst[2], 1);
}
#endif
