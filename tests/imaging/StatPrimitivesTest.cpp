// The statistics primitives against a plain per-pixel count, on sizes that exercise the vector
// bodies, their tails and padded rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "RandomBytes.h"
#include "imaging/primitives/StatisticsPrimitives.h"

#if defined(VT2_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace Vantrel2::primitives;

namespace {

struct Region {
    int width;
    int height;
    int padding;  // bytes after each row
};

// The widths sit around a block of 16 pixels: below it, exactly one, one more, then 97 = 6 * 16 +
// 1 and 640 = 40 * 16 for longer rows.
const Region kRegions[] = {{1, 1, 0},  {15, 3, 1},   {16, 2, 0},
                           {17, 5, 7}, {97, 11, 13}, {640, 4, 0}};

using vt2test::RandomBytes;

// Builds values + 1 boundaries, so bin i is the half-open range [i, i + 1) and counts exactly
// value i. The extra boundary matters: with 256 values the last bin is [255, 256), and without the
// 256 there would be no bin for 255.
std::vector<int> IdentityLevels(int values) {
    std::vector<int> levels(values + 1);
    std::iota(levels.begin(), levels.end(), 0);
    return levels;
}

// Reference statistics of channel `channel` of pixels of `pixelBytes` bytes (8-bit samples).
struct Reference {
    // The equals sign is required, as a member initialiser cannot use plain parentheses. The size
    // matches the 256 bins requested from the kernels, so whole vectors can be compared.
    std::vector<int> hist = std::vector<int>(256, 0);
    double mean = 0;
    int min = 255;
    int max = 0;
};

// Finds samples by byte offset and never touches the padding. For 17 pixels of 3 bytes and 7 bytes
// of padding the step is 58, so channel 1 of pixel x = 2 in row 1 is byte 58 + 6 + 1 = 65. The
// region must not be empty, as the mean divides by the pixel count.
Reference Reference8(const std::vector<uint8_t>& data, const Region& r, int pixelBytes,
                     int channel) {
    Reference ref;
    const int step = r.width * pixelBytes + r.padding;
    uint64_t sum = 0;
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const int v = data[y * step + x * pixelBytes + channel];
            ref.hist[v]++;
            sum += v;
            ref.min = std::min(ref.min, v);
            ref.max = std::max(ref.max, v);
        }
    }
    // The sum is an exact integer until this single division. The tests compare these means with
    // plain equality, so a kernel that rounded earlier, for example by averaging row means, would
    // generally fail.
    ref.mean = static_cast<double>(sum) / (static_cast<double>(r.width) * r.height);
    return ref;
}

}  // namespace

TEST(StatPrimitives, OneChannelEightBitMatchesPerPixelCount) {
    const std::vector<int> levels = IdentityLevels(256);
    for (const Region& r : kRegions) {
        SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << "+" << r.padding);
        const int step = r.width + r.padding;
        // The buffer includes the padding, so a kernel that read past the row width would
        // generally get different counts.
        const auto data = RandomBytes(static_cast<size_t>(step) * r.height, r.width);
        const Reference ref = Reference8(data, r, 1, 0);
        // Starting at -1 shows that the kernel must set the bins itself; one that only added to
        // them would end one too low.
        std::vector<int> hist(256, -1);
        ASSERT_EQ(StatusOk, HistogramRange_8u_C1R(data.data(), step, r.width, r.height, hist.data(),
                                                  levels.data(), 257));
        EXPECT_EQ(ref.hist, hist);
        double mean = -1;
        ASSERT_EQ(StatusOk, Mean_8u_C1R(data.data(), step, r.width, r.height, &mean));
        EXPECT_EQ(ref.mean, mean);
        uint8_t lo = 0, hi = 0;
        ASSERT_EQ(StatusOk, MinMax_8u_C1R(data.data(), step, r.width, r.height, &lo, &hi));
        EXPECT_EQ(ref.min, lo);
        EXPECT_EQ(ref.max, hi);
    }
}

TEST(StatPrimitives, ThreeChannelFormsMatchPerPixelCountAndIgnoreFourthByte) {
    const std::vector<int> levels = IdentityLevels(256);
    const int* levelSets[3] = {levels.data(), levels.data(), levels.data()};
    const int counts[3] = {257, 257, 257};
    for (int pixelBytes : {3, 4}) {
        for (const Region& r : kRegions) {
            SCOPED_TRACE(testing::Message() << pixelBytes << " bytes, " << r.width << "x"
                                            << r.height << "+" << r.padding);
            const int step = r.width * pixelBytes + r.padding;
            auto data = RandomBytes(static_cast<size_t>(step) * r.height, 7 * r.width);
            if (pixelBytes == 4) {
                // Extremes in the unused byte must not reach any channel.
                for (int y = 0; y < r.height; ++y) {
                    for (int x = 0; x < r.width; ++x) {
                        data[y * step + x * 4 + 3] = (x & 1) ? 0 : 255;
                    }
                }
            }
            std::vector<int> hist[3] = {std::vector<int>(256), std::vector<int>(256),
                                        std::vector<int>(256)};
            int* histSets[3] = {hist[0].data(), hist[1].data(), hist[2].data()};
            double mean[3];
            uint8_t lo[3], hi[3];
            if (pixelBytes == 3) {
                ASSERT_EQ(StatusOk, HistogramRange_8u_C3R(data.data(), step, r.width, r.height,
                                                          histSets, levelSets, counts));
                ASSERT_EQ(StatusOk, Mean_8u_C3R(data.data(), step, r.width, r.height, mean));
                ASSERT_EQ(StatusOk, MinMax_8u_C3R(data.data(), step, r.width, r.height, lo, hi));
            } else {
                ASSERT_EQ(StatusOk, HistogramRange_8u_AC4R(data.data(), step, r.width, r.height,
                                                           histSets, levelSets, counts));
                ASSERT_EQ(StatusOk, Mean_8u_AC4R(data.data(), step, r.width, r.height, mean));
                ASSERT_EQ(StatusOk, MinMax_8u_AC4R(data.data(), step, r.width, r.height, lo, hi));
            }
            for (int c = 0; c < 3; ++c) {
                // The reference reads channel c at byte c of the pixel in both formats, so the
                // fourth byte never enters it.
                const Reference ref = Reference8(data, r, pixelBytes, c);
                EXPECT_EQ(ref.hist, hist[c]) << "channel " << c;
                EXPECT_EQ(ref.mean, mean[c]) << "channel " << c;
                EXPECT_EQ(ref.min, lo[c]) << "channel " << c;
                EXPECT_EQ(ref.max, hi[c]) << "channel " << c;
            }
        }
    }
}

TEST(StatPrimitives, SixteenBitFormsMatchPerPixelCount) {
    const std::vector<int> levels = IdentityLevels(65536);
    for (const Region& r : kRegions) {
        SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << "+" << r.padding);
        // The step is in bytes and stays even so that rows begin on a whole 16-bit sample.
        // Clearing the low bit turns paddings of 7 and 13 into 6 and 12, and 1 into 0.
        const int step = r.width * 2 + (r.padding & ~1);
        auto data = RandomBytes(static_cast<size_t>(step) * r.height, 3 * r.width);
        std::vector<int> ref(65536, 0);
        uint64_t sum = 0;
        int lo = 65535, hi = 0;
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) {
                uint16_t v;
                // Copying two bytes reads the sample in the machine's own byte order, as the
                // kernel does through its uint16_t pointer.
                std::memcpy(&v, &data[y * step + 2 * x], 2);
                ref[v]++;
                sum += v;
                lo = std::min<int>(lo, v);
                hi = std::max<int>(hi, v);
            }
        }
        const auto* src = reinterpret_cast<const uint16_t*>(data.data());
        std::vector<int> hist(65536, -1);
        ASSERT_EQ(StatusOk, HistogramRange_16u_C1R(src, step, r.width, r.height, hist.data(),
                                                   levels.data(), 65537));
        EXPECT_EQ(ref, hist);
        double mean;
        ASSERT_EQ(StatusOk, Mean_16u_C1R(src, step, r.width, r.height, &mean));
        EXPECT_EQ(static_cast<double>(sum) / (static_cast<double>(r.width) * r.height), mean);
        uint16_t mn, mx;
        ASSERT_EQ(StatusOk, MinMax_16u_C1R(src, step, r.width, r.height, &mn, &mx));
        EXPECT_EQ(lo, mn);
        EXPECT_EQ(hi, mx);
    }
}

TEST(StatPrimitives, SixteenBitExtremesKeepFullPrecision) {
    // Long rows of 0 and 65535 exercise the widened sums and the signed-order trick.
    const int width = 40000;
    std::vector<uint16_t> row(width);
    for (int x = 0; x < width; ++x) {
        row[x] = (x % 2) ? 65535 : 0;
    }
    double mean;
    // 20000 samples of 65535 add up to 1310700000, and over 40000 pixels that is exactly 32767.5,
    // a value a double holds without rounding. As signed 16-bit numbers 65535 would be -1 and rank
    // below 0, which would swap the minimum and the maximum.
    ASSERT_EQ(StatusOk, Mean_16u_C1R(row.data(), width * 2, width, 1, &mean));
    EXPECT_EQ(32767.5, mean);
    uint16_t mn, mx;
    ASSERT_EQ(StatusOk, MinMax_16u_C1R(row.data(), width * 2, width, 1, &mn, &mx));
    EXPECT_EQ(0, mn);
    EXPECT_EQ(65535, mx);
}

TEST(StatPrimitives, LevelsBinHalfOpenRangesAndSkipValuesOutside) {
    const uint8_t pixels[] = {0, 9, 10, 19, 20, 200, 255, 5};
    // Four boundaries make three bins. The top one is exclusive like the other upper ends, so 255
    // is not counted although it is listed, and six of the eight pixels are binned.
    const int levels[] = {5, 10, 20, 255};
    int hist[3] = {-1, -1, -1};
    ASSERT_EQ(StatusOk, HistogramRange_8u_C1R(pixels, 8, 8, 1, hist, levels, 4));
    // [5,10): 9, 5; [10,20): 10, 19; [20,255): 20, 200. 0 and 255 fall outside.
    EXPECT_EQ(2, hist[0]);
    EXPECT_EQ(2, hist[1]);
    EXPECT_EQ(2, hist[2]);
}

TEST(StatPrimitives, RefusesBadArgumentsBeforeReading) {
    const uint8_t pixels[16] = {};
    const std::vector<int> levels = IdentityLevels(256);
    int hist[256];
    double mean;
    uint8_t lo, hi;
    // The rows break one rule at a time: a null source, a zero width, a negative height, a step of
    // 3 for 4 pixels, and a single level, which encloses no bin.
    struct Case {
        const uint8_t* src;
        int step, width, height, nLevels, status;
    } cases[] = {
        {nullptr, 4, 4, 4, 257, StatusNullPtrErr},  {pixels, 4, 0, 4, 257, StatusSizeErr},
        {pixels, 4, 4, -1, 257, StatusSizeErr},     {pixels, 3, 4, 4, 257, StatusStepErr},
        {pixels, 4, 4, 4, 1, StatusHistoLevelsErr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, HistogramRange_8u_C1R(c.src, c.step, c.width, c.height, hist,
                                                  levels.data(), c.nLevels));
        // Mean and MinMax take no levels, so for them the arguments of the levels case are valid
        // and an error status would be wrong.
        if (c.status != StatusHistoLevelsErr) {
            EXPECT_EQ(c.status, Mean_8u_C1R(c.src, c.step, c.width, c.height, &mean));
            EXPECT_EQ(c.status, MinMax_8u_C1R(c.src, c.step, c.width, c.height, &lo, &hi));
        }
    }
    double means[3];
    // Four three-byte pixels need 12 bytes, so a step of 11 is refused even with a single row.
    EXPECT_EQ(StatusStepErr, Mean_8u_C3R(pixels, 11, 4, 1, means));
    EXPECT_EQ(StatusNullPtrErr, Mean_8u_C1R(pixels, 4, 4, 4, nullptr));
}

#if defined(VT2_HAVE_OPENCV)
TEST(StatPrimitives, RandomImagesEqualOpenCv) {
    cv::setNumThreads(1);
    std::mt19937 random(5);
    const int rows = 123, cols = 457;
    cv::Mat grey(rows, cols, CV_8UC1), colour(rows, cols, CV_8UC3), deep(rows, cols, CV_16UC1);
    // cv::randu excludes its upper bound, so grey holds 3 to 250 and leaves bins at both ends
    // empty. Of the colour channels only the second can reach 255, through its bound of 256.
    cv::randu(grey, 3, 251);
    cv::randu(colour, cv::Scalar(1, 20, 7), cv::Scalar(200, 256, 255));
    cv::randu(deep, 17, 60000);
    const std::vector<int> levels8 = IdentityLevels(256);
    const std::vector<int> levels16 = IdentityLevels(65536);

    // Asks calcHist for bins of width one over [0, bins), the same ranges as IdentityLevels.
    // OpenCV returns the counts as floats; the images have 123 * 457 = 56211 pixels, far below
    // 2^24, so converting to int loses nothing.
    auto opencvHist = [](const cv::Mat& image, int channel, int bins) {
        cv::Mat hist;
        const int channels[] = {channel};
        const int sizes[] = {bins};
        const float range[] = {0.0f, static_cast<float>(bins)};
        const float* ranges[] = {range};
        cv::calcHist(&image, 1, channels, cv::Mat(), hist, 1, sizes, ranges);
        std::vector<int> counts(bins);
        for (int i = 0; i < bins; ++i) {
            counts[i] = static_cast<int>(hist.at<float>(i));
        }
        return counts;
    };

    {
        std::vector<int> hist(256);
        ASSERT_EQ(StatusOk, HistogramRange_8u_C1R(grey.data, static_cast<int>(grey.step), cols,
                                                  rows, hist.data(), levels8.data(), 257));
        EXPECT_EQ(opencvHist(grey, 0, 256), hist);
        double mean;
        uint8_t lo, hi;
        Mean_8u_C1R(grey.data, static_cast<int>(grey.step), cols, rows, &mean);
        MinMax_8u_C1R(grey.data, static_cast<int>(grey.step), cols, rows, &lo, &hi);
        double cvMin, cvMax;
        cv::minMaxLoc(grey, &cvMin, &cvMax);
        // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place, since OpenCV may
        // reach its mean by different floating-point steps.
        EXPECT_DOUBLE_EQ(cv::mean(grey)[0], mean);
        EXPECT_EQ(cvMin, lo);
        EXPECT_EQ(cvMax, hi);
    }
    {
        std::vector<int> hist(65536);
        // The pointer becomes 16-bit, but the step passed with it remains a byte count.
        const auto* src = reinterpret_cast<const uint16_t*>(deep.data);
        ASSERT_EQ(StatusOk, HistogramRange_16u_C1R(src, static_cast<int>(deep.step), cols, rows,
                                                   hist.data(), levels16.data(), 65537));
        EXPECT_EQ(opencvHist(deep, 0, 65536), hist);
        double mean;
        uint16_t lo, hi;
        Mean_16u_C1R(src, static_cast<int>(deep.step), cols, rows, &mean);
        MinMax_16u_C1R(src, static_cast<int>(deep.step), cols, rows, &lo, &hi);
        double cvMin, cvMax;
        cv::minMaxLoc(deep, &cvMin, &cvMax);
        EXPECT_DOUBLE_EQ(cv::mean(deep)[0], mean);
        EXPECT_EQ(cvMin, lo);
        EXPECT_EQ(cvMax, hi);
    }
    {
        std::vector<int> hist[3] = {std::vector<int>(256), std::vector<int>(256),
                                    std::vector<int>(256)};
        int* histSets[3] = {hist[0].data(), hist[1].data(), hist[2].data()};
        const int* levelSets[3] = {levels8.data(), levels8.data(), levels8.data()};
        const int counts[3] = {257, 257, 257};
        const int step = static_cast<int>(colour.step);
        ASSERT_EQ(StatusOk, HistogramRange_8u_C3R(colour.data, step, cols, rows, histSets,
                                                  levelSets, counts));
        double mean[3];
        uint8_t lo[3], hi[3];
        Mean_8u_C3R(colour.data, step, cols, rows, mean);
        MinMax_8u_C3R(colour.data, step, cols, rows, lo, hi);
        const cv::Scalar cvMean = cv::mean(colour);
        std::vector<cv::Mat> planes;
        // minMaxLoc works on single-channel arrays, so the image is split for it; calcHist and
        // mean read the interleaved image directly.
        cv::split(colour, planes);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(opencvHist(colour, c, 256), hist[c]);
            EXPECT_DOUBLE_EQ(cvMean[c], mean[c]);
            double cvMin, cvMax;
            cv::minMaxLoc(planes[c], &cvMin, &cvMax);
            EXPECT_EQ(cvMin, lo[c]);
            EXPECT_EQ(cvMax, hi[c]);
        }
    }
}
#endif
