/*
 * Checks the static lookups from a pixel format to its bits per pixel and to and from its colour
 * coding id, with no camera or object involved. Each test walks a table of known pairs, then tries
 * values outside it. The bit lookup refuses those with an error, while the id conversions return a
 * default.
 */
#include <gtest/gtest.h>

#include "features/Format7.h"

using namespace Vantrel2;

TEST(Format7Test, BitsPerPixelOfEveryPixelFormatItKnows) {
    const struct {
        PixelFormat pixelFormat;
        unsigned int bits;
    } rows[] = {
        {Mono8, 8},   {Yuv411, 12}, {Yuv422, 16},       {Yuv444, 24},         {Rgb8, 24},
        {Mono16, 16}, {Rgb16, 48},  {SignedMono16, 16}, {SignedRgb16, 48},    {Raw8, 8},
        {Raw16, 16},  {Mono12, 12}, {Raw12, 12},        {JpegCompressed, 16}, {Bgr, 24},
        {Bgru, 32},
    };
    for (const auto& row : rows) {
        unsigned int bits = 0;
        EXPECT_EQ(Format7::GetPixelFormatBitsPerPixel(row.pixelFormat, &bits), ErrorOk)
            << std::hex << row.pixelFormat;
        EXPECT_EQ(bits, row.bits) << std::hex << row.pixelFormat;
    }
    for (PixelFormat refused : {Rgbu, Bgr16, Bgru16, static_cast<PixelFormat>(0)}) {
        // Starts at 99 so that the final check proves a refusal overwrites the output with 0.
        unsigned int bits = 99;
        Error error = Format7::GetPixelFormatBitsPerPixel(refused, &bits);
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_STREQ(error.GetDescription(), "Pixel format doesn't exist.");
        EXPECT_EQ(bits, 0u);
    }
    // Mono8 is a known format, so only the null pointer can cause this error.
    EXPECT_EQ(Format7::GetPixelFormatBitsPerPixel(Mono8, nullptr).GetType(), ErrorInvalidParameter);
}

TEST(Format7Test, ColourCodingIdsAndPixelFormats) {
    const struct {
        uint32_t id;
        PixelFormat pixelFormat;
    } rows[] = {{0, Mono8},  {1, Yuv411},  {2, Yuv422},       {3, Yuv444},          {4, Rgb8},
                {5, Mono16}, {6, Rgb16},   {7, SignedMono16}, {8, SignedRgb16},     {9, Raw8},
                {10, Raw16}, {11, Mono12}, {12, Raw12},       {255, JpegCompressed}};
    for (const auto& row : rows) {
        EXPECT_EQ(Format7::ColorCodingToPixelFormat(row.id), row.pixelFormat) << row.id;
        EXPECT_EQ(Format7::PixelFormatToColorCoding(row.pixelFormat), row.id) << row.id;
        // The single-bit formats are bit (31 - id), which makes the inquiry a mask of them.
        if (row.id < 32) {
            // Raw8 has id 9, so 0x80000000 >> 9 gives 0x00400000. Id 255 is kept out because
            // shifting a 32-bit value by 32 or more is undefined.
            EXPECT_EQ(static_cast<uint32_t>(row.pixelFormat), 0x80000000u >> row.id);
        }
    }
    // 13 follows the last consecutive id, 31 is the last bit position, and 254 and 256 sit either
    // side of JpegCompressed.
    for (uint32_t unknown : {13u, 31u, 254u, 256u}) {
        EXPECT_EQ(Format7::ColorCodingToPixelFormat(unknown), Mono8) << unknown;
    }
    for (PixelFormat unknown : {Bgr, Bgru, Rgbu, Bgr16}) {
        // 0 is also the id of Mono8, so the result alone can't tell an unknown format from Mono8.
        EXPECT_EQ(Format7::PixelFormatToColorCoding(unknown), 0u) << std::hex << unknown;
    }
}
