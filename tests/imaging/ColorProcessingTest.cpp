#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <vantrel2/Image.h>
#include "MosaicKit.h"
#include "demosaic/BayerToColor.h"
#include "imaging/ImageConverter.h"

using namespace Vantrel2;

namespace {

const char kTileRefused[] = "The bayer tile pattern was not recognized.";
const char kMethodRefused[] = "The selected color processing method was not recognized.";

// The process-wide default method, put back when a test is done with it.
class DefaultMethod {
  public:
    explicit DefaultMethod(ColorProcessingAlgorithm method)
        : m_saved(Image::GetDefaultColorProcessing()) {
        Image::SetDefaultColorProcessing(method);
    }
    ~DefaultMethod() { Image::SetDefaultColorProcessing(m_saved); }

  private:
    ColorProcessingAlgorithm m_saved;
};

BayerTileIndex TileIndexOf(BayerTileFormat tile) {
    return static_cast<BayerTileIndex>(tile - BayerRggb);
}

// A mosaic image of a scene in the source format, rows padded by `padding` bytes. 16-bit
// scenes: Raw16 takes the samples, Raw12 their top 12 bits packed two in three bytes, Raw8
// their high byte.
Image MosaicImage(const vt2test::ColourImage& scene, PixelFormat format, BayerTileFormat tile,
                  unsigned int padding = 0) {
    const std::vector<std::uint16_t> mosaic =
        vt2test::MakeMosaic16(scene, tile == BayerNone ? BayerTileRggb : TileIndexOf(tile));
    const unsigned int rows = scene.rows, cols = scene.cols;
    const unsigned int rowBytes = format == Raw8    ? cols
                                  : format == Raw16 ? 2 * cols
                                                    : (3 * cols + 1) / 2;
    Image image;
    EXPECT_EQ(image.SetDimensions(rows, cols, rowBytes + padding, format, tile), ErrorOk);
    for (unsigned int row = 0; row < rows; ++row) {
        std::uint8_t* out = image.GetData() + std::size_t(row) * image.GetStride();
        const std::uint16_t* in = &mosaic[std::size_t(row) * cols];
        for (unsigned int col = 0; col < cols; ++col) {
            if (format == Raw8) {
                out[col] = std::uint8_t(in[col] >> 8);
            } else if (format == Raw16) {
                std::memcpy(out + 2 * col, &in[col], 2);
            } else if (col % 2 == 0) {
                const unsigned int p0 = in[col] >> 4;
                const unsigned int p1 = col + 1 < cols ? in[col + 1] >> 4 : 0;
                std::uint8_t* pair = out + col / 2 * 3;
                pair[0] = std::uint8_t(p0 >> 4);
                pair[1] = std::uint8_t((p0 & 0xF) | ((p1 & 0xF) << 4));
                if (col + 1 < cols) {
                    pair[2] = std::uint8_t(p1 >> 4);
                }
            }
        }
    }
    return image;
}

unsigned int Channels(PixelFormat format) {
    return format == Bgru || format == Rgbu ? 4 : 3;
}
bool Wide(PixelFormat format) {
    return format == Bgr16 || format == Rgb16;
}
bool RedFirst(PixelFormat format) {
    return format == Rgb8 || format == Rgbu || format == Rgb16;
}

// A colour result read back red first.
vt2test::ColourImage ColourOf(const Image& image) {
    const PixelFormat format = image.GetPixelFormat();
    if (Wide(format)) {
        return vt2test::FromPixels16(reinterpret_cast<const std::uint16_t*>(image.GetData()),
                                     image.GetRows(), image.GetCols(), 3, RedFirst(format));
    }
    return vt2test::FromPixels8(image.GetData(), image.GetRows(), image.GetCols(), Channels(format),
                                RedFirst(format));
}

bool AlphaIsOpaque(const Image& image) {
    if (Channels(image.GetPixelFormat()) != 4) {
        return true;
    }
    for (std::size_t pixel = 0; pixel < std::size_t(image.GetRows()) * image.GetCols(); ++pixel) {
        if (image.GetData()[pixel * 4 + 3] != 255) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A flat colour must come out as that colour from every mosaic format into every colour
// output, with block replication and with method 6, for every tile phase: a wrong tile, grid
// or channel order shows as exchanged channels. 16-bit samples of 257 k make every reduction
// to 8 bits exact (the high byte and the scaling agree).
TEST(ColorProcessing, FlatColourThroughEveryFormatMethodAndTile) {
    const std::uint16_t red = 257 * 200, green = 257 * 100, blue = 257 * 30;
    const vt2test::ColourImage flat = vt2test::MakeUniformImage(6, 10, 16, red, green, blue);
    struct Case {
        PixelFormat source;
        PixelFormat output;
    };
    std::vector<Case> cases;
    for (PixelFormat source : {Raw8, Raw12, Raw16}) {
        for (PixelFormat output : {Bgr, Bgru, Rgb8, Rgbu, Bgr16, Rgb16}) {
            if (!(source == Raw8 && Wide(output))) {
                cases.push_back({source, output});
            }
        }
    }
    for (ColorProcessingAlgorithm method : {ColorProcessingBlockReplicate, ColorProcessingIpp}) {
        for (const Case& c : cases) {
            for (BayerTileFormat tile : {BayerRggb, BayerGrbg, BayerGbrg, BayerBggr}) {
                Image source = MosaicImage(flat, c.source, tile);
                source.SetColorProcessing(method);
                Image destination;
                ASSERT_EQ(source.Convert(c.output, &destination), ErrorOk)
                    << method << " " << std::hex << c.source << " " << c.output << " " << tile;
                // 12-bit samples widen to 16 bits with four zero bits below.
                const unsigned int shift = Wide(c.output) ? 0 : 8;
                const unsigned int mask = c.source == Raw12 ? 0xFFF0 : 0xFFFF;
                const vt2test::ColourImage expected =
                    vt2test::MakeUniformImage(6, 10, Wide(c.output) ? 16 : 8, (red & mask) >> shift,
                                              (green & mask) >> shift, (blue & mask) >> shift);
                EXPECT_EQ(ColourOf(destination).rgb, expected.rgb)
                    << method << " " << std::hex << c.source << " " << c.output << " " << tile;
                EXPECT_TRUE(AlphaIsOpaque(destination));
            }
        }
    }
}

// Block replication through the converter is the library's algorithm 0 on the mosaic (here
// GBRG into Bgru: opaque fourth bytes, block colours in the other three).
TEST(ColorProcessing, BlockReplicationIsTheLibraryResult) {
    const vt2test::ColourImage scene = vt2test::MakeSyntheticScene(12, 16, 16, 9);
    for (PixelFormat output : {Bgru, Rgb8, Bgr}) {
        Image source = MosaicImage(scene, Raw8, BayerGbrg);
        Image destination;
        ASSERT_EQ(source.Convert(output, &destination), ErrorOk);  // the default method
        std::vector<std::uint8_t> expected(std::size_t(12) * 16 * Channels(output), 255);
        ASSERT_EQ(BayerToColor(BayerSource8Bit, source.GetData(), 12, 16,
                               output == Bgru  ? BayerOutputBgru8
                               : output == Bgr ? BayerOutputBgr8
                                               : BayerOutputRgb8,
                               expected.data(), BayerAlgorithm0, BayerTileGbrg),
                  BayerResultSuccess);
        EXPECT_EQ(std::vector<std::uint8_t>(destination.GetData(),
                                            destination.GetData() + expected.size()),
                  expected)
            << std::hex << output;
    }
}

// Into a four-channel output the alpha worker fills the fourth bytes while the library method
// writes the other three of the same pixels, so no method may write a fourth byte, not even
// with the value it read: every one must be opaque afterwards, and the colours must be the
// library's. Rows wide enough for the vector steps of every method; under the thread
// sanitizer a write to a fourth byte shows as a race.
TEST(ColorProcessing, LibraryMethodsLeaveTheAlphaWorkersBytesAlone) {
    const unsigned int rows = 64, cols = 256;
    const vt2test::ColourImage scene = vt2test::MakeSyntheticScene(rows, cols, 16, 4);
    struct Method {
        ColorProcessingAlgorithm method;
        BayerAlgorithm algorithm;
    };
    for (const Method m : {Method{ColorProcessingDemosaic1, BayerAlgorithm1},
                           Method{ColorProcessingDemosaic2, BayerAlgorithm2},
                           Method{ColorProcessingDemosaic5, BayerAlgorithm5},
                           Method{ColorProcessingDemosaic3, BayerAlgorithm3},
                           Method{ColorProcessingDemosaic4, BayerAlgorithm4}}) {
        for (PixelFormat format : {Raw8, Raw16}) {
            Image source = MosaicImage(scene, format, BayerGrbg);
            source.SetColorProcessing(m.method);
            for (PixelFormat output : {Bgru, Rgbu}) {
                Image destination;
                ASSERT_EQ(source.Convert(output, &destination), ErrorOk) << m.method;
                EXPECT_TRUE(AlphaIsOpaque(destination)) << m.method << " " << std::hex << format;
                std::vector<std::uint8_t> expected(std::size_t(rows) * cols * 4, 255);
                ASSERT_EQ(BayerToColor(format == Raw8 ? BayerSource8Bit : BayerSource16Bit,
                                       source.GetData(), rows, cols,
                                       output == Bgru ? BayerOutputBgru8 : BayerOutputRgbu8,
                                       expected.data(), m.algorithm, TileIndexOf(BayerGrbg)),
                          BayerResultSuccess);
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.GetData()))
                    << m.method << " " << std::hex << format << " " << output;
            }
        }
    }
}

// A padded mosaic gives what the packed one gives, by every method.
TEST(ColorProcessing, PaddedSourcesGiveThePackedResult) {
    const vt2test::ColourImage scene = vt2test::MakeSyntheticScene(10, 14, 16, 4);
    for (PixelFormat format : {Raw8, Raw12, Raw16}) {
        for (ColorProcessingAlgorithm method :
             {ColorProcessingNone, ColorProcessingBlockReplicate, ColorProcessingIpp}) {
            Image packed = MosaicImage(scene, format, BayerGrbg);
            Image padded = MosaicImage(scene, format, BayerGrbg, 6);
            packed.SetColorProcessing(method);
            padded.SetColorProcessing(method);
            Image fromPacked, fromPadded;
            ASSERT_EQ(packed.Convert(Bgr, &fromPacked), ErrorOk);
            ASSERT_EQ(padded.Convert(Bgr, &fromPadded), ErrorOk);
            EXPECT_EQ(ColourOf(fromPadded).rgb, ColourOf(fromPacked).rgb)
                << std::hex << format << " " << method;
        }
    }
}

TEST(ColorProcessing, GreyFallbackAndRefusals) {
    const vt2test::ColourImage scene = vt2test::MakeSyntheticScene(4, 6, 16, 2);
    // No tile: grey whatever the method, even an unknown one.
    for (int method : {1, 2, 6, 9}) {
        Image source = MosaicImage(scene, Raw8, BayerNone);
        source.SetColorProcessing(ColorProcessingAlgorithm(method));
        Image destination;
        ASSERT_EQ(source.Convert(Bgr, &destination), ErrorOk) << method;
        for (std::size_t pixel = 0; pixel < 24; ++pixel) {
            const std::uint8_t* p = destination.GetData() + pixel * 3;
            EXPECT_EQ(p[0], source.GetData()[pixel]);
            EXPECT_EQ(p[1], p[0]);
            EXPECT_EQ(p[2], p[0]);
        }
    }
    // Method 1: grey from every mosaic format into every 8-bit colour output (as the default,
    // since a 12-bit mosaic follows the default whatever its own method).
    DefaultMethod none(ColorProcessingNone);
    for (PixelFormat format : {Raw8, Raw12, Raw16}) {
        for (PixelFormat output : {Bgr, Bgru, Rgb8, Rgbu}) {
            Image source = MosaicImage(scene, format, BayerGrbg);
            source.SetColorProcessing(ColorProcessingNone);
            Image destination;
            ASSERT_EQ(source.Convert(output, &destination), ErrorOk);
            SCOPED_TRACE(testing::Message() << std::hex << format << " " << output);
            const vt2test::ColourImage grey = ColourOf(destination);
            for (std::size_t pixel = 0; pixel < 24; ++pixel) {
                EXPECT_EQ(grey.rgb[pixel * 3], grey.rgb[pixel * 3 + 1]);
                EXPECT_EQ(grey.rgb[pixel * 3], grey.rgb[pixel * 3 + 2]);
            }
            EXPECT_TRUE(AlphaIsOpaque(destination));
        }
    }
    struct Case {
        PixelFormat source, output;
        int tile, method;
        const char* message;
    };
    const Case kRefused[] = {
        {Raw16, Bgr16, BayerNone, 2, kTileRefused},  {Raw16, Rgb16, BayerRggb, 1, kTileRefused},
        {Raw12, Bgr16, BayerNone, 1, kTileRefused},  {Raw8, Bgr, 5, 9, kTileRefused},
        {Raw8, Bgru, -1, 2, kTileRefused},           {Raw8, Bgr, BayerRggb, 9, kMethodRefused},
        {Raw16, Rgbu, BayerBggr, 9, kMethodRefused}, {Raw16, Bgr16, BayerGbrg, 9, kMethodRefused}};
    for (const Case& c : kRefused) {
        Image source = MosaicImage(scene, c.source, BayerNone);
        source.SetDimensions(4, 6, source.GetStride(), c.source, BayerTileFormat(c.tile));
        source.SetColorProcessing(ColorProcessingAlgorithm(c.method));
        Image destination;
        const Error error = source.Convert(c.output, &destination);
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter) << c.tile << " " << c.method;
        EXPECT_STREQ(error.GetDescription(), c.message) << c.tile << " " << c.method;
        EXPECT_STREQ(error.GetFilename(), "ImageConverter");
    }
}

TEST(ColorProcessing, MethodComesFromTheImageOrTheDefault) {
    const vt2test::ColourImage scene = vt2test::MakeSyntheticScene(8, 8, 16, 6);
    Image reference = MosaicImage(scene, Raw8, BayerRggb);
    reference.SetColorProcessing(ColorProcessingIpp);
    Image bilinear;
    ASSERT_EQ(reference.Convert(Bgr, &bilinear), ErrorOk);
    {
        // An image without a method of its own follows the default.
        DefaultMethod method6(ColorProcessingIpp);
        Image source = MosaicImage(scene, Raw8, BayerRggb);
        Image destination;
        ASSERT_EQ(source.Convert(Bgr, &destination), ErrorOk);
        EXPECT_EQ(ColourOf(destination).rgb, ColourOf(bilinear).rgb);
    }
    {
        // A 12-bit mosaic is always processed with the default, whatever its own method.
        DefaultMethod method6(ColorProcessingIpp);
        Image source = MosaicImage(scene, Raw12, BayerRggb);
        source.SetColorProcessing(ColorProcessingBlockReplicate);
        Image destination;
        ASSERT_EQ(source.Convert(Bgr, &destination), ErrorOk);
        EXPECT_EQ(ColourOf(destination).rgb, ColourOf(bilinear).rgb);
    }
}

TEST(ColorProcessing, UninitialisedConverterRefusesTheLibraryMethods) {
    ImageConverter converter;  // constructed, never initialised
    const vt2test::ColourImage scene = vt2test::MakeSyntheticScene(4, 4, 16, 1);
    for (int method : {2, 3, 4, 5, 7, 8}) {
        for (PixelFormat output : {Bgr, Bgru, Bgr16}) {
            Image source = MosaicImage(scene, Raw16, BayerRggb);
            source.SetColorProcessing(ColorProcessingAlgorithm(method));
            Image destination;
            const Error error = converter.Convert(&source, output, &destination);
            EXPECT_EQ(error.GetType(), ErrorNotInitialized) << method;
            EXPECT_STREQ(error.GetDescription(), "Image Converter Object not initialized.");
        }
    }
    // Method 6 and the grey fallback need no processor.
    Image source = MosaicImage(scene, Raw16, BayerRggb);
    source.SetColorProcessing(ColorProcessingIpp);
    Image destination;
    EXPECT_EQ(converter.Convert(&source, Bgr, &destination), ErrorOk);
}

// The default conversion of frames with an odd column count (here 641, with odd and even row
// counts) stays inside the buffers; the address sanitizer checks every access.
TEST(ColorProcessing, OddWidthDefaultConversionIsSafe) {
    for (unsigned int rows : {480u, 481u, 3u}) {
        const vt2test::ColourImage scene = vt2test::MakeSyntheticScene(rows, 641, 16, rows);
        for (PixelFormat format : {Raw8, Raw12, Raw16}) {
            for (PixelFormat output : {Bgr, Bgru, Rgb8}) {
                Image source = MosaicImage(scene, format, BayerBggr);
                Image destination;
                ASSERT_EQ(source.Convert(output, &destination), ErrorOk)
                    << rows << " " << std::hex << format << " " << output;
                EXPECT_TRUE(AlphaIsOpaque(destination));
            }
        }
    }
}
