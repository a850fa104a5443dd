/*
 * Checks JPEG encoding and decoding at two levels: the encoder and decoder objects called
 * directly, and Image::Convert from a compressed image. The tests start from a synthetic colour
 * frame, encode it in memory, and wrap the resulting bytes in an Image that carries a declared
 * size. The images built over test buffers point into vectors owned by the test, so those vectors
 * have to outlive them. Failures matter as much as successes here: a refused call must leave
 * lengths, pixels and destination sizes as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include <vantrel2/Image.h>
#include "imaging/codec/HVNJPEGDecoder.h"
#include "imaging/codec/HVNJPEGEncoder.h"
#include "tests/support/AddressSpaceLimit.h"

using namespace Vantrel2;

namespace {

typedef std::vector<unsigned char> Bytes;

// Builds packed three-byte pixels with a horizontal ramp, a vertical ramp and one hard vertical
// edge, so swapped channels or axes change the result. Multiplying before dividing keeps the
// integer ramp alive: with 32 columns, x = 31 gives 31 * 255 / 32 = 247, whereas 31 / 32 first
// would give 0.
Bytes Frame(unsigned rows, unsigned cols) {
    Bytes frame(rows * cols * 3);
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned x = 0; x < cols; ++x) {
            unsigned char* p = &frame[(y * cols + x) * 3];
            p[0] = static_cast<unsigned char>(x * 255 / cols);
            p[1] = static_cast<unsigned char>(y * 255 / rows);
            p[2] = static_cast<unsigned char>(x > cols / 2 ? 200 : 40);
        }
    }
    return frame;
}

// The frame encoded through the encoder object the AVI writer uses.
Bytes Jpeg(Bytes& frame, unsigned rows, unsigned cols, unsigned quality = 90) {
    Image image(rows, cols, cols * 3, frame.data(), static_cast<unsigned>(frame.size()), Bgr,
                BayerNone);
    HVNJPEGEncoder encoder;
    EXPECT_EQ(encoder.Initialize(), 0);
    EXPECT_EQ(encoder.SetQuality(quality), 0);
    // The extra 4096 bytes leave room for headers and tables, which can outweigh the pixels of a
    // tiny frame: 16 x 16 is only 768 bytes raw.
    Bytes out(frame.size() + 4096);
    // Carries the buffer's capacity into Encode and the stream's length out of it, which is why
    // the vector is cut to it afterwards.
    unsigned length = static_cast<unsigned>(out.size());
    EXPECT_EQ(encoder.Encode(&image, out.data(), &length), kJpegOk);
    out.resize(length);
    return out;
}

// A compressed camera frame: its data size is the stream's length.
Image Compressed(Bytes& stream, unsigned rows, unsigned cols) {
    return Image(rows, cols, cols * 2, stream.data(), static_cast<unsigned>(stream.size()),
                 JpegCompressed, BayerNone);
}

// Copies whole rows including any padding, so callers that index the result by pixel number depend
// on the stride being exactly the pixel bytes of a row.
Bytes Pixels(const Image& image) {
    const unsigned char* data = image.GetData();
    return Bytes(data, data + image.GetRows() * image.GetStride());
}

}  // namespace

TEST(JpegAdapters, EncoderQualityAndBuffers) {
    HVNJPEGEncoder encoder;
    EXPECT_EQ(encoder.Initialize(), 0);
    EXPECT_EQ(encoder.GetQuality(), 75u);
    EXPECT_EQ(encoder.SetQuality(100), 0);
    // A refused quality must not disturb the one already set, hence the 100 read back next.
    EXPECT_EQ(encoder.SetQuality(101), kJpegQualityRefused);
    EXPECT_EQ(encoder.GetQuality(), 100u);

    const unsigned rows = 24, cols = 32;
    Bytes frame = Frame(rows, cols);
    const Bytes jpeg = Jpeg(frame, rows, cols, 75);
    Image image(rows, cols, cols * 3, frame.data(), static_cast<unsigned>(frame.size()), Bgr,
                BayerNone);
    // The encoder still holds quality 100 here. The byte comparison with the quality 75 stream
    // further down holds only if initializing again restores the default.
    ASSERT_EQ(encoder.Initialize(), 0);
    // One byte less than the known stream length is the tightest buffer that must fail, and the
    // length passed in has to survive the failure.
    Bytes small(jpeg.size() - 1);
    unsigned length = static_cast<unsigned>(small.size());
    EXPECT_EQ(encoder.Encode(&image, small.data(), &length), kJpegFailed);
    EXPECT_EQ(length, small.size());

    // A padded image gives the stream of the packed one: its stride is honoured.
    const unsigned stride = cols * 3 + 4;
    // Rows are 96 pixel bytes plus 4 of 0xEE. An encoder that took the rows as packed would pull
    // that filler into the picture and the streams would differ.
    Bytes padded(rows * stride, 0xEE);
    for (unsigned y = 0; y < rows; ++y) {
        std::memcpy(&padded[y * stride], &frame[y * cols * 3], cols * 3);
    }
    Image paddedImage(rows, cols, stride, padded.data(), static_cast<unsigned>(padded.size()), Bgr,
                      BayerNone);
    Bytes out(jpeg.size() + 100);
    length = static_cast<unsigned>(out.size());
    ASSERT_EQ(encoder.Encode(&paddedImage, out.data(), &length), kJpegOk);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), jpeg);

    Image mono16(rows, cols, Mono16, BayerNone);
    // The previous call replaced the capacity with a stream length, so it is set again.
    length = static_cast<unsigned>(out.size());
    EXPECT_EQ(encoder.Encode(&mono16, out.data(), &length), kJpegFailed);
    EXPECT_EQ(encoder.Encode(nullptr, out.data(), &length), kJpegFailed);
}

TEST(JpegAdapters, DecoderRefusesMono16WithoutWriting) {
    const unsigned rows = 16, cols = 16;
    Bytes frame = Frame(rows, cols);
    Bytes jpeg = Jpeg(frame, rows, cols);
    Image source = Compressed(jpeg, rows, cols);
    // The fill pattern makes a stray write visible: all 512 bytes must still be 0x5A after the
    // refusal.
    Bytes target(rows * cols * 2, 0x5A);
    Image destination(rows, cols, cols * 2, target.data(), static_cast<unsigned>(target.size()),
                      Mono16, BayerNone);
    HVNJPEGDecoder decoder;
    EXPECT_EQ(decoder.Initialize(1), 0);
    EXPECT_EQ(decoder.Decode(&source, &destination), kJpegFailed);
    EXPECT_EQ(target, Bytes(target.size(), 0x5A));
}

TEST(JpegConverter, DecodesIntoEveryColourOutput) {
    // Width 33: the destination's packed stride of 99 bytes is what is written.
    const unsigned rows = 20, cols = 33;
    Bytes frame = Frame(rows, cols);
    Bytes jpeg = Jpeg(frame, rows, cols);
    Image source = Compressed(jpeg, rows, cols);

    // The image wraps this buffer, and the checks read the buffer itself, so the conversion must
    // write in place rather than into new storage.
    Bytes exact(rows * 99);
    Image bgr(rows, cols, 99, exact.data(), static_cast<unsigned>(exact.size()), Bgr, BayerNone);
    ASSERT_EQ(source.Convert(Bgr, &bgr).GetType(), ErrorOk);
    EXPECT_EQ(bgr.GetStride(), 99u);
    double error = 0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        error += std::abs(int(exact[i]) - int(frame[i]));
    }
    EXPECT_LT(error / frame.size(), 3.0) << "mean absolute error of the round trip";

    Image rgb, bgru, rgbu, mono;
    ASSERT_EQ(source.Convert(Rgb8, &rgb).GetType(), ErrorOk);
    ASSERT_EQ(source.Convert(Bgru, &bgru).GetType(), ErrorOk);
    ASSERT_EQ(source.Convert(Rgbu, &rgbu).GetType(), ErrorOk);
    ASSERT_EQ(source.Convert(Mono8, &mono).GetType(), ErrorOk);
    const Bytes r = Pixels(rgb), bu = Pixels(bgru), ru = Pixels(rgbu);
    // All outputs come from the same stream, so they must agree exactly with the blue-first
    // pixels: red and blue trade places for Rgb8, and the four-byte formats add a 255.
    for (unsigned i = 0; i < rows * cols; ++i) {
        EXPECT_EQ(r[i * 3], exact[i * 3 + 2]);
        EXPECT_EQ(r[i * 3 + 2], exact[i * 3]);
        EXPECT_EQ(0, std::memcmp(&bu[i * 4], &exact[i * 3], 3));
        EXPECT_EQ(0, std::memcmp(&ru[i * 4], &r[i * 3], 3));
        EXPECT_EQ(bu[i * 4 + 3], 255);
        EXPECT_EQ(ru[i * 4 + 3], 255);
    }
}

TEST(JpegConverter, StreamsThatDoNotFitAreErrors) {
    const unsigned rows = 24, cols = 32;
    Bytes frame = Frame(rows, cols);
    Bytes jpeg = Jpeg(frame, rows, cols);
    Bytes truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    struct Case {
        const char* what;
        Bytes* stream;
        unsigned rows, cols;
    } cases[] = {{"stream larger than the image", &jpeg, rows / 2, cols / 2},
                 {"stream smaller than the image", &jpeg, rows, cols + 8},
                 {"truncated stream", &truncated, rows, cols}};
    for (const Case& c : cases) {
        Image source = Compressed(*c.stream, c.rows, c.cols);
        Image out;
        const Error error = source.Convert(Bgr, &out);
        EXPECT_EQ(error.GetType(), ErrorImageLibraryFailure) << c.what;
        // The status is -2 printed as an unsigned 32-bit value.
        EXPECT_STREQ(error.GetDescription(),
                     "Failed on JPEG decompression call. Status: 0xfffffffe.")
            << c.what;
    }
}

TEST(JpegConverter, ConcurrentConversionsShareTheDecoder) {
    const unsigned rows = 64, cols = 96;
    Bytes frame = Frame(rows, cols);
    Bytes jpeg = Jpeg(frame, rows, cols);
    Image source = Compressed(jpeg, rows, cols);
    Image reference;
    ASSERT_EQ(source.Convert(Bgr, &reference).GetType(), ErrorOk);
    const Bytes expected = Pixels(reference);

    const PixelFormat outputs[] = {Bgr, Bgru, Rgb8, Rgbu};
    std::vector<std::thread> threads;
    // One counter per thread, so no lock is needed; the totals are read only after the joins.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The loop variable is captured by value because it changes while threads run; the rest is
        // shared by reference and outlives them.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                Image out;
                // Staggers the formats so that threads mix them: thread 3 begins with Rgbu, then
                // Bgr. Over 20 rounds each thread runs every format five times, and only the Bgr
                // results are compared by content.
                const PixelFormat format = outputs[(t + round) % 4];
                if (source.Convert(format, &out) != ErrorOk) {
                    ++mismatches[t];
                    continue;
                }
                if (format == Bgr && Pixels(out) != expected) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

// A camera's declared size is checked against the stream before the destination is sized: a
// 16 x 16 stream declared as 30000 x 30000 is refused without gigabytes being allocated, and
// the destination is left as it was.
TEST(JpegConverter, DeclaredSizeMustMatchTheStreamBeforeAnythingIsAllocated) {
    Bytes frame = Frame(16, 16);
    Bytes stream = Jpeg(frame, 16, 16);
    Bytes garbage(64, 0x5A);
    const struct {
        Bytes* data;
        unsigned rows, cols;
    } cases[] = {{&stream, 30000, 30000}, {&stream, 16, 17}, {&stream, 15, 16}, {&garbage, 16, 16}};
    for (const auto& c : cases) {
        Image source = Compressed(*c.data, c.rows, c.cols);
        Image destination(2, 2, Bgr, BayerNone);
        EXPECT_EQ(source.Convert(Bgr, &destination).GetType(), ErrorImageLibraryFailure);
        EXPECT_EQ(destination.GetRows(), 2u);
        // Still 2 x 2 pixels of 3 bytes.
        EXPECT_EQ(destination.GetDataSize(), 12u);
    }
    // The refusals above must not spoil a later conversion whose size does match.
    Image good = Compressed(stream, 16, 16);
    Image decoded;
    EXPECT_EQ(good.Convert(Bgr, &decoded).GetType(), ErrorOk);

    if (!testsupport::AddressSpaceLimitWorks()) {
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    }
    // The declared size would need 30000 * 30000 * 3 bytes, about 2.7 GB, which cannot fit in this
    // headroom.
    const int status = testsupport::RunWithAddressSpaceHeadroom(testsupport::kOneGigabyte, [&] {
        Image source = Compressed(stream, 30000, 30000);
        Image destination;
        return source.Convert(Bgr, &destination).GetType() == ErrorImageLibraryFailure &&
               destination.GetDataSize() == 0;
    });
    EXPECT_EQ(status, 0);
}
