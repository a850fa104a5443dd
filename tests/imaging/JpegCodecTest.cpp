/*
 * Checks the JPEG encoder and decoder against each other, and the decoder also against streams
 * that libjpeg writes or that are damaged by hand. A typical test draws a synthetic frame, wraps
 * it in a view, encodes it, and then either walks the markers of the stream or decodes it and
 * compares pixels. A view only points into a vector owned by the test, so the vector must outlive
 * the view and must not be resized while the view is in use. Refusals are tested with otherwise
 * valid input, so that the one altered property is what causes them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/codec/JpegCompressor.h"
#include "imaging/codec/JpegDecompressor.h"

using namespace Vantrel2;

namespace {

// A frame with gradients, an edge and a little texture, rows at `stride` (the padding holds
// 0xEE so a reader that strays into it shows).
std::vector<unsigned char> SyntheticFrame(unsigned rows, unsigned cols, unsigned channels,
                                          unsigned stride) {
    std::vector<unsigned char> pixels(std::size_t(rows) * stride, 0xEE);
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned x = 0; x < cols; ++x) {
            unsigned char* p = &pixels[std::size_t(y) * stride + x * channels];
            // The right half is 60 brighter and the texture adds 0 to 20, so sums can pass 255 and
            // are clamped. With 64 columns, x = 63 in the first channel of row 0 gives 196 + 60 +
            // 2 = 258, stored as 255.
            const int edge = x > cols / 2 ? 60 : 0;
            const int texture = ((x * 7 + y * 13) % 11) * 2;
            for (unsigned c = 0; c < channels; ++c) {
                const int v = (c == 0   ? x * 200 / cols
                               : c == 1 ? y * 200 / rows
                                        : 120) +
                              edge + texture;
                p[c] = static_cast<unsigned char>(v > 255 ? 255 : v);
            }
        }
    }
    return pixels;
}

// Takes the buffer as non-const because the same view type describes a source to encode and a
// destination to decode into. The size is that of the whole vector, so a test can make it disagree
// with rows and stride.
JpegPixels View(std::vector<unsigned char>& buffer, unsigned rows, unsigned cols, unsigned stride,
                PixelFormat format) {
    JpegPixels pixels;
    pixels.data = buffer.data();
    pixels.size = buffer.size();
    pixels.rows = rows;
    pixels.cols = cols;
    pixels.stride = stride;
    pixels.format = format;
    return pixels;
}

std::vector<unsigned char> Encode(std::vector<unsigned char>& frame, unsigned rows, unsigned cols,
                                  unsigned stride, PixelFormat format, unsigned quality) {
    // Four bytes a pixel plus 4096 for the headers is more than these frames need, so running out
    // of room is not a reason for failure here.
    std::vector<unsigned char> out(std::size_t(rows) * cols * 4 + 4096);
    std::size_t written = 0;
    // ASSERT cannot be used in a function that returns a value. After a failure the test goes on
    // with the written length at 0, and the caller gets an empty stream.
    EXPECT_EQ(JpegCompressor().Compress(View(frame, rows, cols, stride, format), quality,
                                        out.data(), out.size(), &written),
              kJpegOk);
    out.resize(written);
    return out;
}

// Peak signal-to-noise ratio in decibels, higher being closer. Each image has its own stride and
// rowBytes leaves out the padding. A mean squared error of 1 gives about 48 dB, and 35 dB
// corresponds to an error of about 20.6.
double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, unsigned rows,
            unsigned rowBytes, unsigned strideA, unsigned strideB) {
    double sum = 0;
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned x = 0; x < rowBytes; ++x) {
            const double d = double(a[y * strideA + x]) - b[y * strideB + x];
            sum += d * d;
        }
    }
    const double mse = sum / (double(rows) * rowBytes);
    // Identical images would divide by zero, so they get a fixed value above every threshold used
    // here.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Offset of the first marker `code` after SOI, or npos.
std::size_t FindMarker(const std::vector<unsigned char>& jpeg, unsigned char code) {
    std::size_t at = 2;
    // Four bytes must be left, two for the marker and two for its length, so a truncated stream
    // ends the walk instead of reading past the end.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        // Compared before the check for the start of scan, so that 0xDA itself can be looked up.
        if (jpeg[at + 1] == code) {
            return at;
        }
        if (jpeg[at + 1] == 0xDA) {
            break;  // entropy data follows
        }
        // The length counts its own two bytes but not the marker's. An APP0 segment of length 16
        // at offset 2 leads to the next marker at 20.
        at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    }
    return std::string::npos;
}

// A stream made by libjpeg directly, for inputs our encoder never makes. With `refinements`,
// a grey progressive stream whose every AC coefficient has a band of its own, refined bit by
// bit: 1 + 63 x (refinements + 1) scans.
std::vector<unsigned char> LibjpegStream(unsigned rows, unsigned cols, J_COLOR_SPACE space,
                                         int components, bool progressive, int refinements = -1) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard error handler ends the process on a fatal error, so this helper must only be
    // given settings that libjpeg accepts.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // A null pointer and a size of 0 make jpeg_mem_dest allocate and grow the buffer itself. Both
    // variables are final only after jpeg_finish_compress, and the memory is then the caller's to
    // free.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = cols;
    cinfo.image_height = rows;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // The defaults depend on the input colour space, so that has to be set first.
    jpeg_set_defaults(&cinfo);
    if (progressive) {
        jpeg_simple_progression(&cinfo);
    }
    // Declared at function level because libjpeg keeps only a pointer to the script, which must
    // stay valid until compression is finished.
    std::vector<jpeg_scan_info> script;
    if (refinements >= 0) {
        // Progressive streams code the DC coefficient in a scan of its own before any AC scan of
        // that component.
        script.push_back({1, {0}, 0, 0, 0, 0});
        for (int k = 1; k < 64; ++k) {
            // The first pass over a coefficient leaves out its lowest bits, as many as there are
            // refinements. Each following scan adds one bit, so with refinements = 2 the steps are
            // 0 to 2, 2 to 1 and 1 to 0.
            script.push_back({1, {0}, k, k, 0, refinements});
            for (int al = refinements; al > 0; --al) {
                script.push_back({1, {0}, k, k, al, al - 1});
            }
        }
        cinfo.scan_info = script.data();
        cinfo.num_scans = int(script.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(std::size_t(cols) * components);
    for (unsigned y = 0; y < rows; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = static_cast<unsigned char>((i * 5 + y * 3) & 0xFF);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copied out before the library's buffer is freed, so the caller has nothing to release.
    std::vector<unsigned char> out(mem, mem + size);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

}  // namespace

TEST(JpegCodec, ColourRoundTripIsCloseInEveryOutputLayout) {
    const unsigned rows = 48, cols = 64, stride = cols * 3 + 5;
    std::vector<unsigned char> frame = SyntheticFrame(rows, cols, 3, stride);
    const std::vector<unsigned char> jpeg = Encode(frame, rows, cols, stride, Bgr, 90);

    // Bgr, at a padded stride whose padding must stay as it was.
    const unsigned outStride = cols * 3 + 7;
    std::vector<unsigned char> bgr(std::size_t(rows) * outStride, 0x5A);
    ASSERT_EQ(JpegDecompressor().Decompress(jpeg.data(), jpeg.size(),
                                            View(bgr, rows, cols, outStride, Bgr)),
              kJpegOk);
    // JPEG loses detail, so the frame is compared by closeness and not byte for byte.
    EXPECT_GT(Psnr(frame, bgr, rows, cols * 3, stride, outStride), 35.0);
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned x = cols * 3; x < outStride; ++x) {
            ASSERT_EQ(bgr[y * outStride + x], 0x5A) << "padding of row " << y;
        }
    }

    // Red first and four-byte layouts hold the same values, the fourth byte 255.
    struct Case {
        PixelFormat format;
        unsigned channels;
        // Byte offsets of red and blue within a pixel; green is at offset 1 in every layout.
        int red, blue;
    } cases[] = {{Rgb8, 3, 0, 2}, {Bgru, 4, 2, 0}, {Rgbu, 4, 0, 2}};
    for (const Case& c : cases) {
        std::vector<unsigned char> out(std::size_t(rows) * cols * c.channels, 0);
        ASSERT_EQ(JpegDecompressor().Decompress(jpeg.data(), jpeg.size(),
                                                View(out, rows, cols, cols * c.channels, c.format)),
                  kJpegOk);
        for (unsigned i = 0; i < rows * cols; ++i) {
            // The reference is the padded Bgr output, while the other outputs are packed, so the
            // index is split into row and column for one and used directly for the other. Both
            // come from decoding the same stream, which is why exact equality can be asked for.
            const unsigned char* b = &bgr[(i / cols) * outStride + (i % cols) * 3];
            const unsigned char* o = &out[i * c.channels];
            ASSERT_EQ(o[c.blue], b[0]);
            ASSERT_EQ(o[1], b[1]);
            ASSERT_EQ(o[c.red], b[2]);
            if (c.channels == 4) {
                ASSERT_EQ(o[3], 255);
            }
        }
    }
}

TEST(JpegCodec, GreyRoundTripAndCrossColourDecodes) {
    // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
    // covered by the image.
    const unsigned rows = 31, cols = 45;
    std::vector<unsigned char> grey = SyntheticFrame(rows, cols, 1, cols);
    const std::vector<unsigned char> jpeg = Encode(grey, rows, cols, cols, Raw8, 95);
    const std::size_t sof = FindMarker(jpeg, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    // Counted from the marker, the frame header holds the marker and length in four bytes, the
    // precision in one and height and width in two each, which puts the number of components at
    // offset 9.
    EXPECT_EQ(jpeg[sof + 9], 1) << "one grey component";

    std::vector<unsigned char> mono(rows * cols);
    ASSERT_EQ(JpegDecompressor().Decompress(jpeg.data(), jpeg.size(),
                                            View(mono, rows, cols, cols, Mono8)),
              kJpegOk);
    EXPECT_GT(Psnr(grey, mono, rows, cols, cols, cols), 38.0);

    // A grey stream gives three equal channels; a colour stream gives its luminance.
    std::vector<unsigned char> bgr(rows * cols * 3);
    ASSERT_EQ(JpegDecompressor().Decompress(jpeg.data(), jpeg.size(),
                                            View(bgr, rows, cols, cols * 3, Bgr)),
              kJpegOk);
    for (unsigned i = 0; i < rows * cols; ++i) {
        ASSERT_EQ(bgr[i * 3], mono[i]);
        ASSERT_EQ(bgr[i * 3 + 2], mono[i]);
    }
    std::vector<unsigned char> colour = SyntheticFrame(rows, cols, 3, cols * 3);
    const std::vector<unsigned char> colourJpeg = Encode(colour, rows, cols, cols * 3, Bgr, 90);
    // Only success is checked for the colour stream, not the grey values it produces.
    EXPECT_EQ(JpegDecompressor().Decompress(colourJpeg.data(), colourJpeg.size(),
                                            View(mono, rows, cols, cols, Mono8)),
              kJpegOk);
}

TEST(JpegCodec, StreamLayoutIsBaselineJfifWithoutSubsampling) {
    const unsigned rows = 16, cols = 24;
    std::vector<unsigned char> frame = SyntheticFrame(rows, cols, 3, cols * 3);
    const std::vector<unsigned char> jpeg = Encode(frame, rows, cols, cols * 3, Bgr, 75);
    ASSERT_GT(jpeg.size(), 20u);
    // The start of image, then an APP0 segment of length 16 with the JFIF identifier and version
    // 1.02.
    const unsigned char head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',
                                  'F',  'I',  'F',  0x00, 0x01, 0x02};
    EXPECT_EQ(0, std::memcmp(jpeg.data(), head, sizeof(head)));
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);

    // The comment segment comes right after APP0 and before the tables.
    const std::size_t com = 2 + 2 + 16;
    ASSERT_EQ(jpeg[com], 0xFF);
    ASSERT_EQ(jpeg[com + 1], 0xFE);
    const std::size_t comLength = jpeg[com + 2] << 8 | jpeg[com + 3];
    // The length includes its own two bytes, so the text starts 4 bytes after the marker and ends
    // at 2 plus the length.
    EXPECT_EQ(std::string(jpeg.begin() + com + 4, jpeg.begin() + com + 2 + comLength),
              JpegCompressor::CommentText());
    EXPECT_LT(com, FindMarker(jpeg, 0xDB));

    const std::size_t sof = FindMarker(jpeg, 0xC0);
    ASSERT_NE(sof, std::string::npos) << "baseline frame header";
    // 0xC2 would mark a progressive frame, and 0xDD would define a restart interval.
    EXPECT_EQ(FindMarker(jpeg, 0xC2), std::string::npos);
    EXPECT_EQ(FindMarker(jpeg, 0xDD), std::string::npos) << "no restart interval";
    EXPECT_EQ(jpeg[sof + 4], 8) << "precision";
    EXPECT_EQ(jpeg[sof + 5] << 8 | jpeg[sof + 6], int(rows));
    EXPECT_EQ(jpeg[sof + 7] << 8 | jpeg[sof + 8], int(cols));
    ASSERT_EQ(jpeg[sof + 9], 3);
    for (int c = 0; c < 3; ++c) {
        // Component entries are three bytes each from offset 10, and the second byte holds the
        // sampling factors. 0x11 means one by one, so the colour channels keep the full
        // resolution.
        EXPECT_EQ(jpeg[sof + 11 + 3 * c], 0x11) << "component " << c << " is 1x1";
    }
}

TEST(JpegCodec, QualityAndStrideAreHonoured) {
    const unsigned rows = 40, cols = 56;
    std::vector<unsigned char> packed = SyntheticFrame(rows, cols, 3, cols * 3);
    std::vector<unsigned char> padded = SyntheticFrame(rows, cols, 3, cols * 3 + 9);
    // The two frames differ only in the padding, which is filled with 0xEE. Equal streams show
    // that the encoder never took those bytes for pixels.
    EXPECT_EQ(Encode(packed, rows, cols, cols * 3, Bgr, 80),
              Encode(padded, rows, cols, cols * 3 + 9, Bgr, 80))
        << "row padding never reaches the stream";

    const std::vector<unsigned char> low = Encode(packed, rows, cols, cols * 3, Bgr, 10);
    const std::vector<unsigned char> high = Encode(packed, rows, cols, cols * 3, Bgr, 100);
    EXPECT_LT(low.size(), high.size());
    std::vector<unsigned char> a(rows * cols * 3), b(rows * cols * 3);
    // One decoder handles both streams, so the second call also shows that nothing from the first
    // gets in its way.
    JpegDecompressor decoder;
    ASSERT_EQ(decoder.Decompress(low.data(), low.size(), View(a, rows, cols, cols * 3, Bgr)), 0);
    ASSERT_EQ(decoder.Decompress(high.data(), high.size(), View(b, rows, cols, cols * 3, Bgr)), 0);
    // Asks for a gap of at least 5 dB, so that a quality setting without real effect cannot pass
    // on rounding differences.
    EXPECT_LT(Psnr(packed, a, rows, cols * 3, cols * 3, cols * 3) + 5,
              Psnr(packed, b, rows, cols * 3, cols * 3, cols * 3));
}

TEST(JpegCodec, EncodeFailsCleanlyIntoTooSmallBuffers) {
    const unsigned rows = 32, cols = 32;
    std::vector<unsigned char> frame = SyntheticFrame(rows, cols, 3, cols * 3);
    const std::vector<unsigned char> jpeg = Encode(frame, rows, cols, cols * 3, Bgr, 75);
    const JpegPixels source = View(frame, rows, cols, cols * 3, Bgr);

    for (std::size_t capacity :
         {std::size_t(0), std::size_t(1), jpeg.size() / 2, jpeg.size() - 1}) {
        // The encoder is told only of the capacity; the 64 bytes behind it are a guard area that
        // must keep its fill value.
        std::vector<unsigned char> out(capacity + 64, 0xC3);
        std::size_t written = 12345;
        EXPECT_EQ(JpegCompressor().Compress(source, 75, out.data(), capacity, &written),
                  kJpegFailed)
            << capacity;
        // A failed call must leave the caller's length as it was, not report a partial one.
        EXPECT_EQ(written, 12345u);
        for (std::size_t i = capacity; i < out.size(); ++i) {
            ASSERT_EQ(out[i], 0xC3) << "written past the capacity " << capacity;
        }
    }
    // A buffer of exactly the stream's size must be enough, so the encoder may not insist on spare
    // room.
    std::vector<unsigned char> exact(jpeg.size());
    std::size_t written = 0;
    EXPECT_EQ(JpegCompressor().Compress(source, 75, exact.data(), exact.size(), &written), kJpegOk);
    EXPECT_EQ(exact, jpeg);
}

TEST(JpegCodec, EncodeRefusesWhatItCannotCode) {
    std::vector<unsigned char> frame(16 * 16 * 3, 100);
    std::vector<unsigned char> out(65536);
    struct Case {
        const char* what;
        JpegPixels pixels;
    };
    const JpegPixels good = View(frame, 16, 16, 48, Bgr);
    std::vector<Case> cases;
    // Eight rows at a stride of 96 use exactly the 768 bytes of the buffer, and 96 bytes have room
    // for 16 pixels of up to six bytes. Size and stride are thus valid for these formats, and the
    // format alone must cause the refusal.
    for (PixelFormat format : {Mono16, Raw16, Rgb8, Bgru, Yuv422, JpegCompressed}) {
        JpegPixels p = good;
        p.format = format;
        p.stride = 16 * 3 * 2;
        p.rows = 8;
        cases.push_back({"format", p});
    }
    JpegPixels p = good;
    p.stride = 47;
    cases.push_back({"stride below the row", p});
    p = good;
    // One byte less than 16 rows of 48.
    p.size = 16 * 48 - 1;
    cases.push_back({"buffer below rows x stride", p});
    p = good;
    p.data = nullptr;
    cases.push_back({"no pixels", p});
    p = good;
    p.rows = 0;
    cases.push_back({"no rows", p});
    for (const Case& c : cases) {
        std::size_t written = 7;
        EXPECT_EQ(JpegCompressor().Compress(c.pixels, 75, out.data(), out.size(), &written),
                  kJpegFailed)
            << c.what;
        EXPECT_EQ(written, 7u) << c.what;
    }
}

TEST(JpegCodec, DecodeRefusesStreamsThatDoNotFitTheDestination) {
    const unsigned rows = 24, cols = 33;
    std::vector<unsigned char> frame = SyntheticFrame(rows, cols, 3, cols * 3);
    const std::vector<unsigned char> jpeg = Encode(frame, rows, cols, cols * 3, Bgr, 75);

    // Each refused case changes the geometry, the buffer or the format of the one that fits. In
    // the last one 33 pixels of four bytes need 132 bytes a row, and only the stride of 99 is too
    // small, not the buffer.
    struct Case {
        const char* what;
        unsigned rows, cols, stride;
        std::size_t size;
        PixelFormat format;
        bool ok;
    } cases[] = {
        // Width 33 at the packed stride of 99 bytes: written at 99, never at 100.
        {"packed stride", rows, cols, 99, rows * 99, Bgr, true},
        {"Mono16 is no output", rows, cols, cols * 2, rows * cols * 2, Mono16, false},
        {"Bgr16 is no output", rows, cols, cols * 6, rows * cols * 6, Bgr16, false},
        {"fewer rows", rows - 1, cols, 99, rows * 99, Bgr, false},
        {"more rows", rows + 1, cols, 99, (rows + 1) * 99, Bgr, false},
        {"fewer columns", rows, cols - 1, 99, rows * 99, Bgr, false},
        {"more columns", rows, cols + 1, 102, rows * 102, Bgr, false},
        {"stride below the row", rows, cols, 98, rows * 99, Bgr, false},
        {"buffer below rows x stride", rows, cols, 99, rows * 99 - 1, Bgr, false},
        {"four-byte stride below the row", rows, cols, 99, rows * 132, Bgru, false},
    };
    for (const Case& c : cases) {
        // The buffer is exactly `size` bytes, so the address sanitizer sees any stray write.
        std::vector<unsigned char> out(c.size, 0xA5);
        JpegPixels view = View(out, c.rows, c.cols, c.stride, c.format);
        EXPECT_EQ(JpegDecompressor().Decompress(jpeg.data(), jpeg.size(), view) == kJpegOk, c.ok)
            << c.what;
        // An output format that cannot be produced must be refused before any pixel is written.
        // For the other refusals the contents of the buffer are left open.
        if (!c.ok && (c.format == Mono16 || c.format == Bgr16)) {
            EXPECT_EQ(out, std::vector<unsigned char>(c.size, 0xA5)) << c.what << " wrote";
        }
    }
}

TEST(JpegCodec, DecodeRefusesDamagedAndUnsupportedStreams) {
    const unsigned rows = 32, cols = 40;
    std::vector<unsigned char> frame = SyntheticFrame(rows, cols, 3, cols * 3);
    const std::vector<unsigned char> jpeg = Encode(frame, rows, cols, cols * 3, Bgr, 75);
    const std::size_t sos = FindMarker(jpeg, 0xDA);
    ASSERT_NE(sos, std::string::npos);

    std::vector<std::pair<std::string, std::vector<unsigned char>>> streams;
    // The cuts fall after the start of image, inside APP0, just before the scan header, shortly
    // after it, half-way through, and just before the end marker. The last one loses no picture
    // data and must still be refused.
    for (std::size_t cut :
         {std::size_t(2), std::size_t(11), sos, sos + 20, jpeg.size() / 2, jpeg.size() - 2}) {
        streams.push_back({"cut at " + std::to_string(cut),
                           std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + cut)});
    }
    streams.push_back({"not a JPEG", std::vector<unsigned char>(200, 0x42)});
    std::vector<unsigned char> noSof = jpeg;
    // The marker's offset points at its 0xFF, so the code that names the frame type is one byte
    // further.
    noSof[FindMarker(jpeg, 0xC0) + 1] = 0xC7;  // a lossless frame type libjpeg does not decode
    streams.push_back({"unsupported frame", noSof});
    std::vector<unsigned char> twelveBit = jpeg;
    twelveBit[FindMarker(jpeg, 0xC0) + 4] = 12;  // would need two bytes a sample
    streams.push_back({"12-bit samples", twelveBit});
    streams.push_back({"CMYK", LibjpegStream(rows, cols, JCS_CMYK, 4, false)});

    // The destination matches the size of the frames and has a supported layout, so a refusal in
    // the loop is due to the stream.
    std::vector<unsigned char> out(rows * cols * 4);
    for (const auto& s : streams) {
        EXPECT_EQ(JpegDecompressor().Decompress(s.second.data(), s.second.size(),
                                                View(out, rows, cols, cols * 4, Bgru)),
                  kJpegFailed)
            << s.first;
    }
    EXPECT_EQ(JpegDecompressor().Decompress(nullptr, 10, View(out, rows, cols, cols * 4, Bgru)),
              kJpegFailed);
    EXPECT_EQ(JpegDecompressor().Decompress(jpeg.data(), 0, View(out, rows, cols, cols * 4, Bgru)),
              kJpegFailed);
}

TEST(JpegCodec, DecodesProgressiveStreamsAndTrailingBytes) {
    const unsigned rows = 20, cols = 28;
    std::vector<unsigned char> out(rows * cols * 3);
    const std::vector<unsigned char> progressive = LibjpegStream(rows, cols, JCS_RGB, 3, true);
    EXPECT_EQ(JpegDecompressor().Decompress(progressive.data(), progressive.size(),
                                            View(out, rows, cols, cols * 3, Rgb8)),
              kJpegOk);
    // A camera buffer is often larger than the stream it holds.
    std::vector<unsigned char> padded = LibjpegStream(rows, cols, JCS_RGB, 3, false);
    // Zero bytes after the end marker must be ignored, whereas a stream that lacks the marker is
    // refused in the test above.
    padded.resize(padded.size() + 300, 0);
    EXPECT_EQ(JpegDecompressor().Decompress(padded.data(), padded.size(),
                                            View(out, rows, cols, cols * 3, Rgb8)),
              kJpegOk);
}

TEST(JpegCodec, StreamsWithTooManyScansAreRefused) {
    const unsigned rows = 16, cols = 16;
    std::vector<unsigned char> out(rows * cols);
    // The script makes the stream progressive by itself, so the flag stays false. Nine refinements
    // give 1 + 63 x 10 = 631 scans and five give 379. The image is tiny, so the number of scans
    // and not the size of the picture decides the outcome.
    const std::vector<unsigned char> many = LibjpegStream(rows, cols, JCS_GRAYSCALE, 1, false, 9);
    const std::vector<unsigned char> fewer = LibjpegStream(rows, cols, JCS_GRAYSCALE, 1, false, 5);
    // Together the two assertions hold the limit between 379 and 630. If it is moved outside that
    // range, the build stops here and the refinement counts have to be chosen anew.
    static_assert(1 + 63 * 10 > JpegDecompressor::kMaxScans, "the first stream is over the limit");
    static_assert(1 + 63 * 6 <= JpegDecompressor::kMaxScans, "the second is not");
    EXPECT_EQ(
        JpegDecompressor().Decompress(many.data(), many.size(), View(out, rows, cols, cols, Mono8)),
        kJpegFailed);
    EXPECT_EQ(JpegDecompressor().Decompress(fewer.data(), fewer.size(),
                                            View(out, rows, cols, cols, Mono8)),
              kJpegOk);
}
