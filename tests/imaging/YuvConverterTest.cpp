/*
 * Checks the conversion of packed 4:1:1, 4:2:2 and 4:4:4 rows to three and four byte pixels
 * through Image::Convert. Converted wraps a caller's buffer in an Image, converts it and hands
 * back the result as plain bytes, so the tests can compare whole vectors. One test uses rows
 * worked out by hand, one compares strides and output formats with each other, and the last covers
 * widths that end inside a pixel group and must fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <vantrel2/Image.h>

using namespace Vantrel2;

namespace {

typedef std::vector<unsigned char> Bytes;

// A source of `rows` rows of `rowBytes`, each followed by `pad` bytes of 0xEE.
Bytes Rows(const Bytes& packed, unsigned rows, unsigned rowBytes, unsigned pad) {
    // The last row gets its padding too, so the result holds rows * (rowBytes + pad) bytes: 3 rows
    // of 12 with pad 5 give 51.
    Bytes out;
    for (unsigned r = 0; r < rows; ++r) {
        out.insert(out.end(), packed.begin() + r * rowBytes, packed.begin() + (r + 1) * rowBytes);
        out.insert(out.end(), pad, 0xEE);
    }
    return out;
}

Bytes Pixels(const Image& image) {
    const unsigned char* data = image.GetData();
    // Takes whole strides, so padding in an output row would show up in the vector; the tests
    // count on tightly packed output.
    return Bytes(data, data + image.GetRows() * image.GetStride());
}

Bytes Converted(Bytes& source, unsigned rows, unsigned cols, unsigned stride, PixelFormat from,
                PixelFormat to) {
    Image image(rows, cols, stride, source.data(), static_cast<unsigned>(source.size()), from,
                BayerNone);
    Image out;
    const Error error = image.Convert(to, &out);
    // EXPECT rather than ASSERT, because a gtest ASSERT needs a function that returns void.
    EXPECT_EQ(error.GetType(), ErrorOk) << error.GetDescription();
    return Pixels(out);
}

}  // namespace

TEST(YuvConverter, WorkedRowsAndAlpha) {
    // Six bytes carry four pixels: chroma 128, two lumas, chroma 128, two lumas. Luma 16 comes out
    // as 0 and 235 as 254, not 255.
    Bytes row411 = {128, 16, 235, 128, 16, 235};
    EXPECT_EQ(Converted(row411, 1, 4, 6, Yuv411, Bgr),
              (Bytes{0, 0, 0, 254, 254, 254, 0, 0, 0, 254, 254, 254}));
    Bytes black = {128, 16, 128, 16};
    for (PixelFormat to : {Bgr, Rgb8}) {
        // The parentheses matter: Bytes(6, 0) is six zeros, while Bytes{6, 0} would be two
        // elements.
        EXPECT_EQ(Converted(black, 1, 2, 4, Yuv422, to), Bytes(6, 0));
    }
    EXPECT_EQ(Converted(black, 1, 2, 4, Yuv422, Bgru), (Bytes{0, 0, 0, 255, 0, 0, 0, 255}));

    // Every four-byte result is opaque, 4:1:1 included.
    Bytes grey444 = {128, 235, 128};
    struct Case {
        Bytes* source;
        unsigned cols, stride;
        PixelFormat from, to;
    } cases[] = {{&row411, 4, 6, Yuv411, Bgru},  {&row411, 4, 6, Yuv411, Rgbu},
                 {&black, 2, 4, Yuv422, Bgru},   {&black, 2, 4, Yuv422, Rgbu},
                 {&grey444, 1, 3, Yuv444, Bgru}, {&grey444, 1, 3, Yuv444, Rgbu}};
    for (const Case& c : cases) {
        const Bytes out = Converted(*c.source, 1, c.cols, c.stride, c.from, c.to);
        for (std::size_t i = 3; i < out.size(); i += 4) {
            EXPECT_EQ(out[i], 255) << std::hex << c.from << " to " << c.to;
        }
    }
}

TEST(YuvConverter, RedFirstMirrorsAndPaddedSourcesConvertAlike) {
    struct Case {
        PixelFormat format;
        unsigned cols, rowBytes;
    } cases[] = {{Yuv411, 8, 12}, {Yuv422, 6, 12}, {Yuv444, 5, 15}};
    const unsigned rows = 3;
    for (const Case& c : cases) {
        Bytes packed(rows * c.rowBytes);
        for (std::size_t i = 0; i < packed.size(); ++i) {
            // 53 is odd, so values do not repeat within 256 bytes; the longest buffer here has 45,
            // so a misplaced byte shows.
            packed[i] = static_cast<unsigned char>(i * 53 + 7);
        }
        Bytes padded = Rows(packed, rows, c.rowBytes, 5);
        const Bytes bgr = Converted(packed, rows, c.cols, c.rowBytes, c.format, Bgr);
        EXPECT_EQ(Converted(padded, rows, c.cols, c.rowBytes + 5, c.format, Bgr), bgr)
            << std::hex << c.format;
        const Bytes rgb = Converted(packed, rows, c.cols, c.rowBytes, c.format, Rgb8);
        const Bytes rgbu = Converted(packed, rows, c.cols, c.rowBytes, c.format, Rgbu);
        for (unsigned i = 0; i < rows * c.cols; ++i) {
            EXPECT_EQ(rgb[i * 3], bgr[i * 3 + 2]);
            EXPECT_EQ(rgb[i * 3 + 1], bgr[i * 3 + 1]);
            EXPECT_EQ(rgb[i * 3 + 2], bgr[i * 3]);
            EXPECT_EQ(0, std::memcmp(&rgbu[i * 4], &rgb[i * 3], 3));
        }
    }
}

TEST(YuvConverter, WidthsWithoutWholeGroupsAreRefused) {
    // 4:1:1 packs 4 pixels into 6 bytes and 4:2:2 packs 2 into 4, so 6 pixels in 9 bytes are one
    // group and a half.
    struct Case {
        PixelFormat format;
        unsigned cols, stride;
    } cases[] = {{Yuv411, 6, 9}, {Yuv411, 2, 3}, {Yuv422, 3, 6}, {Yuv422, 1, 2}};
    for (const Case& c : cases) {
        // The buffer is exactly rows x stride, so the sanitizer sees any read past a row.
        Bytes source(2 * c.stride, 128);
        Image image(2, c.cols, c.stride, source.data(), static_cast<unsigned>(source.size()),
                    c.format, BayerNone);
        Image out;
        const Error error = image.Convert(Bgr, &out);
        EXPECT_EQ(error.GetType(), ErrorImageLibraryFailure) << c.cols;
        EXPECT_STREQ(error.GetDescription(), "Failed on IPP conversion call. Status: 0xfffffffa.");
    }
}
