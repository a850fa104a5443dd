/*
 * Compares the converter's output with an independent model that works out each pixel from the raw
 * mosaic. Small tiles worked by hand fix the rounding, the channel order and the untouched fourth
 * sample. Expected then serves as the reference for a larger scene in all output formats and for
 * many odd sizes. It gives blue, green, red, so results in red-first order are swapped before they
 * are compared. Invalid and empty input is checked against an unchanged destination.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MosaicKit.h"
#include "demosaic/BayerToColor.h"

namespace {

// Samples are named by position, not by colour, because the same struct holds both channel orders.
// Unsigned int takes 8-bit and 16-bit samples alike.
struct Pixel {
    unsigned int s0, s1, s2;
    bool operator==(const Pixel& other) const {
        return s0 == other.s0 && s1 == other.s1 && s2 == other.s2;
    }
};

// Lets a failed comparison print the three samples instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.s0 << ", " << p.s1 << ", " << p.s2 << ")";
}

// Steps by the full pixel size but reads three samples, so a fourth is skipped. channels must be
// at least 3, and an incomplete pixel at the end is ignored.
template <typename Sample>
std::vector<Pixel> Pixels(const std::vector<Sample>& destination, unsigned int channels) {
    std::vector<Pixel> pixels;
    for (std::size_t i = 0; i + channels <= destination.size(); i += channels) {
        pixels.push_back({destination[i], destination[i + 1], destination[i + 2]});
    }
    return pixels;
}

// What block replication gives at (row, col), told from the colours of the mosaic: R and B of
// the pixel's own tile, green its own at a green site and the tile's mean elsewhere. A site
// beyond an odd edge is the same colour two back (one back, for an image one pixel across).
template <typename Sample>
Pixel Expected(const std::vector<Sample>& mosaic, unsigned int rows, unsigned int cols,
               BayerTileIndex tile, unsigned int row, unsigned int col, unsigned int shift) {
    // Called with at most one past the last index. For a size of 5, index 5 becomes 3, which has
    // the same parity and so the same colour; for a size of 1, index 1 becomes 0.
    auto inside = [](unsigned int n, unsigned int size) {
        return n < size ? n : (size >= 2 ? n - 2 : 0);
    };
    // Clearing the low bit gives the tile's upper left corner: pixel (3, 5) belongs to the tile at
    // (2, 4).
    const unsigned int top = row & ~1u, left = col & ~1u;
    unsigned int red = 0, blue = 0, greens = 0;
    for (unsigned int dy = 0; dy < 2; ++dy) {
        for (unsigned int dx = 0; dx < 2; ++dx) {
            const unsigned int value =
                mosaic[std::size_t(inside(top + dy, rows)) * cols + inside(left + dx, cols)];
            // The colour is asked for the position before it is moved inside, so a site beyond the
            // edge still counts as the colour the tile has there.
            switch (vt2test::MosaicChannel(tile, top + dy, left + dx)) {
                case 0:
                    red = value;
                    break;
                case 2:
                    blue = value;
                    break;
                default:
                    // A tile has two green sites. Even two 16-bit maxima, 0x1FFFE together, fit in
                    // the sum.
                    greens += value;
                    break;
            }
        }
    }
    const bool greenSite = vt2test::MosaicChannel(tile, row, col) == 1;
    // The greens are added at full depth and shifted once, by one bit for the mean plus the depth
    // change. With shift 8, 0x00FF + 0x0101 = 0x0200 gives 1, while averaging the high bytes 0 and
    // 1 would give 0.
    const unsigned int green =
        greenSite
            ? unsigned(mosaic[std::size_t(inside(row, rows)) * cols + inside(col, cols)]) >> shift
            : greens >> (1 + shift);
    return {blue >> shift, green, red >> shift};
}

}  // namespace

// One tile worked by hand: R 10, upper green 20, lower green 30, B 40.
TEST(BayerAlgorithm0, TwoByTwoExampleInBothChannelOrders) {
    const std::vector<std::uint8_t> mosaic = {10, 20, 30, 40};
    std::vector<std::uint8_t> bgr(12), rgb(12);
    ASSERT_EQ(BayerToColor(BayerSource8Bit, mosaic.data(), 2, 2, BayerOutputBgr8, bgr.data(),
                           BayerAlgorithm0, BayerTileRggb),
              BayerResultSuccess);
    ASSERT_EQ(BayerToColor(BayerSource8Bit, mosaic.data(), 2, 2, BayerOutputRgb8, rgb.data(),
                           BayerAlgorithm0, BayerTileRggb),
              BayerResultSuccess);
    // The red and blue sites take the mean green, (20 + 30) / 2 = 25; the two green sites keep
    // their own 20 and 30. In the RGB result below only the outer samples change places.
    EXPECT_EQ(Pixels(bgr, 3),
              (std::vector<Pixel>{{40, 25, 10}, {40, 20, 10}, {40, 30, 10}, {40, 25, 10}}));
    EXPECT_EQ(Pixels(rgb, 3),
              (std::vector<Pixel>{{10, 25, 40}, {10, 20, 40}, {10, 30, 40}, {10, 25, 40}}));
}

TEST(BayerAlgorithm0, MeanGreenTruncatesAndNeverOverflows) {
    {
        const std::vector<std::uint8_t> mosaic = {10, 21, 30, 40};
        std::vector<std::uint8_t> bgr(12);
        BayerToColor(BayerSource8Bit, mosaic.data(), 2, 2, BayerOutputBgr8, bgr.data(),
                     BayerAlgorithm0, BayerTileRggb);
        // 21 + 30 = 51, and half of that is cut to 25, not rounded to 26.
        EXPECT_EQ(bgr[1], 25);
        const std::vector<std::uint8_t> bright = {255, 255, 255, 255};
        BayerToColor(BayerSource8Bit, bright.data(), 2, 2, BayerOutputBgr8, bgr.data(),
                     BayerAlgorithm0, BayerTileRggb);
        // The sum 510 needs nine bits; added in eight, it would wrap and the mean would come out
        // as 127.
        EXPECT_EQ(bgr[1], 255);
    }
    {
        const std::vector<std::uint16_t> mosaic = {0x1234, 0xFFFF, 0xFFFF, 0x0001};
        std::vector<std::uint16_t> bgr(12);
        BayerToColor(BayerSource16Bit, mosaic.data(), 2, 2, BayerOutputBgr16, bgr.data(),
                     BayerAlgorithm0, BayerTileRggb);
        // The same limit at 16 bits: 0xFFFF twice is 0x1FFFE, whose half is 0xFFFF again.
        EXPECT_EQ(Pixels(bgr, 3)[0], (Pixel{0x0001, 0xFFFF, 0x1234}));
    }
}

TEST(BayerAlgorithm0, SixteenBitSamplesKeepTheirHighByteInEightBitPixels) {
    // R 0x1234, greens 0x00FF and 0x0101, B 0xABCD.
    const std::vector<std::uint16_t> mosaic = {0x1234, 0x00FF, 0x0101, 0xABCD};
    std::vector<std::uint8_t> bgr(12);
    ASSERT_EQ(BayerToColor(BayerSource16Bit, mosaic.data(), 2, 2, BayerOutputBgr8, bgr.data(),
                           BayerAlgorithm0, BayerTileRggb),
              BayerResultSuccess);
    // At the red and blue sites the green is (0x00FF + 0x0101) >> 9 = 1, from the full sums. The
    // green sites keep only their own high bytes, 0x00 and 0x01.
    EXPECT_EQ(Pixels(bgr, 3),
              (std::vector<Pixel>{
                  {0xAB, 1, 0x12}, {0xAB, 0x00, 0x12}, {0xAB, 0x01, 0x12}, {0xAB, 1, 0x12}}));
}

TEST(BayerAlgorithm0, FourthSampleIsLeftAsItWas) {
    const std::vector<std::uint16_t> mosaic16 = {100, 200, 300, 400};
    const std::vector<std::uint8_t> mosaic8 = {1, 2, 3, 4};
    struct Case {
        BayerSourceKind source;
        BayerOutputKind output;
    };
    for (const Case& c :
         {Case{BayerSource8Bit, BayerOutputBgru8}, Case{BayerSource8Bit, BayerOutputRgbu8},
          Case{BayerSource16Bit, BayerOutputBgru8}, Case{BayerSource16Bit, BayerOutputBgru16},
          Case{BayerSource16Bit, BayerOutputRgbu16}}) {
        const bool wide = c.output == BayerOutputBgru16 || c.output == BayerOutputRgbu16;
        // Four pixels of four samples take 16 bytes, or 32 with two-byte samples. The 0x77 fill
        // shows which bytes the converter wrote.
        std::vector<std::uint8_t> destination(wide ? 32 : 16, 0x77);
        // The cast gives both arms a common pointer type; the two vectors' element pointers have
        // none.
        const void* source = c.source == BayerSource8Bit ? static_cast<const void*>(mosaic8.data())
                                                         : mosaic16.data();
        ASSERT_EQ(BayerToColor(c.source, source, 2, 2, c.output, destination.data(),
                               BayerAlgorithm0, BayerTileGrbg),
                  BayerResultSuccess);
        const std::size_t pixelBytes = wide ? 8 : 4, sampleBytes = wide ? 2 : 1;
        for (std::size_t pixel = 0; pixel < 4; ++pixel) {
            // Starts behind the third sample: byte 3 alone for 8-bit output, bytes 6 and 7 for
            // 16-bit output.
            for (std::size_t byte = 3 * sampleBytes; byte < pixelBytes; ++byte) {
                EXPECT_EQ(destination[pixel * pixelBytes + byte], 0x77) << c.output;
            }
            // Guards against a conversion that wrote nothing, which would pass the check above.
            // None of the input values puts 0x77 in a pixel's first byte.
            EXPECT_NE(destination[pixel * pixelBytes], 0x77) << c.output;
        }
    }
}

TEST(BayerAlgorithm0, InvalidTileAndEmptyImagesWriteNothing) {
    const std::vector<std::uint8_t> mosaic(16, 50);
    std::vector<std::uint8_t> destination(48, 0x5A);
    const std::vector<std::uint8_t> before = destination;
    // Valid tiles run from 0 to 3, so 4 is the first invalid one; the image itself is usable,
    // leaving the tile as the only reason to fail.
    EXPECT_EQ(BayerToColor(BayerSource8Bit, mosaic.data(), 4, 4, BayerOutputBgr8,
                           destination.data(), BayerAlgorithm0, 4),
              BayerResultInvalidTile);
    // Rows below 1 as a signed count, and no columns, are empty images.
    for (unsigned int rows : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(BayerToColor(BayerSource8Bit, mosaic.data(), rows, 4, BayerOutputBgr8,
                               destination.data(), BayerAlgorithm0, BayerTileRggb),
                  BayerResultSuccess);
    }
    EXPECT_EQ(BayerToColor(BayerSource8Bit, mosaic.data(), 4, 0, BayerOutputBgr8,
                           destination.data(), BayerAlgorithm0, BayerTileRggb),
              BayerResultSuccess);
    // One comparison after all five calls is enough, since a write by any of them would show here.
    EXPECT_EQ(destination, before);
}

// Every member, every tile, both channel orders, on a scene with edges and texture, against
// the colours told from the mosaic pixel by pixel.
TEST(BayerAlgorithm0, EveryMemberMatchesTheTileColoursOfTheMosaic) {
    // 70 columns: two 32-column vector steps and a scalar rest.
    const unsigned int rows = 18, cols = 70;
    const vt2test::ColourImage scene = vt2test::MakeSyntheticScene(rows, cols, 16, 3);
    struct Case {
        BayerOutputKind output;
        unsigned int channels, shift;
        bool wide;
    };
    // The shift takes 16-bit samples down to the output depth: 8 for 8-bit formats, 0 for 16-bit
    // ones.
    const Case kCases[] = {{BayerOutputBgr8, 3, 8, false},  {BayerOutputRgb8, 3, 8, false},
                           {BayerOutputBgru8, 4, 8, false}, {BayerOutputRgbu8, 4, 8, false},
                           {BayerOutputBgr16, 3, 0, true},  {BayerOutputRgb16, 3, 0, true},
                           {BayerOutputBgru16, 4, 0, true}, {BayerOutputRgbu16, 4, 0, true}};
    for (BayerTileIndex tile = 0; tile < 4; ++tile) {
        const std::vector<std::uint16_t> mosaic16 = vt2test::MakeMosaic16(scene, tile);
        std::vector<std::uint8_t> mosaic8(mosaic16.size());
        for (std::size_t i = 0; i < mosaic16.size(); ++i) {
            // Holds the high bytes of the same mosaic, for the 8-bit pass further down.
            mosaic8[i] = std::uint8_t(mosaic16[i] >> 8);
        }
        for (const Case& c : kCases) {
            // Relies on the order of the enum: the blue-first outputs must come before
            // BayerOutputRgb8 and the red-first ones from there on.
            const bool redFirst = c.output >= BayerOutputRgb8;
            std::vector<std::uint16_t> wide(std::size_t(rows) * cols * c.channels);
            std::vector<std::uint8_t> narrow(std::size_t(rows) * cols * c.channels);
            void* destination = c.wide ? static_cast<void*>(wide.data()) : narrow.data();
            ASSERT_EQ(BayerToColor(BayerSource16Bit, mosaic16.data(), rows, cols, c.output,
                                   destination, BayerAlgorithm0, tile),
                      BayerResultSuccess);
            for (unsigned int row = 0; row < rows; ++row) {
                for (unsigned int col = 0; col < cols; ++col) {
                    const std::size_t at = (std::size_t(row) * cols + col) * c.channels;
                    Pixel got = c.wide ? Pixel{wide[at], wide[at + 1], wide[at + 2]}
                                       : Pixel{narrow[at], narrow[at + 1], narrow[at + 2]};
                    // Brings the pixel into the blue-first order that Expected returns.
                    if (redFirst) {
                        std::swap(got.s0, got.s2);
                    }
                    ASSERT_EQ(got, Expected(mosaic16, rows, cols, tile, row, col, c.shift))
                        << "tile " << tile << " output " << c.output << " at " << row << "," << col;
                }
            }
            if (!c.wide) {
                // The 8-bit source gives the same pixels as the high bytes of the 16-bit one.
                std::vector<std::uint8_t> from8(narrow.size());
                ASSERT_EQ(BayerToColor(BayerSource8Bit, mosaic8.data(), rows, cols, c.output,
                                       from8.data(), BayerAlgorithm0, tile),
                          BayerResultSuccess);
                for (unsigned int row = 0; row < rows; ++row) {
                    for (unsigned int col = 0; col < cols; ++col) {
                        const std::size_t at = (std::size_t(row) * cols + col) * c.channels;
                        Pixel got{from8[at], from8[at + 1], from8[at + 2]};
                        if (redFirst) {
                            std::swap(got.s0, got.s2);
                        }
                        // The reference is worked out from mosaic8 with shift 0. Its mean green is
                        // taken from already shortened samples, so it can be one lower than in the
                        // 16-bit pass.
                        ASSERT_EQ(got, Expected(mosaic8, rows, cols, tile, row, col, 0));
                    }
                }
            }
        }
    }
}

// Odd and tiny sizes are completed inside the two buffers (exactly sized, so the address
// sanitizer sees any step outside), including a 641-column frame.
TEST(BayerAlgorithm0, OddAndSmallSizesStayInsideTheBuffers) {
    struct Size {
        unsigned int rows, cols;
    };
    // All 49 sizes from 1x1 to 7x7 cover single rows and columns, where the only inner neighbour
    // is one back, and each mix of odd and even edges.
    std::vector<Size> sizes;
    for (unsigned int rows = 1; rows <= 7; ++rows) {
        for (unsigned int cols = 1; cols <= 7; ++cols) {
            sizes.push_back({rows, cols});
        }
    }
    // The large frames pair an odd width with an odd and an even height. 641 is 20 steps of 32
    // columns plus one, so a single column is left for the scalar rest.
    sizes.push_back({481, 641});
    sizes.push_back({480, 641});
    for (const Size& size : sizes) {
        const vt2test::ColourImage scene =
            vt2test::MakeSyntheticScene(size.rows, size.cols, 8, size.rows * 31 + size.cols);
        for (BayerTileIndex tile = 0; tile < 4; ++tile) {
            const std::vector<std::uint8_t> mosaic = vt2test::MakeMosaic8(scene, tile);
            // No spare room may be added here, or a write just past the last pixel would go
            // unnoticed.
            std::vector<std::uint8_t> bgr(std::size_t(size.rows) * size.cols * 3);
            ASSERT_EQ(BayerToColor(BayerSource8Bit, mosaic.data(), size.rows, size.cols,
                                   BayerOutputBgr8, bgr.data(), BayerAlgorithm0, tile),
                      BayerResultSuccess);
            const std::vector<Pixel> got = Pixels(bgr, 3);
            for (unsigned int row = 0; row < size.rows; ++row) {
                for (unsigned int col = 0; col < size.cols; ++col) {
                    ASSERT_EQ(got[std::size_t(row) * size.cols + col],
                              Expected(mosaic, size.rows, size.cols, tile, row, col, 0))
                        << size.rows << "x" << size.cols << " tile " << tile << " at " << row << ","
                        << col;
                }
            }
        }
    }
}
