/*
 * Checks the static translations of DcamFormat, which need no camera: video mode to packet
 * payload, image size, depth and pixel format, and video mode to and from IIDC format and mode
 * numbers. The payload test walks a table of rate ranges, while the others use chosen modes or
 * full round trips. Invalid input gets as much attention as valid input, because the functions
 * differ in what they do to their outputs: some set them to zero, others leave them as they were.
 */
#include <gtest/gtest.h>

#include <string>

#include "features/DcamFormat.h"

using namespace Vantrel2;

namespace {

// Per fixed mode: its rate range and the payload in quadlets at both ends.
struct PayloadRange {
    // Rates are enum indices from 0 (1.875 fps) to 7 (240 fps). Both ends belong to the range.
    unsigned int lowest;
    unsigned int atLowest;
    unsigned int highest;
    unsigned int atHighest;
};

// Indexed by the numeric value of VideoMode, so the rows must stay in enum order. Each rate step
// doubles the payload. Row 5, 640x480 Mono8, starts at 20 quadlets for rate 0 and reaches 20 << 7
// = 2560 at rate 7.
const PayloadRange kPayloads[23] = {
    {2, 15, 7, 480},   {0, 10, 7, 1280},  {0, 30, 7, 3840},  {0, 40, 7, 5120},  {0, 60, 7, 7680},
    {0, 20, 7, 2560},  {0, 40, 7, 5120},  {1, 125, 7, 8000}, {2, 375, 6, 6000}, {2, 125, 7, 4000},
    {1, 125, 7, 8000}, {0, 96, 6, 6144},  {0, 144, 5, 4608}, {0, 48, 7, 6144},  {0, 96, 6, 6144},
    {0, 160, 5, 5120}, {0, 240, 5, 7680}, {0, 80, 6, 5120},  {0, 160, 5, 5120}, {0, 250, 5, 8000},
    {0, 375, 4, 6000}, {0, 125, 6, 8000}, {0, 250, 5, 8000},
};

std::string Text(const Error& error) {
    return error.GetDescription();
}

}  // namespace

TEST(DcamFormatTest, QuadletsPerPacketFollowTheRateRangeOfEveryMode) {
    for (unsigned int mode = 0; mode < 23; ++mode) {
        const PayloadRange& range = kPayloads[mode];
        for (unsigned int rate = 0; rate < 8; ++rate) {
            // 1 occurs nowhere in the table, so an output that was never written shows up.
            unsigned int quadlets = 1;
            ASSERT_EQ(DcamFormat::GetQuadletsPerPacket(static_cast<VideoMode>(mode),
                                                       static_cast<FrameRate>(rate), &quadlets),
                      ErrorOk);
            // A rate outside the mode's range is no error: the call returns ErrorOk and reports
            // all ones as the payload. Callers have to look at the value and not just at the
            // result.
            unsigned int expected = 0xFFFFFFFFu;
            if (rate >= range.lowest && rate <= range.highest) {
                // One doubling for each step above the lowest rate. Row 8 starts with 375 at rate
                // 2, so rate 4 gives 375 << 2 = 1500.
                expected = range.atLowest << (rate - range.lowest);
            }
            EXPECT_EQ(quadlets, expected) << "mode " << mode << " rate " << rate;
            // Compares the upper end with its own table entry, so a wrong starting payload or
            // range in a row cannot agree with itself.
            if (rate == range.highest) {
                EXPECT_EQ(quadlets, range.atHighest) << "mode " << mode;
            }
        }
    }
    unsigned int quadlets = 0;
    ASSERT_EQ(DcamFormat::GetQuadletsPerPacket(VideoMode640x480Mono8, FrameRate30, &quadlets),
              ErrorOk);
    // Rate 4 is 30 fps: 20 << 4 = 320 quadlets, or 1280 bytes in each packet.
    EXPECT_EQ(quadlets, 320u);
    // One pair just below and two just above a range: 160x120 starts at rate 2, 800x600 RGB ends
    // at rate 6 and 1600x1200 RGB at rate 4.
    const struct {
        VideoMode mode;
        FrameRate rate;
    } outOfRange[] = {{VideoMode160x120Yuv444, FrameRate1_875},
                      {VideoMode800x600Rgb, FrameRate240},
                      {VideoMode1600x1200Rgb, FrameRate60}};
    for (const auto& c : outOfRange) {
        ASSERT_EQ(DcamFormat::GetQuadletsPerPacket(c.mode, c.rate, &quadlets), ErrorOk);
        EXPECT_EQ(quadlets, 0xFFFFFFFFu);
    }
}

// Format 7 has no fixed size or rate, so it is refused here as well, though with its own text
// where the mode itself is ambiguous.
TEST(DcamFormatTest, TranslationsRefuseWhatIsNotAFixedMode) {
    unsigned int value = 99;
    Error error = DcamFormat::GetQuadletsPerPacket(VideoMode640x480Mono8, FrameRateFormat7, &value);
    EXPECT_EQ(error.GetType(), ErrorInvalidMode);
    EXPECT_EQ(Text(error), "The frame rate does not exist.");
    // The refused call overwrites the 99 with 0. Unlike the null checks, this refusal does change
    // the output.
    EXPECT_EQ(value, 0u);

    unsigned int columns = 1, rows = 1, bits = 1;
    error = DcamFormat::GetVideoModeImageSize(VideoModeFormat7, &columns, &rows, &bits);
    EXPECT_EQ(error.GetType(), ErrorInvalidMode);
    EXPECT_EQ(Text(error), "The video mode is ambiguous.");
    // All three started at 1, and the refusal has to set them all to zero.
    EXPECT_EQ(columns + rows + bits, 0u);

    // Values made from -1 or 24 do not exist, whichever way they were cast.
    const VideoMode minusOne = static_cast<VideoMode>(-1);
    const VideoMode beyond = static_cast<VideoMode>(24);
    for (VideoMode mode : {minusOne, beyond}) {
        EXPECT_EQ(Text(DcamFormat::GetVideoModeBitsPerPixel(mode, &bits)),
                  "The video mode Does not exist.");
        EXPECT_EQ(Text(DcamFormat::GetVideoModeImageSize(mode, &columns, &rows, &bits)),
                  "The video mode Does not exist.");
        EXPECT_EQ(Text(DcamFormat::GetQuadletsPerPacket(mode, FrameRate30, &value)),
                  "The video mode does not exist.");
        PixelFormat format = Mono8;
        EXPECT_EQ(Text(DcamFormat::GetVideoModePixelFormat(mode, false, &format)),
                  "The video mode does not exist.");
        unsigned int f = 0, m = 0;
        error = DcamFormat::GetFormatAndModeFromVideoMode(mode, &f, &m);
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(error),
                  "Invalid Video Mode (" + std::to_string(static_cast<unsigned int>(mode)) + ").");
    }
    // The mode is valid here, so the text must blame the rate.
    EXPECT_EQ(Text(DcamFormat::GetQuadletsPerPacket(VideoMode640x480Mono8,
                                                    static_cast<FrameRate>(-1), &value)),
              "The frame rate does not exist.");
}

// One null pointer among several outputs is enough to refuse the call, and the check comes before
// any output is written: the valid pointers to a and b must still lead to 7.
TEST(DcamFormatTest, NullOutputsAreRefusedAndNothingIsWritten) {
    unsigned int a = 7, b = 7;
    PixelFormat format = Rgb8;
    VideoMode mode = VideoMode640x480Rgb;
    const Error errors[] = {
        DcamFormat::GetVideoModeBitsPerPixel(VideoMode640x480Mono8, nullptr),
        DcamFormat::GetVideoModeImageSize(VideoMode640x480Mono8, &a, &b, nullptr),
        DcamFormat::GetQuadletsPerPacket(VideoMode640x480Mono8, FrameRate30, nullptr),
        DcamFormat::GetVideoModePixelFormat(VideoMode640x480Mono8, false, nullptr),
        DcamFormat::GetFormatAndModeFromVideoMode(VideoMode640x480Mono8, &a, nullptr),
        DcamFormat::GetVideoModeFromFormatAndMode(0, 5, nullptr),
    };
    for (const Error& error : errors) {
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(error), "Invalid parameter.");
    }
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 7u);
    EXPECT_EQ(format, Rgb8);
    EXPECT_EQ(mode, VideoMode640x480Rgb);
}

TEST(DcamFormatTest, FormatAndModeRoundTripAndRefuseWhatNoFormatHas) {
    // Formats 0, 1 and 2 have 7 + 8 + 8 = 23 modes, as many as the payload table has rows.
    const unsigned int modesOfFormat[3] = {7, 8, 8};
    for (unsigned int format = 0; format < 3; ++format) {
        for (unsigned int iidcMode = 0; iidcMode < modesOfFormat[format]; ++iidcMode) {
            // Starts as Format 7, which none of these pairs may produce.
            VideoMode mode = VideoModeFormat7;
            ASSERT_EQ(DcamFormat::GetVideoModeFromFormatAndMode(format, iidcMode, &mode), ErrorOk);
            unsigned int f = 99, m = 99;
            ASSERT_EQ(DcamFormat::GetFormatAndModeFromVideoMode(mode, &f, &m), ErrorOk);
            EXPECT_EQ(f, format);
            EXPECT_EQ(m, iidcMode);
        }
    }
    // A round trip alone would also pass if two modes were swapped in both directions, so this
    // pins one pair to a named mode.
    VideoMode mode = VideoMode160x120Yuv444;
    ASSERT_EQ(DcamFormat::GetVideoModeFromFormatAndMode(1, 6, &mode), ErrorOk);
    EXPECT_EQ(mode, VideoMode800x600Mono16);
    // With format 7 the mode number is ignored: 12 is accepted and gives the one Format 7 value.
    // The way back therefore cannot recover it and reports mode 0.
    ASSERT_EQ(DcamFormat::GetVideoModeFromFormatAndMode(7, 12, &mode), ErrorOk);
    EXPECT_EQ(mode, VideoModeFormat7);
    unsigned int f = 99, m = 99;
    ASSERT_EQ(DcamFormat::GetFormatAndModeFromVideoMode(VideoModeFormat7, &f, &m), ErrorOk);
    EXPECT_EQ(f, 7u);
    EXPECT_EQ(m, 0u);
    ASSERT_EQ(DcamFormat::GetVideoModeFromFormatAndMode(f, m, &mode), ErrorOk);
    EXPECT_EQ(mode, VideoModeFormat7);

    mode = VideoMode640x480Rgb;
    // Each format is tested with the first mode number it does not have: 7 for format 0 and 8 for
    // format 2. Format 3 is the first format without fixed modes. None of the refusals may touch
    // the output.
    Error error = DcamFormat::GetVideoModeFromFormatAndMode(0, 7, &mode);
    EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
    EXPECT_EQ(Text(error), "Invalid Mode (7).");
    EXPECT_EQ(Text(DcamFormat::GetVideoModeFromFormatAndMode(2, 8, &mode)), "Invalid Mode (8).");
    EXPECT_EQ(Text(DcamFormat::GetVideoModeFromFormatAndMode(3, 0, &mode)), "Invalid Format (3).");
    EXPECT_EQ(mode, VideoMode640x480Rgb);
}

TEST(DcamFormatTest, SizeDepthAndPixelFormatOfModes) {
    const struct {
        VideoMode mode;
        unsigned int columns, rows, bits;
        // Expected pixel format with the raw flag off and on. The flag turns Mono8 into Raw8 and
        // Mono16 into Raw16; the colour modes give the same format either way.
        PixelFormat plain, raw;
    } cases[] = {
        {VideoMode160x120Yuv444, 160, 120, 24, Yuv444, Yuv444},
        {VideoMode640x480Yuv411, 640, 480, 12, Yuv411, Yuv411},
        {VideoMode640x480Mono8, 640, 480, 8, Mono8, Raw8},
        {VideoMode800x600Mono16, 800, 600, 16, Mono16, Raw16},
        {VideoMode1024x768Rgb, 1024, 768, 24, Rgb8, Rgb8},
        {VideoMode1024x768Mono16, 1024, 768, 16, Mono16, Raw16},
        {VideoMode1600x1200Mono8, 1600, 1200, 8, Mono8, Raw8},
    };
    for (const auto& c : cases) {
        unsigned int columns = 0, rows = 0, bits = 0;
        ASSERT_EQ(DcamFormat::GetVideoModeImageSize(c.mode, &columns, &rows, &bits), ErrorOk);
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(bits, c.bits);
        // Bgr is the answer for none of the cases, so the first call must really write its output.
        PixelFormat format = Bgr;
        ASSERT_EQ(DcamFormat::GetVideoModePixelFormat(c.mode, false, &format), ErrorOk);
        EXPECT_EQ(format, c.plain);
        ASSERT_EQ(DcamFormat::GetVideoModePixelFormat(c.mode, true, &format), ErrorOk);
        EXPECT_EQ(format, c.raw);
    }
}
