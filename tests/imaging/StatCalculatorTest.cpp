// Image statistics through Image::CalculateStatistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include <vantrel2/Image.h>
#include <vantrel2/ImageStatistics.h>
#include "RandomBytes.h"
#include "imaging/primitives/HlsPrimitives.h"

#if defined(VT2_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace Vantrel2;
using Channel = ImageStatistics::StatisticsChannel;
using namespace Vantrel2::primitives;

namespace {

// The order matters, because tests address channels by position: 0 is grey, 1 to 3 are red, green
// and blue, and 4 to 6 are hue, saturation and lightness. Reordering the table would make those
// loops check other channels.
const Channel kAll[] = {
    ImageStatistics::StatisticsChannelGrey,     ImageStatistics::StatisticsChannelRed,
    ImageStatistics::StatisticsChannelGreen,    ImageStatistics::StatisticsChannelBlue,
    ImageStatistics::StatisticsChannelHue,      ImageStatistics::StatisticsChannelSaturation,
    ImageStatistics::StatisticsChannelLightness};

// A copy of one channel's record that outlives the statistics object. The count field is the
// number of possible values, 256 or 65536, not the number of pixels.
struct Result {
    unsigned rangeMin, rangeMax, pixelMin, pixelMax, count;
    float mean;
    std::vector<int> hist;

    // The mean is compared exactly, without a tolerance, so both sides must round in the same way.
    // The histogram comparison covers all 65536 entries, including those above 255 for 8-bit
    // images.
    bool operator==(const Result& o) const {
        return rangeMin == o.rangeMin && rangeMax == o.rangeMax && pixelMin == o.pixelMin &&
               pixelMax == o.pixelMax && count == o.count && mean == o.mean && hist == o.hist;
    }
};

Result Get(const ImageStatistics& stats, Channel channel) {
    Result r;
    int* hist = nullptr;
    // EXPECT is used because the fatal ASSERT macros return without a value and so cannot stand in
    // a function that returns a Result.
    EXPECT_EQ(ErrorOk, stats
                           .GetStatistics(channel, &r.rangeMin, &r.rangeMax, &r.pixelMin,
                                          &r.pixelMax, &r.count, &r.mean, &hist)
                           .GetType());
    // The pointer refers to the histogram held by the statistics, so the counts are copied out
    // before a later calculation can change them. 65536 entries are read for every format, 8-bit
    // ones included.
    r.hist.assign(hist, hist + 65536);
    return r;
}

bool IsCleared(const ImageStatistics& stats, Channel channel) {
    // A cleared record has a count of 0 as well. That separates it from the grey record of a
    // colour image, which holds zeros but still reports 256 values.
    const Result r = Get(stats, channel);
    return r.rangeMin == 0 && r.rangeMax == 0 && r.pixelMin == 0 && r.pixelMax == 0 &&
           r.count == 0 && r.mean == 0.0f &&
           std::all_of(r.hist.begin(), r.hist.end(), [](int v) { return v == 0; });
}

// An image over the caller's bytes (the vector outlives it).
Image Over(std::vector<uint8_t>& bytes, unsigned rows, unsigned cols, unsigned stride,
           PixelFormat format) {
    return Image(rows, cols, stride, bytes.data(), static_cast<unsigned>(bytes.size()), format,
                 BayerNone);
}

using vt2test::RandomBytes;

// Fills every record with results of a colour image, so that clearing is visible.
void FillAll(ImageStatistics& stats) {
    // The colour image goes first because it also writes the grey record, with zeros. The grey
    // image then puts real counts there and leaves the six colour records as they are. All
    // channels are left enabled, so callers choose their channel set afterwards.
    auto bytes = RandomBytes(8 * 8 * 3, 1);
    Image image = Over(bytes, 8, 8, 24, Rgb8);
    stats.EnableAll();
    ASSERT_EQ(ErrorOk, image.CalculateStatistics(&stats).GetType());
    auto grey = RandomBytes(64, 2);
    Image mono = Over(grey, 8, 8, 8, Mono8);
    ASSERT_EQ(ErrorOk, mono.CalculateStatistics(&stats).GetType());
}

}  // namespace

TEST(StatCalculator, Mono8OfOneValue) {
    std::vector<uint8_t> bytes(5 * 24, 99);  // stride padding holds other values
    for (int y = 0; y < 5; ++y) {
        // Only the 21 pixels of each 24-byte row become 7. If padding were counted, entry 99 would
        // hold 5 * 3 = 15 and the mean would rise above 7.
        std::memset(&bytes[y * 24], 7, 21);
    }
    Image image = Over(bytes, 5, 21, 24, Mono8);
    ImageStatistics stats;
    stats.EnableAll();
    // A histogram pointer taken beforehand shows the calculation's counts.
    int* early = nullptr;
    // Fetched before the calculation on purpose: the check of early[7] holds only if the
    // calculation fills the same histogram storage instead of replacing it. The expected 105 is 5
    // rows of 21 pixels.
    stats.GetHistogram(ImageStatistics::StatisticsChannelGrey, &early);
    ASSERT_EQ(ErrorOk, image.CalculateStatistics(&stats).GetType());
    EXPECT_EQ(105, early[7]);
    const Result grey = Get(stats, ImageStatistics::StatisticsChannelGrey);
    EXPECT_EQ(0u, grey.rangeMin);
    EXPECT_EQ(255u, grey.rangeMax);
    EXPECT_EQ(7u, grey.pixelMin);
    EXPECT_EQ(7u, grey.pixelMax);
    EXPECT_EQ(256u, grey.count);
    EXPECT_EQ(7.0f, grey.mean);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(v == 7 ? 105 : 0, grey.hist[v]) << v;
    }
    // Enabled channels a grey image does not feed are left as they were (here: new, so zero).
    for (int c = 1; c < 7; ++c) {
        EXPECT_TRUE(IsCleared(stats, kAll[c]));
    }
}

TEST(StatCalculator, Mono16HalfBlackHalfWhite) {
    std::vector<uint8_t> bytes(4 * 6 * 2);
    for (size_t i = 0; i < bytes.size() / 2; ++i) {
        const uint16_t v = (i % 2) ? 65535 : 0;
        // Copying through memcpy avoids writing a 16-bit value through a byte pointer. Both values
        // have two equal bytes, so byte order plays no part.
        std::memcpy(&bytes[2 * i], &v, 2);
    }
    Image image = Over(bytes, 4, 6, 12, Mono16);
    ImageStatistics stats;
    stats.EnableGreyOnly();
    ASSERT_EQ(ErrorOk, image.CalculateStatistics(&stats).GetType());
    const Result grey = Get(stats, ImageStatistics::StatisticsChannelGrey);
    EXPECT_EQ(65535u, grey.rangeMax);
    EXPECT_EQ(0u, grey.pixelMin);
    EXPECT_EQ(65535u, grey.pixelMax);
    EXPECT_EQ(65536u, grey.count);
    // Half of the 24 pixels are 65535, so the mean is 12 * 65535 / 24 = 32767.5, which a float
    // holds exactly.
    EXPECT_EQ(32767.5f, grey.mean);
    EXPECT_EQ(12, grey.hist[0]);
    EXPECT_EQ(12, grey.hist[65535]);
}

TEST(StatCalculator, ChannelOrdersAndFourthByteGiveTheSameColourResults) {
    const unsigned rows = 9, cols = 37;
    auto rgb = RandomBytes(rows * cols * 3, 3);
    std::vector<uint8_t> bgr(rgb.size()), rgbu(rows * cols * 4), bgru(rows * cols * 4);
    for (unsigned i = 0; i < rows * cols; ++i) {
        bgr[3 * i] = rgb[3 * i + 2];
        bgr[3 * i + 1] = rgb[3 * i + 1];
        bgr[3 * i + 2] = rgb[3 * i];
        for (int c = 0; c < 3; ++c) {
            rgbu[4 * i + c] = rgb[3 * i + c];
            bgru[4 * i + c] = bgr[3 * i + c];
        }
        // The fourth byte differs between the two layouts: pixel 0 has 0 in one and 255 in the
        // other. If it leaked into a channel, the results would no longer agree.
        rgbu[4 * i + 3] = static_cast<uint8_t>(i);
        bgru[4 * i + 3] = static_cast<uint8_t>(255 - i);
    }
    struct Source {
        std::vector<uint8_t>* bytes;
        unsigned stride;
        PixelFormat format;
    } sources[] = {{&rgb, cols * 3, Rgb8},
                   {&bgr, cols * 3, Bgr},
                   {&rgbu, cols * 4, Rgbu},
                   {&bgru, cols * 4, Bgru}};
    std::vector<Result> reference;
    for (const Source& s : sources) {
        SCOPED_TRACE(testing::Message() << std::hex << s.format);
        Image image = Over(*s.bytes, rows, cols, s.stride, s.format);
        ImageStatistics stats;
        stats.EnableAll();
        ASSERT_EQ(ErrorOk, image.CalculateStatistics(&stats).GetType());
        std::vector<Result> results;
        // Grey is skipped, so results[0] is red and results[c] belongs to kAll[c + 1]. The first
        // source, Rgb8, becomes the reference for the other three.
        for (int c = 1; c < 7; ++c) {
            results.push_back(Get(stats, kAll[c]));
        }
        if (reference.empty()) {
            reference = results;
            // Red really is the first byte of Rgb8.
            unsigned lo = 255;
            for (unsigned i = 0; i < rows * cols; ++i) {
                lo = std::min<unsigned>(lo, rgb[3 * i]);
            }
            // Agreement among the four layouts alone would not reveal red and blue swapped in all
            // of them; this ties the red record to actual bytes of the image.
            EXPECT_EQ(lo, reference[0].pixelMin);
        }
        for (int c = 0; c < 6; ++c) {
            EXPECT_TRUE(results[c] == reference[c]) << "channel " << c + 1;
        }
        // The grey record of a colour image reports 256 values and zeros.
        const Result grey = Get(stats, ImageStatistics::StatisticsChannelGrey);
        EXPECT_EQ(256u, grey.count);
        EXPECT_EQ(0u, grey.rangeMax + grey.pixelMin + grey.pixelMax);
        EXPECT_EQ(0.0f, grey.mean);
    }
}

TEST(StatCalculator, UnsupportedFormatsFailAfterClearingDisabledRecords) {
    for (PixelFormat format : {Raw8, Mono12, Yuv422, Rgb16, JpegCompressed}) {
        ImageStatistics stats;
        FillAll(stats);
        // Disables the six colour channels while their records are still full, so their clearing
        // can be seen although the calculation then fails. The enabled grey record must keep its
        // earlier counts.
        stats.EnableGreyOnly();
        // 384 bytes are more than the 4 * 64 = 256 that rows and stride ask for, so the refusal
        // comes from the format and not from a short buffer.
        std::vector<uint8_t> bytes(64 * 6, 1);
        Image image = Over(bytes, 4, 4, 64, format);
        const Error error = image.CalculateStatistics(&stats);
        EXPECT_EQ(ErrorInvalidSettings, error.GetType()) << std::hex << format;
        EXPECT_STREQ("The input pixel format cannot be used to calculate image statistics.",
                     error.GetDescription());
        EXPECT_FALSE(IsCleared(stats, ImageStatistics::StatisticsChannelGrey));
        for (int c = 1; c < 7; ++c) {
            EXPECT_TRUE(IsCleared(stats, kAll[c])) << c;
        }
    }
}

TEST(StatCalculator, OnlyEnabledChannelsAreFilled) {
    ImageStatistics stats;
    FillAll(stats);
    stats.DisableAll();
    // Hue is position 4 of kAll, which is why the loop below leaves out 4. The other records were
    // filled beforehand, so finding them zero shows that they were cleared.
    stats.SetChannelStatus(ImageStatistics::StatisticsChannelHue, true);
    auto bytes = RandomBytes(6 * 6 * 3, 4);
    Image colour = Over(bytes, 6, 6, 18, Bgr);
    ASSERT_EQ(ErrorOk, colour.CalculateStatistics(&stats).GetType());
    EXPECT_EQ(256u, Get(stats, ImageStatistics::StatisticsChannelHue).count);
    EXPECT_EQ(255u, Get(stats, ImageStatistics::StatisticsChannelHue).rangeMax);
    for (int c : {0, 1, 2, 3, 5, 6}) {
        EXPECT_TRUE(IsCleared(stats, kAll[c])) << c;
    }

    // With no channel enabled the calculation still succeeds, and it clears each record. FillAll
    // enables all channels again, so DisableAll has to come after it.
    FillAll(stats);
    stats.DisableAll();
    auto grey = RandomBytes(16, 5);
    Image mono = Over(grey, 4, 4, 4, Mono8);
    ASSERT_EQ(ErrorOk, mono.CalculateStatistics(&stats).GetType());
    for (Channel c : kAll) {
        EXPECT_TRUE(IsCleared(stats, c)) << c;
    }
}

TEST(StatCalculator, RefusesMissingArgumentsAndShortBuffers) {
    std::vector<uint8_t> bytes(100, 0);
    Image image = Over(bytes, 10, 10, 10, Mono8);
    const Error noStats = image.CalculateStatistics(nullptr);
    EXPECT_EQ(ErrorInvalidParameter, noStats.GetType());
    EXPECT_STREQ("Invalid image statistics pointer.", noStats.GetDescription());

    // A buffer that does not hold rows x stride is never read.
    Image tooShort(11, 10, 10, bytes.data(), 100, Mono8, BayerNone);
    ImageStatistics stats;
    stats.EnableAll();
    // 11 rows of 10 bytes need 110 bytes, but the image is told of 100.
    EXPECT_EQ(ErrorInvalidParameter, tooShort.CalculateStatistics(&stats).GetType());
}

TEST(StatCalculator, ImagesWithoutPixelsAreRefused) {
    std::vector<uint8_t> bytes(64, 0);
    const struct {
        unsigned rows, cols;
        PixelFormat format;
    } cases[] = {{0, 4, Mono8}, {4, 0, Mono16}, {0, 2, Bgr}, {2, 0, Rgbu}};
    for (const auto& c : cases) {
        Image image = Over(bytes, c.rows, c.cols, 16, c.format);
        ImageStatistics stats;
        stats.EnableAll();
        const Error error = image.CalculateStatistics(&stats);
        EXPECT_EQ(ErrorInvalidParameter, error.GetType()) << std::hex << c.format;
        EXPECT_STREQ("The image holds no pixels.", error.GetDescription());
    }
}

TEST(StatCalculator, ConcurrentHlsCalculationsAgreeWithOneThread) {
    // Different sizes make each call want a different scratch image.
    struct Job {
        unsigned rows, cols;
        PixelFormat format;
        std::vector<uint8_t> bytes;
        std::vector<Result> expected;
    };
    std::vector<Job> jobs;
    const PixelFormat formats[] = {Rgb8, Bgr, Rgbu, Bgru};
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned rows = 20 + 7 * i, cols = 30 + 11 * i;
        const unsigned pixelBytes = (formats[i] == Rgbu || formats[i] == Bgru) ? 4 : 3;
        jobs.push_back({rows, cols, formats[i], RandomBytes(rows * cols * pixelBytes, 10 + i), {}});
    }
    // Builds its own image and statistics on each call, so concurrent runs share no object made
    // here. Positions 4 to 6 of kAll are the channels that need the HLS conversion.
    auto run = [](Job& job, std::vector<Result>* out) {
        const unsigned pixelBytes = (job.format == Rgbu || job.format == Bgru) ? 4 : 3;
        Image image = Over(job.bytes, job.rows, job.cols, job.cols * pixelBytes, job.format);
        ImageStatistics stats;
        stats.EnableHSLOnly();
        EXPECT_EQ(ErrorOk, image.CalculateStatistics(&stats).GetType());
        out->clear();
        for (int c = 4; c < 7; ++c) {
            out->push_back(Get(stats, kAll[c]));
        }
    };
    // The expected results are computed before any thread starts, so they come from calls that had
    // no competition.
    for (Job& job : jobs) {
        run(job, &job.expected);
    }
    std::vector<std::thread> threads;
    // Sized in advance with one int per thread: each thread writes only its own element, so no
    // lock is needed, and the totals are read after the joins.
    std::vector<int> mismatches(jobs.size(), 0);
    for (size_t t = 0; t < jobs.size(); ++t) {
        // The index is captured by value because the loop changes t while threads are running. The
        // jobs are captured by reference and must not be added to or moved until the joins.
        threads.emplace_back([&, t] {
            for (int repeat = 0; repeat < 5; ++repeat) {
                std::vector<Result> got;
                run(jobs[t], &got);
                if (!(got == jobs[t].expected)) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (size_t t = 0; t < jobs.size(); ++t) {
        EXPECT_EQ(0, mismatches[t]) << t;
    }
}

namespace {

// Statistics of byte position `position` of pixels of `pixelBytes` bytes, counted pixel by
// pixel, as the calculator must report them.
Result PlainCount(const std::vector<uint8_t>& bytes, unsigned rows, unsigned cols, unsigned stride,
                  unsigned pixelBytes, unsigned position) {
    // The minimum starts at 255 and the maximum at 0, so the first pixel sets both. The histogram
    // has 65536 entries to match the copy made by Get; a shorter one would never compare equal.
    Result r{0, 255, 255, 0, 256, 0.0f, std::vector<int>(65536, 0)};
    uint64_t sum = 0;
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned x = 0; x < cols; ++x) {
            const unsigned v = bytes[y * stride + x * pixelBytes + position];
            r.hist[v]++;
            sum += v;
            r.pixelMin = std::min(r.pixelMin, v);
            r.pixelMax = std::max(r.pixelMax, v);
        }
    }
    // The quotient is formed in double and rounded to float once, since the mean is later compared
    // for equality. The image must have at least one pixel, or this would be 0 / 0.
    r.mean = static_cast<float>(static_cast<double>(sum) / (double(rows) * cols));
    return r;
}

}  // namespace

// Tall and wide images are counted block by block (the HLS channels through a scratch of a few
// rows, the colour channels with them when both are asked for); every block, the last one
// short, must count exactly once. Uniform images hold the extremes, where the smallest and the
// largest value are the same.
TEST(StatCalculator, ColourResultsEqualAPlainCountAtEverySize) {
    const struct {
        unsigned rows, cols, padding;
        PixelFormat format;
        int fill;  // -1: random bytes
    } cases[] = {{67, 301, 5, Bgr, -1},  {53, 301, 0, Rgbu, -1}, {3, 6001, 2, Rgb8, -1},
                 {2, 4100, 0, Bgru, -1}, {40, 17, 3, Bgr, 0},    {40, 17, 0, Rgbu, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " format " << std::hex
                                        << c.format << " fill " << c.fill);
        const bool four = c.format == Rgbu || c.format == Bgru;
        const unsigned pixelBytes = four ? 4 : 3, stride = c.cols * pixelBytes + c.padding;
        // The padding gets random bytes too, so counting any of it would disturb the histograms.
        // The seed comes from the dimensions, which makes each case repeatable.
        auto bytes = RandomBytes(size_t(c.rows) * stride, c.rows * c.cols);
        if (c.fill >= 0) {
            std::fill(bytes.begin(), bytes.end(), static_cast<uint8_t>(c.fill));
        }
        const bool redFirst = c.format == Rgb8 || c.format == Rgbu;
        // Red is byte 0 in the red-first formats and byte 2 in the others, blue is the opposite,
        // and green is byte 1 in all four.
        const Result red = PlainCount(bytes, c.rows, c.cols, stride, pixelBytes, redFirst ? 0 : 2);
        const Result green = PlainCount(bytes, c.rows, c.cols, stride, pixelBytes, 1);
        const Result blue = PlainCount(bytes, c.rows, c.cols, stride, pixelBytes, redFirst ? 2 : 0);

        // Hue, lightness and saturation from the whole image converted at once.
        std::vector<uint8_t> hls(size_t(c.rows) * c.cols * pixelBytes, 0);
        const int w = int(c.cols), h = int(c.rows), step = int(stride),
                  hlsStep = int(c.cols * pixelBytes);
        int status = 0;
        switch (c.format) {
            case Rgb8:
                status = RGBToHLS_8u_C3R(bytes.data(), step, hls.data(), hlsStep, w, h);
                break;
            case Bgr:
                status = BGRToHLS_8u_C3R(bytes.data(), step, hls.data(), hlsStep, w, h);
                break;
            case Rgbu:
                status = RGBToHLS_8u_AC4R(bytes.data(), step, hls.data(), hlsStep, w, h);
                break;
            default:
                status = BGRToHLS_8u_AC4R(bytes.data(), step, hls.data(), hlsStep, w, h);
                break;
        }
        ASSERT_EQ(StatusOk, status);
        // The conversion stores hue, lightness, saturation in this order, whereas kAll lists
        // saturation before lightness. Four-byte formats keep a four-byte pixel, so the same
        // pixelBytes serves both images.
        const Result hue = PlainCount(hls, c.rows, c.cols, hlsStep, pixelBytes, 0);
        const Result lightness = PlainCount(hls, c.rows, c.cols, hlsStep, pixelBytes, 1);
        const Result saturation = PlainCount(hls, c.rows, c.cols, hlsStep, pixelBytes, 2);

        // Colour channels alone, HLS channels alone, and both together (read in one pass).
        for (int set = 0; set < 3; ++set) {
            SCOPED_TRACE(testing::Message() << "channel set " << set);
            Image image = Over(bytes, c.rows, c.cols, stride, c.format);
            ImageStatistics stats;
            if (set == 0) {
                stats.EnableRGBOnly();
            } else if (set == 1) {
                stats.EnableHSLOnly();
            } else {
                stats.EnableAll();
            }
            ASSERT_EQ(ErrorOk, image.CalculateStatistics(&stats).GetType());
            // Sets 0 and 2 include the colour channels, sets 1 and 2 the HLS ones. Set 2 checks
            // both groups, so reading them together must give the same results as reading them
            // apart.
            if (set != 1) {
                EXPECT_TRUE(Get(stats, ImageStatistics::StatisticsChannelRed) == red);
                EXPECT_TRUE(Get(stats, ImageStatistics::StatisticsChannelGreen) == green);
                EXPECT_TRUE(Get(stats, ImageStatistics::StatisticsChannelBlue) == blue);
            }
            if (set != 0) {
                EXPECT_TRUE(Get(stats, ImageStatistics::StatisticsChannelHue) == hue);
                EXPECT_TRUE(Get(stats, ImageStatistics::StatisticsChannelLightness) == lightness);
                EXPECT_TRUE(Get(stats, ImageStatistics::StatisticsChannelSaturation) == saturation);
            }
        }
    }
}

#if defined(VT2_HAVE_OPENCV)
TEST(StatCalculator, RandomImagesEqualOpenCv) {
    cv::setNumThreads(1);
    const int rows = 211, cols = 333;
    cv::Mat bgr(rows, cols, CV_8UC3), grey(rows, cols, CV_8UC1);
    // The upper bounds are exclusive, so blue spans 3 to 239, green 0 to 255 and red 11 to 249.
    // The different ranges make a mix-up of channels show in the minimum and maximum.
    cv::randu(bgr, cv::Scalar(3, 0, 11), cv::Scalar(240, 256, 250));
    cv::randu(grey, 5, 200);
    // A newly created matrix has no gaps between rows, so one copy of total() * 3 bytes takes the
    // whole image and cols * 3 is its stride.
    std::vector<uint8_t> bgrBytes(bgr.data, bgr.data + bgr.total() * 3);
    std::vector<uint8_t> greyBytes(grey.data, grey.data + grey.total());

    auto check = [](const cv::Mat& plane, const Result& r) {
        cv::Mat hist;
        const int channels[] = {0};
        const int sizes[] = {256};
        // The upper bound is exclusive, so 256 is needed to put the value 255 in the last of the
        // 256 bins.
        const float range[] = {0.0f, 256.0f};
        const float* ranges[] = {range};
        cv::calcHist(&plane, 1, channels, cv::Mat(), hist, 1, sizes, ranges);
        for (int v = 0; v < 256; ++v) {
            // OpenCV returns counts as floats. They are exact here, because the image has only 211
            // * 333 = 70263 pixels.
            ASSERT_EQ(static_cast<int>(hist.at<float>(v)), r.hist[v]) << v;
        }
        double lo, hi;
        cv::minMaxLoc(plane, &lo, &hi);
        EXPECT_EQ(lo, r.pixelMin);
        EXPECT_EQ(hi, r.pixelMax);
        EXPECT_EQ(static_cast<float>(cv::mean(plane)[0]), r.mean);
    };

    ImageStatistics stats;
    stats.EnableAll();
    Image colour = Over(bgrBytes, rows, cols, cols * 3, Bgr);
    ASSERT_EQ(ErrorOk, colour.CalculateStatistics(&stats).GetType());
    std::vector<cv::Mat> planes;
    cv::split(bgr, planes);
    // The planes come out of split in blue, green, red order, so red is the plane at index 2.
    check(planes[2], Get(stats, ImageStatistics::StatisticsChannelRed));
    check(planes[1], Get(stats, ImageStatistics::StatisticsChannelGreen));
    check(planes[0], Get(stats, ImageStatistics::StatisticsChannelBlue));

    // HLS: within one of OpenCV's full-scale conversion, so the means are within one too.
    cv::Mat hls;
    cv::cvtColor(bgr, hls, cv::COLOR_BGR2HLS_FULL);
    const cv::Scalar hlsMean = cv::mean(hls);
    EXPECT_NEAR(hlsMean[0], Get(stats, ImageStatistics::StatisticsChannelHue).mean, 1.0);
    EXPECT_NEAR(hlsMean[1], Get(stats, ImageStatistics::StatisticsChannelLightness).mean, 1.0);
    EXPECT_NEAR(hlsMean[2], Get(stats, ImageStatistics::StatisticsChannelSaturation).mean, 1.0);

    Image mono = Over(greyBytes, rows, cols, cols, Mono8);
    // The same statistics object is used again: this replaces the zeros that the colour image left
    // in the grey record.
    ASSERT_EQ(ErrorOk, mono.CalculateStatistics(&stats).GetType());
    check(grey, Get(stats, ImageStatistics::StatisticsChannelGrey));
}
#endif
