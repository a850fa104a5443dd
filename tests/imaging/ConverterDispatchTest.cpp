/*
 * Runs Image::Convert over source and output pixel formats and pins down which pairs are accepted,
 * which error a refusal carries and what state the destination is left in. One table of expected
 * routes drives the first test, while small synthetic 4x4 sources supply the pixels. Together the
 * tests fix an order of checks: arguments and source geometry come first, then the destination is
 * dimensioned, and only then is the format pair judged. So a refused pair still leaves a reshaped
 * destination, while a bad source leaves it untouched.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <vantrel2/Image.h>
#include "imaging/codec/HVNJPEGEncoder.h"

using namespace Vantrel2;

namespace {

// Compared as exact text, because both refusals carry ErrorInvalidParameter and only the wording
// tells an unsupported pair from a format that is no output at all.
const char kNotSupported[] =
    "The input pixel format is not supported for conversion to the desired output format.";
const char kNotAnOutput[] = "The specified pixel format is not a valid output type.";

const PixelFormat kSources[] = {
    Mono8, Yuv411, Yuv422, Yuv444, Rgb8, Mono16, Rgb16, SignedMono16, SignedRgb16,   Raw8,
    Raw16, Mono12, Raw12,  Bgr,    Bgru, Rgbu,   Bgr16, Bgru16,       JpegCompressed};

// Each entry needs a row in DispatchTable, since the lookup uses table.at(output), which throws
// for a missing key.
const PixelFormat kOutputs[] = {Bgr, Bgru, Rgb8, Rgbu, Bgr16, Rgb16, Mono8, Mono16, Raw8, Raw16};

// Formats that are never conversion targets (the same-format copy aside).
const PixelFormat kNotOutputs[] = {
    Yuv411, Yuv422,       Yuv444,      Mono12,         Raw12,
    Bgru16, SignedMono16, SignedRgb16, JpegCompressed, static_cast<PixelFormat>(0x12345u)};

// Pairs whose path is in the copy, grey, bit-depth and channel-order family: they must succeed.
// Pairs routed to colour processing, YUV or JPEG must at least not be refused by the dispatch.
enum Route { Refused, Converted, Routed };

// The outer key is the output and the inner key the source. A pair left out is expected to be
// refused, so adding a conversion means adding an entry here. Same-format pairs need none, because
// the test settles them before it looks at the row.
std::map<PixelFormat, std::map<PixelFormat, Route>> DispatchTable() {
    std::map<PixelFormat, std::map<PixelFormat, Route>> table;
    const std::map<PixelFormat, Route> toRgb8 = {
        {Mono8, Converted}, {Mono12, Converted},     {Mono16, Converted}, {Bgr, Converted},
        {Bgru, Converted},  {Yuv411, Routed},        {Raw8, Routed},      {Raw12, Routed},
        {Raw16, Routed},    {Rgb16, Converted},      {Rgbu, Converted},   {Yuv422, Routed},
        {Yuv444, Routed},   {JpegCompressed, Routed}};
    table[Bgr] = {{Mono8, Converted},  {Mono12, Converted},     {Mono16, Converted},
                  {Raw8, Routed},      {Raw12, Routed},         {Raw16, Routed},
                  {Rgb8, Converted},   {Bgru, Converted},       {Bgr16, Converted},
                  {Bgru16, Converted}, {Yuv411, Routed},        {Yuv422, Routed},
                  {Yuv444, Routed},    {JpegCompressed, Routed}};
    // Rows differ in small ways that count as expectations: Bgr16 is accepted into Bgr but is
    // absent here, so Bgr16 into Bgru must be refused.
    table[Bgru] = {{Mono8, Converted},      {Mono12, Converted}, {Mono16, Converted},
                   {Raw8, Routed},          {Raw12, Routed},     {Raw16, Routed},
                   {Rgb8, Converted},       {Bgr, Converted},    {Bgru16, Converted},
                   {Yuv411, Routed},        {Yuv422, Routed},    {Yuv444, Routed},
                   {JpegCompressed, Routed}};
    table[Rgb8] = toRgb8;
    table[Rgbu] = {{Mono8, Converted},      {Mono12, Converted}, {Mono16, Converted},
                   {Bgr, Converted},        {Bgru, Converted},   {Yuv411, Routed},
                   {Yuv422, Routed},        {Raw8, Routed},      {Raw12, Routed},
                   {Raw16, Routed},         {Rgb8, Converted},   {Yuv444, Routed},
                   {JpegCompressed, Routed}};
    // Raw8 is missing from both 16-bit colour rows, so widening an 8-bit mosaic to 16-bit colour
    // must be refused.
    table[Bgr16] = {{Raw12, Routed}, {Raw16, Routed}, {Bgru16, Converted}};
    table[Rgb16] = {{Raw12, Routed}, {Raw16, Routed}};
    // Mono8 accepts what Rgb8 accepts, plus Rgb8 itself, which the shared map omits because there
    // it would be a same-format copy. The whole-row assignment has to come first, or it would wipe
    // out the added entry.
    table[Mono8] = toRgb8;
    table[Mono8][Rgb8] = Converted;
    table[Mono16] = {{Mono12, Converted}};
    table[Raw16] = {{Raw12, Converted}};
    table[Raw8] = {{Raw12, Converted}};
    return table;
}

// A compressed source is a real stream of its declared size: a conversion reads its header
// before sizing anything.
Image MakeJpegSource() {
    // Static because the returned images are built on this memory and outlive the call. It is
    // encoded on the first call and reused afterwards.
    static std::vector<unsigned char> stream;
    if (stream.empty()) {
        Image pixels(4, 4, Bgr, BayerNone);
        for (unsigned int i = 0; i < pixels.GetDataSize(); ++i) {
            pixels.GetData()[i] = static_cast<unsigned char>(i * 37 + 11);
        }
        HVNJPEGEncoder encoder;
        EXPECT_EQ(encoder.Initialize(), 0);
        stream.resize(4096);
        // Holds the buffer's capacity going in and the encoded byte count coming out. The vector
        // is then trimmed to that count, so the image declares the stream's size and not 4096.
        unsigned int length = static_cast<unsigned int>(stream.size());
        EXPECT_EQ(encoder.Encode(&pixels, stream.data(), &length), kJpegOk);
        stream.resize(length);
    }
    return Image(4, 4, 8, stream.data(), static_cast<unsigned int>(stream.size()), JpegCompressed,
                 BayerNone);
}

Image MakeSource(PixelFormat format) {
    if (format == JpegCompressed) {
        return MakeJpegSource();
    }
    // Mosaic sources get a tile pattern, so that the pairs routed to colour processing have one to
    // work with.
    const bool mosaic = format == Raw8 || format == Raw12 || format == Raw16;
    Image image(4, 4, format, mosaic ? BayerRggb : BayerNone);
    for (unsigned int i = 0; i < image.GetDataSize(); ++i) {
        // Varied bytes that wrap at 256: index 6 gives 233 and index 7 gives 270 - 256 = 14.
        image.GetData()[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    return image;
}

std::string Name(PixelFormat format) {
    char text[16];
    snprintf(text, sizeof text, "0x%08x", static_cast<unsigned int>(format));
    return text;
}

// Also called after refusals, so it must not depend on the conversion's result. The stride is the
// row's bits rounded up to whole bytes: four 12-bit samples are 48 bits, and (48 + 7) / 8 gives 6.
void ExpectDimensionedFor(const Image& destination, PixelFormat output, const std::string& pair) {
    EXPECT_EQ(destination.GetRows(), 4u) << pair;
    EXPECT_EQ(destination.GetCols(), 4u) << pair;
    EXPECT_EQ(destination.GetStride(), (Image::DetermineBitsPerPixel(output) * 4 + 7) / 8) << pair;
    EXPECT_EQ(destination.GetPixelFormat(), output) << pair;
}

}  // namespace

TEST(ConverterDispatch, EverySourceAgainstEveryOutput) {
    const auto table = DispatchTable();
    for (PixelFormat sourceFormat : kSources) {
        Image source = MakeSource(sourceFormat);
        for (PixelFormat output : kOutputs) {
            const std::string pair = Name(sourceFormat) + " -> " + Name(output);
            Image destination;
            const Error result = source.Convert(output, &destination);
            Route route = Refused;
            const auto row = table.at(output).find(sourceFormat);
            // This test must precede the table lookup: Raw8 into Raw8 has no entry and would
            // otherwise be expected to fail.
            if (sourceFormat == output) {
                route = Converted;  // a same-format conversion is a deep copy
            } else if (row != table.at(output).end()) {
                route = row->second;
            }
            switch (route) {
                case Converted:
                    EXPECT_EQ(result.GetType(), ErrorOk) << pair << ": " << result.GetDescription();
                    break;
                // Only the two dispatch texts are ruled out, so an error raised further down the
                // path, with another description, does not fail the test.
                case Routed:
                    EXPECT_STRNE(result.GetDescription(), kNotSupported) << pair;
                    EXPECT_STRNE(result.GetDescription(), kNotAnOutput) << pair;
                    break;
                case Refused:
                    EXPECT_EQ(result.GetType(), ErrorInvalidParameter) << pair;
                    EXPECT_STREQ(result.GetDescription(), kNotSupported) << pair;
                    break;
            }
            ExpectDimensionedFor(destination, output, pair);
        }
    }
}

// Nine of these formats also occur as sources and so reach the copy branch. The made-up value
// 0x12345 never does, and checks that an unknown format is still dimensioned before it is refused.
TEST(ConverterDispatch, FormatsThatAreNoOutputAreRefusedAfterDimensioning) {
    for (PixelFormat sourceFormat : kSources) {
        Image source = MakeSource(sourceFormat);
        for (PixelFormat output : kNotOutputs) {
            const std::string pair = Name(sourceFormat) + " -> " + Name(output);
            Image destination;
            const Error result = source.Convert(output, &destination);
            if (sourceFormat == output) {
                EXPECT_EQ(result.GetType(), ErrorOk) << pair;
                EXPECT_EQ(memcmp(destination.GetData(), source.GetData(), source.GetDataSize()), 0)
                    << pair;
            } else {
                EXPECT_EQ(result.GetType(), ErrorInvalidParameter) << pair;
                EXPECT_STREQ(result.GetDescription(), kNotAnOutput) << pair;
            }
            ExpectDimensionedFor(destination, output, pair);
        }
    }
}

TEST(ConverterDispatch, DestinationTakesPackedStrideAndTheSourceTile) {
    struct Case {
        PixelFormat source;
        PixelFormat output;
        unsigned int stride;
    };
    // An odd width of 641 exposes any row padding: three bytes per pixel give 1923, which is not a
    // multiple of four. The other strides follow as 641 times 4, 1, 6 and 2.
    const Case cases[] = {{Raw8, Bgr, 1923},
                          {Raw8, Bgru, 2564},
                          {Raw8, Mono8, 641},
                          {Raw16, Bgr16, 3846},
                          {Bgr, Yuv422, 1282}};
    for (const Case& c : cases) {
        Image source(2, 641, c.source, BayerRggb);
        Image destination;
        // The result is ignored because Bgr into Yuv422 is refused, and the shape and tile must be
        // set even then.
        source.Convert(c.output, &destination);
        EXPECT_EQ(destination.GetStride(), c.stride) << Name(c.source) << " -> " << Name(c.output);
        EXPECT_EQ(destination.GetBayerTileFormat(), BayerRggb);
    }
    Image bgr(480, 640, Bgr, BayerNone);
    Image destination;
    EXPECT_STREQ(bgr.Convert(Yuv422, &destination).GetDescription(), kNotAnOutput);
    EXPECT_EQ(destination.GetRows(), 480u);
    EXPECT_EQ(destination.GetCols(), 640u);
    EXPECT_EQ(destination.GetStride(), 1280u);
    EXPECT_EQ(destination.GetPixelFormat(), Yuv422);
}

TEST(ConverterDispatch, ArgumentAndDestinationFailures) {
    Image source(2, 2, Bgr, BayerNone);
    Error result = source.Convert(Bgru, nullptr);
    EXPECT_EQ(result.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(result.GetDescription(), "The destination image pointer was NULL.");

    Image empty;
    Image destination;
    result = empty.Convert(Bgr, &destination);
    EXPECT_EQ(result.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(result.GetDescription(),
                 "The source image pointer was NULL or contained a NULL buffer.");

    std::vector<unsigned char> small(8);
    Image fixed(1, 8, 8, small.data(), 8, Mono8, BayerNone);
    // Bgr into Bgr16 is itself an unsupported pair, yet the sizing error is the one reported,
    // which shows that dimensioning comes before dispatch. The result needs 2 * 2 * 6 = 24 bytes
    // and the caller's buffer has 8. The destination must keep its old format after the failure.
    result = source.Convert(Bgr16, &fixed);
    EXPECT_EQ(result.GetType(), ErrorFailed);
    EXPECT_STREQ(result.GetDescription(),
                 "Conversion failed because the destination image would not accept the "
                 "required dimensions.");
    EXPECT_EQ(result.GetCause().GetType(), ErrorBufferTooSmall);
    EXPECT_EQ(fixed.GetPixelFormat(), Mono8);
}

TEST(ConverterDispatch, ImagesWithoutPixelsAreRefusedAlike) {
    std::vector<unsigned char> pixels(64);
    const unsigned size = static_cast<unsigned>(pixels.size());
    struct Case {
        unsigned rows, cols, stride;
        PixelFormat source, output;
    };
    // Covers zero rows, zero columns and both, over several routes. The last case is a same-format
    // copy, which must not slip past the check.
    const Case cases[] = {
        {0, 4, 8, Mono16, Bgr}, {4, 0, 8, Mono8, Bgru}, {4, 0, 8, Raw8, Bgru},
        {0, 2, 8, Raw16, Rgb8}, {0, 0, 0, Bgr, Mono8},  {0, 2, 8, Yuv422, Bgr},
        {2, 0, 8, Bgru16, Bgr}, {0, 4, 8, Raw8, Raw8},
    };
    for (const Case& c : cases) {
        Image source(c.rows, c.cols, c.stride, pixels.data(), size, c.source, BayerRggb);
        Image destination;
        const Error result = source.Convert(c.output, &destination);
        EXPECT_EQ(result.GetType(), ErrorInvalidParameter) << std::hex << c.source;
        EXPECT_STREQ(result.GetDescription(), "The image holds no pixels.");
        // A null buffer and a zero format show that the refusal came before the destination was
        // dimensioned, unlike a refusal by format.
        EXPECT_EQ(destination.GetData(), nullptr);
        EXPECT_EQ(destination.GetPixelFormat(), PixelFormat(0));
    }
    // Here the geometry is fine and the stream length is zero, so for a compressed source the byte
    // count decides.
    Image noStream(4, 4, 8, pixels.data(), 0, JpegCompressed, BayerNone);
    Image destination;
    EXPECT_STREQ(noStream.Convert(Bgr, &destination).GetDescription(),
                 "The image holds no pixels.");
}

TEST(ConverterDispatch, SourcesWhoseBufferDoesNotMatchTheirGeometryAreRefused) {
    std::vector<unsigned char> pixels(7);
    // Two rows of stride 4 need 8 bytes and only 7 are declared. The next image fails on stride
    // alone: its two rows of 3 bytes fit in 7, but 3 bytes cannot hold four columns.
    Image shortBuffer(2, 4, 4, pixels.data(), 7, Mono8, BayerNone);
    Image shortStride(2, 4, 3, pixels.data(), 7, Mono8, BayerNone);
    for (Image* source : {&shortBuffer, &shortStride}) {
        Image destination;
        const Error result = source->Convert(Bgr, &destination);
        EXPECT_EQ(result.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(destination.GetData(), nullptr);
    }
}

TEST(ConverterDispatch, ConvertingIntoTheSourcesOwnBufferReadsAFaithfulCopy) {
    Image grey(2, 3, Mono8, BayerNone);
    for (unsigned int i = 0; i < 6; ++i) {
        grey.GetData()[i] = static_cast<unsigned char>(10 * (i + 1));
    }
    Image sharer(grey);
    ASSERT_EQ(grey.Convert(Bgr, &sharer).GetType(), ErrorOk);
    // The source is its own destination and grows from one byte per pixel to four. Written
    // straight over the samples, pixel 0 would destroy samples 1 to 3 before they were read. It
    // also relies on the conversion above having left grey unchanged.
    ASSERT_EQ(grey.Convert(Bgru, &grey).GetType(), ErrorOk);
    for (unsigned int i = 0; i < 6; ++i) {
        const unsigned char v = static_cast<unsigned char>(10 * (i + 1));
        EXPECT_EQ(sharer.GetData()[3 * i], v);
        EXPECT_EQ(sharer.GetData()[3 * i + 2], v);
        EXPECT_EQ(grey.GetData()[4 * i], v);
        EXPECT_EQ(grey.GetData()[4 * i + 3], 255);
    }
    EXPECT_EQ(grey.GetPixelFormat(), Bgru);

    // A caller's buffer that overlaps the source's bytes.
    std::vector<unsigned char> shared(64, 0);
    for (unsigned int i = 0; i < 4; ++i) {
        shared[i] = static_cast<unsigned char>(i + 1);
    }
    // The source pixel 1, 2, 3 sits at bytes 0 to 2 and the destination starts at byte 1.
    // Converted without a copy, storing blue (3) at byte 1 would overwrite green, and byte 2 would
    // then come out as 3 instead of 2.
    Image rgb(1, 1, 3, shared.data(), 3, Rgb8, BayerNone);
    Image overlapping(1, 1, 4, shared.data() + 1, 4, Bgru, BayerNone);
    ASSERT_EQ(rgb.Convert(Bgr, &overlapping).GetType(), ErrorOk);
    EXPECT_EQ(shared[1], 3);
    EXPECT_EQ(shared[2], 2);
    EXPECT_EQ(shared[3], 1);
}
