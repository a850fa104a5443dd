/*
 * Runs Image::Convert end to end and compares the resulting bytes with hand-worked values, a
 * scalar formula or a second conversion of the same pixels. Small helpers build a one-row source
 * and flatten an image into bytes, so most fixed-value cases reduce to comparing two vectors.
 * Other tests vary what surrounds the pixels: row padding, odd addresses, caller-supplied buffers,
 * odd 12-bit pixel counts and concurrent callers. Where a colour method is set, it is set before
 * Convert, since the conversion depends on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include <vantrel2/Image.h>

using namespace Vantrel2;

namespace {

typedef std::vector<unsigned char> Bytes;

// 16-bit samples as the native little-endian bytes of an image row.
Bytes Le16(std::initializer_list<unsigned int> samples) {
    Bytes bytes;
    for (unsigned int s : samples) {
        // The low byte goes first, so 0xBEEF becomes EF BE. Samples must fit in 16 bits, because
        // the high part is narrowed to one byte.
        bytes.push_back(static_cast<unsigned char>(s & 0xFF));
        bytes.push_back(static_cast<unsigned char>(s >> 8));
    }
    return bytes;
}

// One-row source image holding exactly `bytes`.
Image OneRow(PixelFormat format, unsigned int cols, const Bytes& bytes) {
    Image image(1, cols, format, BayerNone);
    // EXPECT is needed here because the ASSERT macros return without a value and so do not compile
    // in a function that returns an Image.
    EXPECT_EQ(image.GetDataSize(), bytes.size());
    std::memcpy(image.GetData(), bytes.data(), bytes.size());
    return image;
}

// Takes rows x stride bytes, padding included. Comparing the result with a list that holds only
// pixel bytes therefore also checks that the destination rows are tightly packed.
Bytes Pixels(const Image& image) {
    const unsigned char* data = image.GetData();
    return Bytes(data, data + image.GetRows() * image.GetStride());
}

}  // namespace

TEST(ConverterValues, OneRowCases) {
    struct Case {
        const char* name;
        PixelFormat source;
        unsigned int cols;
        Bytes input;
        PixelFormat output;
        Bytes expected;
    };
    // The same 16-bit sample can reduce differently by route: 128 becomes 1 in the colour formats,
    // which follow the scaling rule, but 0 from Mono16, which rounds v / 257 to nearest. The
    // fourth byte also has two rules: Bgru16 to Bgru scales it like a colour, while Bgru to Rgbu
    // replaces the source's 7 with 255.
    const Case cases[] = {
        // 16-to-8-bit scaling: v x 255 / 65535, except 257k + 128 which gives k + 1.
        {"Bgr16 to Bgr", Bgr16, 2, Le16({0, 127, 128, 385, 65535, 0}), Bgr, {0, 0, 1, 2, 255, 0}},
        {"Rgb16 to Rgb8", Rgb16, 2, Le16({0, 127, 128, 385, 65535, 0}), Rgb8, {0, 0, 1, 2, 255, 0}},
        {"Bgru16 to Bgru scales the fourth",
         Bgru16,
         1,
         Le16({0, 385, 65535, 128}),
         Bgru,
         {0, 2, 255, 1}},
        {"Bgru16 to Bgr drops the fourth", Bgru16, 1, Le16({0, 385, 65535, 128}), Bgr, {0, 2, 255}},
        {"Bgru16 to Bgr16", Bgru16, 1, Le16({1, 2, 0xBEEF, 4}), Bgr16, Le16({1, 2, 0xBEEF})},
        // Grey 16-bit reduction rounds to nearest.
        {"Mono16 to Bgr",
         Mono16,
         3,
         Le16({128, 129, 65535}),
         Bgr,
         {0, 0, 0, 1, 1, 1, 255, 255, 255}},
        {"Mono16 to Bgru", Mono16, 2, Le16({128, 129}), Bgru, {0, 0, 0, 255, 1, 1, 1, 255}},
        {"Mono16 to Mono8", Mono16, 2, Le16({128, 129}), Mono8, {0, 1}},
        // 12-bit pairs: AB 21 CD hold 0xAB1 and 0xCD2.
        {"Mono12 to Mono16", Mono12, 2, {0xAB, 0x21, 0xCD}, Mono16, Le16({0xAB10, 0xCD20})},
        {"Raw12 to Raw16", Raw12, 2, {0xAB, 0x21, 0xCD}, Raw16, Le16({0xAB10, 0xCD20})},
        {"Raw12 to Raw8", Raw12, 2, {0xAB, 0x21, 0xCD}, Raw8, {0xAB, 0xCD}},
        {"Mono12 to Bgr", Mono12, 2, {0xAB, 0x21, 0xCD}, Bgr, {0xAB, 0xAB, 0xAB, 0xCD, 0xCD, 0xCD}},
        {"Mono12 to Bgru",
         Mono12,
         2,
         {0xAB, 0x21, 0xCD},
         Bgru,
         {0xAB, 0xAB, 0xAB, 255, 0xCD, 0xCD, 0xCD, 255}},
        {"Mono12 to Rgbu",
         Mono12,
         2,
         {0xAB, 0x21, 0xCD},
         Rgbu,
         {0xAB, 0xAB, 0xAB, 255, 0xCD, 0xCD, 0xCD, 255}},
        // Channel order and the fourth byte.
        {"Rgb8 to Bgr", Rgb8, 1, {1, 2, 3}, Bgr, {3, 2, 1}},
        {"Bgr to Rgb8", Bgr, 1, {1, 2, 3}, Rgb8, {3, 2, 1}},
        {"Rgb8 to Bgru", Rgb8, 1, {1, 2, 3}, Bgru, {3, 2, 1, 255}},
        {"Rgb8 to Rgbu", Rgb8, 1, {1, 2, 3}, Rgbu, {1, 2, 3, 255}},
        {"Bgr to Bgru", Bgr, 1, {1, 2, 3}, Bgru, {1, 2, 3, 255}},
        {"Bgr to Rgbu", Bgr, 1, {1, 2, 3}, Rgbu, {3, 2, 1, 255}},
        {"Bgru to Rgbu", Bgru, 1, {1, 2, 3, 7}, Rgbu, {3, 2, 1, 255}},
        {"Bgru to Bgr", Bgru, 1, {1, 2, 3, 7}, Bgr, {1, 2, 3}},
        {"Bgru to Rgb8", Bgru, 1, {1, 2, 3, 7}, Rgb8, {3, 2, 1}},
        {"Rgbu to Rgb8", Rgbu, 1, {1, 2, 3, 7}, Rgb8, {1, 2, 3}},
        {"Mono8 to Bgr", Mono8, 1, {5}, Bgr, {5, 5, 5}},
        {"Mono8 to Rgbu", Mono8, 1, {5}, Rgbu, {5, 5, 5, 255}},
        // Grey in Q14: blue, green, red, white, mid grey.
        {"Bgr to Mono8",
         Bgr,
         5,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 128, 128, 128},
         Mono8,
         {29, 150, 76, 255, 128}},
    };
    for (const Case& c : cases) {
        Image source = OneRow(c.source, c.cols, c.input);
        // The destination starts empty, so Convert has to give it size, format and storage. A
        // failed conversion ends the test through ASSERT, since there would be no pixels worth
        // comparing, while a value mismatch lets the later cases run.
        Image destination;
        const Error result = source.Convert(c.output, &destination);
        ASSERT_EQ(result.GetType(), ErrorOk) << c.name << ": " << result.GetDescription();
        EXPECT_EQ(Pixels(destination), c.expected) << c.name;
    }
}

TEST(ConverterValues, PaddedSourceRowsAreSteppedByTheirStride) {
    // Two rows of two Rgb8 pixels, each row followed by two padding bytes.
    const Bytes padded = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    Bytes data = padded;
    // The stride of 8 is 6 pixel bytes plus 2 of padding. If rows were stepped by 6, the second
    // would start at the 0xEE bytes and these would appear in the output.
    Image source(2, 2, 8, data.data(), static_cast<unsigned int>(data.size()), Rgb8, BayerNone);
    Image destination;
    ASSERT_EQ(source.Convert(Bgr, &destination).GetType(), ErrorOk);
    // Twelve bytes are expected for two rows of six, so the source's padding is not carried over
    // into the destination.
    EXPECT_EQ(Pixels(destination), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

TEST(ConverterValues, TwelveBitUnpackingOfOddPixelCountsStaysInBounds) {
    // 3 x 3 pixels as one continuous packed stream of 14 bytes in a buffer of rows x stride = 15;
    // the ninth pixel has no partner and is taken from its own two bytes.
    std::vector<unsigned int> values = {0x123, 0x456, 0x789, 0xABC, 0xDEF,
                                        0x010, 0x234, 0x567, 0x89A};
    Bytes packed;
    // Packs two samples into three bytes: 0x123 and 0x456 become 12 63 45, with the low nibbles
    // sharing the middle byte. The condition i + 1 < size stops before the ninth value, which is
    // written separately as 89 0A.
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        packed.push_back(static_cast<unsigned char>(values[i] >> 4));
        packed.push_back(
            static_cast<unsigned char>((values[i] & 0xF) | ((values[i + 1] & 0xF) << 4)));
        packed.push_back(static_cast<unsigned char>(values[i + 1] >> 4));
    }
    packed.push_back(static_cast<unsigned char>(values[8] >> 4));
    packed.push_back(static_cast<unsigned char>(values[8] & 0xF));
    packed.push_back(0);  // the last row's unused byte
    ASSERT_EQ(packed.size(), 15u);
    // Exactly sized heap buffers, so the address sanitizer sees any byte past either end.
    Bytes* source = new Bytes(packed);
    // A stride of 5 is the rounded-up size of three 12-bit pixels, so the rows count as one
    // continuous stream. The third pixel of the first row then shares its middle byte with the
    // first pixel of the second row.
    Image mono12(3, 3, 5, source->data(), 15, Mono12, BayerNone);
    // Nine 16-bit samples fill exactly 18 bytes. The image is built over this buffer and the test
    // reads the result straight from it, so the conversion must write here and not into storage of
    // its own.
    Bytes* out16 = new Bytes(18);
    Image mono16(3, 3, 6, out16->data(), 18, Mono16, BayerNone);
    ASSERT_EQ(mono12.Convert(Mono16, &mono16).GetType(), ErrorOk);
    for (size_t i = 0; i < values.size(); ++i) {
        const unsigned int sample = (*out16)[2 * i] | ((*out16)[2 * i + 1] << 8);
        // A 12-bit sample ends up in the top bits of the word with four zero bits below: 0x123 is
        // expected as 0x1230.
        EXPECT_EQ(sample, values[i] << 4) << i;
    }
    Bytes* out32 = new Bytes(36);
    Image bgru(3, 3, 12, out32->data(), 36, Bgru, BayerNone);
    ASSERT_EQ(mono12.Convert(Bgru, &bgru).GetType(), ErrorOk);
    // The ninth pixel starts at byte 8 x 4 = 32. Its grey is the top eight bits without rounding,
    // so 0x89A gives 0x89 and not 0x8A, and byte 35 is its filled fourth byte.
    EXPECT_EQ((*out32)[32], values[8] >> 4);
    EXPECT_EQ((*out32)[35], 255);

    // One pixel alone, in two bytes.
    Bytes* single = new Bytes{0x9C, 0x05};
    Image one(1, 1, 2, single->data(), 2, Raw12, BayerNone);
    Image raw16;
    ASSERT_EQ(one.Convert(Raw16, &raw16).GetType(), ErrorOk);
    EXPECT_EQ(raw16.GetData()[0], 0x50);
    EXPECT_EQ(raw16.GetData()[1], 0x9C);
    // The buffers belong to the test and not to the images built over them, so they are released
    // here, after the last conversion and read.
    delete single;
    delete out32;
    delete out16;
    delete source;
}

TEST(ConverterValues, TwelveBitRowsWithPaddingAreUnpackedRowByRow) {
    // Two rows of 3 pixels, stride 8: each row holds one pair and one lone pixel.
    Bytes data = {0xAB, 0x21, 0xCD, 0x12, 0x03, 0xEE, 0xEE, 0xEE,
                  0x44, 0x65, 0x77, 0x88, 0x09, 0xEE, 0xEE, 0xEE};
    // Three pixels need 5 bytes and the stride is 8, so the pairing starts afresh in each row. In
    // the first row 12 03 is a lone pixel, 0x123, giving 0x1230; treating the data as one stream
    // would pair it with padding. The second row's 44 65 77 gives 0x445 and 0x776.
    Image source(2, 3, 8, data.data(), 16, Mono12, BayerNone);
    Image destination;
    ASSERT_EQ(source.Convert(Mono16, &destination).GetType(), ErrorOk);
    EXPECT_EQ(Pixels(destination), Le16({0xAB10, 0xCD20, 0x1230, 0x4450, 0x7760, 0x8890}));
}

TEST(ConverterValues, AnEmptySixtyFourBitImageStartsNoNestedConversion) {
    // The 64-bit path converts through a Bgru temporary; an image of no rows is refused before
    // that, so the answer is the entry's own and carries no inner failure.
    Bytes data(32);
    Image source(0, 4, 32, data.data(), 32, Bgru16, BayerNone);
    Image destination;
    const Error result = source.Convert(Bgr, &destination);
    EXPECT_EQ(result.GetType(), ErrorInvalidParameter);
    // The text is compared exactly, so rewording this message in the library also means changing
    // it here.
    EXPECT_STREQ(result.GetDescription(), "The image holds no pixels.");
    // ErrorUninitialized is the type expected of the cause when no inner error is attached. A
    // nested conversion that failed would leave its own type here.
    EXPECT_EQ(result.GetCause().GetType(), ErrorUninitialized);
}

// Each thread has its own source, reference and destinations, so what the threads have in common
// lies inside the library. Six different format pairs run at once, which makes a mix-up between
// conversions show as changed bytes or an error.
TEST(ConverterValues, ConversionsOfDifferentPairsRunOnManyThreads) {
    struct Job {
        PixelFormat source;
        PixelFormat output;
    };
    const Job jobs[] = {{Mono8, Bgru}, {Bgr, Rgb8},   {Mono12, Bgru},
                        {Bgr16, Bgr},  {Rgb8, Mono8}, {Bgru16, Bgr}};
    std::vector<std::thread> threads;
    for (const Job& job : jobs) {
        // The job is captured by value, so the thread does not depend on the loop's reference. A
        // failed ASSERT returns only from this lambda, and the other threads carry on.
        threads.emplace_back([job] {
            Image source(48, 64, job.source, BayerNone);
            for (unsigned int i = 0; i < source.GetDataSize(); ++i) {
                source.GetData()[i] = static_cast<unsigned char>(i);
            }
            // The reference comes from the same conversion, possibly while other threads are
            // already running. The rounds therefore test that results repeat, and the correct
            // values are left to the other tests.
            Image reference;
            ASSERT_EQ(source.Convert(job.output, &reference).GetType(), ErrorOk);
            for (int round = 0; round < 20; ++round) {
                Image destination;
                ASSERT_EQ(source.Convert(job.output, &destination).GetType(), ErrorOk);
                ASSERT_EQ(std::memcmp(destination.GetData(), reference.GetData(),
                                      reference.GetDataSize()),
                          0);
            }
        });
    }
    // Every thread has to be joined before the vector goes away, because destroying a joinable
    // std::thread terminates the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
}

TEST(ConverterValues, FourByteResultsWhileTheColourPathOwnsTheAlphaJob) {
    // The 32-bit colour-processing paths fill the fourth bytes on the alpha worker while they
    // run the grey or three-byte routes into the same destination.
    Image raw8(4, 6, Raw8, BayerNone);
    Image raw16(4, 6, Raw16, BayerNone);
    for (unsigned int i = 0; i < 24; ++i) {
        raw8.GetData()[i] = static_cast<unsigned char>(i * 11);
        // The factors keep the samples in range: 23 x 11 = 253 fits a byte and 23 x 2731 = 62813
        // fits 16 bits, so nothing wraps.
        const unsigned int sample = i * 2731;
        raw16.GetData()[2 * i] = static_cast<unsigned char>(sample & 0xFF);
        raw16.GetData()[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
    }
    Image grey8, grey16;
    ASSERT_EQ(raw8.Convert(Bgru, &grey8).GetType(), ErrorOk);
    ASSERT_EQ(raw16.Convert(Bgru, &grey16).GetType(), ErrorOk);
    for (unsigned int i = 0; i < 24; ++i) {
        const unsigned char v8 = static_cast<unsigned char>(i * 11);
        // Rounds sample / 257 to nearest, as the grey reduction does: i = 1 gives 2731 and (5462 +
        // 257) / 514 = 11. The pixel must hold this value three times, followed by 255.
        const unsigned char v16 = static_cast<unsigned char>((2 * (i * 2731) + 257) / 514);
        // Indexing by 4 x i across all 24 pixels relies on the destination rows following one
        // another without padding.
        EXPECT_EQ(Bytes(grey8.GetData() + 4 * i, grey8.GetData() + 4 * i + 4),
                  (Bytes{v8, v8, v8, 255}));
        EXPECT_EQ(Bytes(grey16.GetData() + 4 * i, grey16.GetData() + 4 * i + 4),
                  (Bytes{v16, v16, v16, 255}));
    }

    // The filter-array method widens its three-byte result into the destination.
    Image mosaic(4, 6, Raw8, BayerRggb);
    std::memcpy(mosaic.GetData(), raw8.GetData(), 24);
    // The method must be chosen before both conversions below, since they are compared with each
    // other.
    mosaic.SetColorProcessing(ColorProcessingIpp);
    Image bgr, bgru;
    ASSERT_EQ(mosaic.Convert(Bgr, &bgr).GetType(), ErrorOk);
    ASSERT_EQ(mosaic.Convert(Bgru, &bgru).GetType(), ErrorOk);
    for (unsigned int i = 0; i < 24; ++i) {
        // The Bgr result serves as the reference, so the check does not depend on the colours the
        // method computes. It asks only that both outputs agree and that the fourth byte is 255.
        EXPECT_EQ(Bytes(bgru.GetData() + 4 * i, bgru.GetData() + 4 * i + 3),
                  Bytes(bgr.GetData() + 3 * i, bgr.GetData() + 3 * i + 3));
        EXPECT_EQ(bgru.GetData()[4 * i + 3], 255);
    }
}

// 16-bit samples need no particular address: a source whose rows start at odd addresses (an odd
// stride, or a buffer one byte in) converts to exactly what the same pixels give when aligned.
TEST(ConverterValues, SixteenBitSourcesAtOddAddressesConvertAlike) {
    struct Case {
        PixelFormat source;
        BayerTileFormat tile;
        ColorProcessingAlgorithm method;
        PixelFormat output;
    };
    const Case cases[] = {
        {Mono16, BayerNone, ColorProcessingDefault, Bgr},
        {Mono16, BayerNone, ColorProcessingDefault, Mono8},
        {Mono16, BayerNone, ColorProcessingDefault, Bgru},
        {Raw16, BayerGbrg, ColorProcessingIpp, Bgr},
        {Raw16, BayerGbrg, ColorProcessingIpp, Bgr16},
        {Raw16, BayerRggb, ColorProcessingBlockReplicate, Bgr16},
        {Raw16, BayerBggr, ColorProcessingDemosaic5, Rgb8},
        {Raw16, BayerNone, ColorProcessingDefault, Mono8},
        {Bgr16, BayerNone, ColorProcessingDefault, Bgr},
        {Rgb16, BayerNone, ColorProcessingDefault, Rgb8},
        {Mono16, BayerNone, ColorProcessingDefault, Rgbu},
        {Bgru16, BayerNone, ColorProcessingDefault, Bgr16},
        {Bgru16, BayerNone, ColorProcessingDefault, Bgru},
        {Bgru16, BayerNone, ColorProcessingDefault, Bgr},
    };
    const unsigned rows = 8, cols = 12;
    for (const Case& c : cases) {
        // Dividing by 8 first is exact only for formats with whole bytes per pixel, such as 2 for
        // Mono16, giving 24 bytes a row. A 12-bit format added to the table would get too short a
        // row.
        const unsigned rowBytes = Image::DetermineBitsPerPixel(c.source) / 8 * cols;
        Bytes aligned(rows * rowBytes);
        for (size_t i = 0; i < aligned.size(); ++i) {
            // Multiplying by 73 alone would repeat every 256 bytes; mixing in i >> 3 breaks that,
            // so a row taken from the wrong place is likely to show.
            aligned[i] = static_cast<unsigned char>((i * 73 + 11) ^ (i >> 3));
        }
        Image reference(rows, cols, rowBytes, aligned.data(), rows * rowBytes, c.source, c.tile);
        reference.SetColorProcessing(c.method);
        Image expected;
        ASSERT_EQ(reference.Convert(c.output, &expected).GetType(), ErrorOk)
            << std::hex << c.source;
        // One padding byte after each row, one byte into the buffer, or both.
        const struct { unsigned offset, padding; } layouts[] = {{0, 1}, {1, 0}, {1, 1}};
        for (const auto& layout : layouts) {
            const unsigned offset = layout.offset;
            const unsigned stride = rowBytes + layout.padding;
            // The 0xA5 filler occupies the lead-in, the row padding and one spare byte at the end.
            // If a conversion took any of it for pixels, the output would differ from the aligned
            // result.
            Bytes odd(offset + rows * stride + 1, 0xA5);
            for (unsigned y = 0; y < rows; ++y) {
                std::memcpy(&odd[offset + y * stride], &aligned[y * rowBytes], rowBytes);
            }
            Image source(rows, cols, stride, odd.data() + offset, rows * stride, c.source, c.tile);
            // The copy needs the same method as the reference, or the two results could differ for
            // reasons unrelated to the address.
            source.SetColorProcessing(c.method);
            Image converted;
            ASSERT_EQ(source.Convert(c.output, &converted).GetType(), ErrorOk)
                << std::hex << c.source << " to " << c.output << " at +" << offset << " stride "
                << stride;
            EXPECT_EQ(Pixels(converted), Pixels(expected))
                << std::hex << c.source << " to " << c.output << " at +" << offset << " stride "
                << stride;
        }
        // And into a caller's buffer that starts one byte in.
        const unsigned size = static_cast<unsigned>(expected.GetRows() * expected.GetStride());
        Bytes into(size + 1, 0x5A);
        // Rows, columns, stride and size are taken from the earlier result, so the supplied buffer
        // already fits the output exactly.
        Image oddDestination(expected.GetRows(), expected.GetCols(), expected.GetStride(),
                             into.data() + 1, size, c.output, BayerNone);
        ASSERT_EQ(reference.Convert(c.output, &oddDestination).GetType(), ErrorOk)
            << std::hex << c.source << " to " << c.output;
        // The pointer must be unchanged: the conversion has to fill the caller's odd-addressed
        // buffer instead of moving the image to new storage.
        EXPECT_EQ(oddDestination.GetData(), into.data() + 1);
        EXPECT_EQ(Pixels(oddDestination), Pixels(expected))
            << std::hex << c.source << " into " << c.output << " at +1";
    }
}

TEST(ConverterValues, TwelveBitToSixteenBitMatchesThePairDefinitionAcrossGeometries) {
    struct Geometry {
        unsigned int rows, cols, sourcePadding;
    };
    // Streams long enough for the shuffled blocks: continuous (pairs running across row ends)
    // and padded rows (each row its own run), odd and even widths.
    const Geometry geometries[] = {{3, 37, 0}, {4, 101, 0}, {3, 37, 3},
                                   {5, 64, 1}, {2, 333, 6}, {1, 999, 0}};
    for (const Geometry& g : geometries) {
        const bool continuous = g.sourcePadding == 0;
        // Half bytes round up: 37 columns take (111 + 1) / 2 = 56 bytes. With no padding, three
        // such rows hold 111 pixels in 167 of the 168 bytes, and the last byte goes unused.
        const unsigned int sourceStride = (g.cols * 3 + 1) / 2 + g.sourcePadding;
        Bytes packed(g.rows * sourceStride);
        for (size_t i = 0; i < packed.size(); ++i) {
            packed[i] = static_cast<unsigned char>(i * 151 + g.cols);
        }
        Image source(g.rows, g.cols, sourceStride, packed.data(),
                     static_cast<unsigned int>(packed.size()), Mono12, BayerNone);
        Image destination;
        ASSERT_EQ(source.Convert(Mono16, &destination).GetType(), ErrorOk);
        // The word address below steps rows by 2 x cols, which is right only if the destination
        // has no padding.
        ASSERT_EQ(destination.GetStride(), 2 * g.cols);
        for (unsigned int row = 0; row < g.rows; ++row) {
            for (unsigned int col = 0; col < g.cols; ++col) {
                // In the continuous 3 x 37 case, row 1 column 0 is pixel 37, the second half of
                // the pair at byte 54. With 3 bytes of padding it is pixel 0 of its own run, which
                // starts at byte 59.
                const size_t pixel = continuous ? row * g.cols + col : col;
                const unsigned char* pair =
                    packed.data() + (continuous ? 0 : row * sourceStride) + pixel / 2 * 3;
                const unsigned int sample = pixel % 2 == 0 ? (pair[0] << 4) | (pair[1] & 0x0F)
                                                           : (pair[2] << 4) | (pair[1] >> 4);
                const unsigned char* word = destination.GetData() + row * 2 * g.cols + 2 * col;
                ASSERT_EQ(word[0] | (word[1] << 8), sample << 4)
                    << g.rows << "x" << g.cols << " row " << row << " col " << col;
            }
        }
    }
}
