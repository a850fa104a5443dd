/*
 * Scenes are computed in floating point, scaled to the sample depth and stored as interleaved red,
 * green, blue words, the layout that every later step reads. A mosaic keeps one of the three
 * samples at each pixel, so the scene it came from remains the exact reference. Demosaic output is
 * rearranged into the same layout and scored against that reference by mean squared error.
 * Photographs loaded from disk enter as 8-bit images and can take the place of a computed scene.
 */
#include "MosaicKit.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>

namespace vt2test {

// The sample count is computed in size_t so that large images don't overflow 32 bits. All samples
// start at zero.
ColourImage::ColourImage(unsigned int rowCount, unsigned int colCount, unsigned int sampleBits)
    : rows(rowCount), cols(colCount), bits(sampleBits), rgb(std::size_t(rowCount) * colCount * 3) {}

namespace {

// Scene values are made in 0..1 and scaled to the depth at the end.
struct Rgb {
    double r, g, b;
};

Rgb Gradient(double u, double v) {
    return {u, v, 0.5 * (1.0 - u) + 0.5 * v};
}

// The disc has radius 0.2 (0.04 squared) around (0.3, 0.75), so it stays below the bars. The
// diagonal runs from u = 1 at v = 0.5 to u = 0.35 at v = 1.
Rgb Edges(double u, double v) {
    // Vertical bars of saturated colours in the upper half, a disc and a diagonal below.
    static const Rgb kBars[] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    if (v < 0.5) {
        return kBars[std::min(7, int(u * 8))];
    }
    const double du = u - 0.3, dv = v - 0.75;
    if (du * du + dv * dv < 0.04) {
        return {0.9, 0.2, 0.1};
    }
    return (u + (v - 0.5) * 1.3) < 1.0 ? Rgb{0.15, 0.35, 0.8} : Rgb{0.85, 0.8, 0.3};
}

// Pixel frequency depends on image size: the phase slope is 240u per quadrant width, so 128
// columns give about 1.9 radians per pixel at the right edge. The cosine term runs 1.7 times
// faster, about 3.2, just past the Nyquist limit of pi.
Rgb Texture(double u, double v, double noise) {
    // A zone plate: the frequency rises away from the corner, up to near the sensor's limit.
    const double phase = 120.0 * (u * u + v * v);
    // Each wave spans 0.1 to 0.9, so noise of up to 0.03 is never clipped. One noise value is
    // shared by the three channels, which varies brightness rather than hue.
    const double s = 0.5 + 0.4 * std::sin(phase);
    const double t = 0.5 + 0.4 * std::cos(1.7 * phase + 1.0);
    return {s + noise, 0.5 * (s + t) + noise, t + noise};
}

}  // namespace

ColourImage MakeSyntheticScene(unsigned int rows, unsigned int cols, unsigned int bits,
                               std::uint32_t seed) {
    ColourImage image(rows, cols, bits);
    // One generator feeds the block size, then the block colours, then the noise in pixel order.
    // Adding, removing or reordering a draw changes the scene for every seed.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-0.03, 0.03);
    std::uniform_real_distribution<double> level(0.0, 1.0);
    // Random blocks of 16 to 64 pixels for the fourth quadrant.
    const unsigned int blockSize = 16 + random() % 49;
    // The grid is sized for the whole image although only one quadrant indexes it. The extra two
    // cells per direction cover partial blocks.
    std::vector<Rgb> blockColours(std::size_t(rows / blockSize + 2) * (cols / blockSize + 2));
    for (Rgb& colour : blockColours) {
        // Each channel is full with even odds, otherwise a dark level below 0.3. Braced
        // initialisation evaluates left to right, which keeps the order of draws fixed.
        colour = {level(random) > 0.5 ? 1.0 : level(random) * 0.3,
                  level(random) > 0.5 ? 1.0 : level(random) * 0.3,
                  level(random) > 0.5 ? 1.0 : level(random) * 0.3};
    }
    // At least 1, so that a single row or column doesn't lead to a modulo or division by zero
    // below.
    const unsigned int halfRows = std::max(1u, rows / 2), halfCols = std::max(1u, cols / 2);
    const double scale = image.MaxValue();
    for (unsigned int row = 0; row < rows; ++row) {
        for (unsigned int col = 0; col < cols; ++col) {
            const bool lower = row >= halfRows, right = col >= halfCols;
            // Coordinates restart in each quadrant and stay below 1. With an odd size the last
            // line wraps: of 5 columns the half is 2, so column 4 is back at u = 0.
            const double u = double(col % halfCols) / halfCols;
            const double v = double(row % halfRows) / halfRows;
            Rgb colour;
            if (!lower && !right) {
                colour = Gradient(u, v);
            } else if (!lower) {
                colour = Edges(u, v);
            } else if (!right) {
                colour = Texture(u, v, noise(random));
            } else {
                // This stride must equal the column count used to size blockColours.
                const unsigned int blockCols = cols / blockSize + 2;
                colour = blockColours[std::size_t((row - halfRows) / blockSize) * blockCols +
                                      (col - halfCols) / blockSize];
            }
            const double channels[3] = {colour.r, colour.g, colour.b};
            for (unsigned int channel = 0; channel < 3; ++channel) {
                // Clamping keeps the result within the depth before the narrowing cast. Halves
                // round away from zero: 0.5 at 8 bits is 127.5 and becomes 128.
                const double value = std::clamp(channels[channel], 0.0, 1.0) * scale;
                image.At(row, col, channel) = static_cast<std::uint16_t>(std::lround(value));
            }
        }
    }
    return image;
}

// The colour is given in samples of the chosen depth and stored without scaling.
ColourImage MakeUniformImage(unsigned int rows, unsigned int cols, unsigned int bits,
                             std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    ColourImage image(rows, cols, bits);
    for (std::size_t pixel = 0; pixel < std::size_t(rows) * cols; ++pixel) {
        image.rgb[pixel * 3] = red;
        image.rgb[pixel * 3 + 1] = green;
        image.rgb[pixel * 3 + 2] = blue;
    }
    return image;
}

// The tile value picks the table row, so the rows must stay in enum order; the parities of row and
// column pick the entry. For GRBG at row 3, column 4 the entry is 1 * 2 + 0 = 2, which is blue.
unsigned int MosaicChannel(BayerTileIndex tile, unsigned int row, unsigned int col) {
    // Channels of the four tile layouts, top-left, top-right, bottom-left, bottom-right.
    static const unsigned int kLayout[4][4] = {
        {0, 1, 1, 2},  // RGGB
        {1, 0, 2, 1},  // GRBG
        {1, 2, 0, 1},  // GBRG
        {2, 1, 1, 0},  // BGGR
    };
    if (tile > BayerTileBggr) {
        throw std::invalid_argument("tile index outside 0..3");
    }
    return kLayout[tile][(row % 2) * 2 + col % 2];
}

std::vector<std::uint8_t> MakeMosaic8(const ColourImage& scene, BayerTileIndex tile) {
    // Deeper samples would lose their high bits in the cast to a byte.
    if (scene.bits != 8) {
        throw std::invalid_argument("an 8-bit mosaic needs an 8-bit scene");
    }
    std::vector<std::uint8_t> mosaic(std::size_t(scene.rows) * scene.cols);
    for (unsigned int row = 0; row < scene.rows; ++row) {
        for (unsigned int col = 0; col < scene.cols; ++col) {
            mosaic[std::size_t(row) * scene.cols + col] =
                static_cast<std::uint8_t>(scene.At(row, col, MosaicChannel(tile, row, col)));
        }
    }
    return mosaic;
}

// Any depth is accepted and nothing is rescaled: an 8-bit scene gives values up to 255 in 16-bit
// words.
std::vector<std::uint16_t> MakeMosaic16(const ColourImage& scene, BayerTileIndex tile) {
    std::vector<std::uint16_t> mosaic(std::size_t(scene.rows) * scene.cols);
    for (unsigned int row = 0; row < scene.rows; ++row) {
        for (unsigned int col = 0; col < scene.cols; ++col) {
            mosaic[std::size_t(row) * scene.cols + col] =
                scene.At(row, col, MosaicChannel(tile, row, col));
        }
    }
    return mosaic;
}

namespace {

// Pixels must be packed without row padding. A fourth sample is stepped over: with 4 channels,
// pixel 2 starts at sample 8.
template <typename Sample>
ColourImage FromPixels(const Sample* pixels, unsigned int rows, unsigned int cols,
                       unsigned int channels, bool redFirst, unsigned int bits) {
    ColourImage image(rows, cols, bits);
    for (std::size_t pixel = 0; pixel < std::size_t(rows) * cols; ++pixel) {
        const Sample* p = pixels + pixel * channels;
        image.rgb[pixel * 3] = redFirst ? p[0] : p[2];
        image.rgb[pixel * 3 + 1] = p[1];
        image.rgb[pixel * 3 + 2] = redFirst ? p[2] : p[0];
    }
    return image;
}

// Squared errors of all chosen channels go into one mean, so colour PSNR is not the average of
// three channel PSNRs.
double Psnr(const ColourImage& reference, const ColourImage& result, unsigned int firstChannel,
            unsigned int channelCount, unsigned int border) {
    if (reference.rows != result.rows || reference.cols != result.cols ||
        reference.bits != result.bits) {
        throw std::invalid_argument("PSNR of images of different size or depth");
    }
    double sum = 0.0;
    std::size_t count = 0;
    // Adding the border to the index, rather than subtracting it from the size, avoids unsigned
    // wrap-around when the border exceeds the image.
    for (unsigned int row = border; row + border < reference.rows; ++row) {
        for (unsigned int col = border; col + border < reference.cols; ++col) {
            for (unsigned int c = firstChannel; c < firstChannel + channelCount; ++c) {
                const double d = double(reference.At(row, col, c)) - result.At(row, col, c);
                sum += d * d;
                ++count;
            }
        }
    }
    // Tested before the zero sum, because an area emptied by the border also sums to zero and
    // would pass as identical.
    if (count == 0) {
        throw std::invalid_argument("PSNR over no pixels");
    }
    if (sum == 0.0) {
        return std::numeric_limits<double>::infinity();
    }
    const double peak = reference.MaxValue();
    // An error of 1 in every 8-bit sample gives 10 * log10(255 * 255 / 1), about 48.1 dB.
    return 10.0 * std::log10(peak * peak / (sum / double(count)));
}

}  // namespace

ColourImage FromPixels8(const std::uint8_t* pixels, unsigned int rows, unsigned int cols,
                        unsigned int channels, bool redFirst) {
    return FromPixels(pixels, rows, cols, channels, redFirst, 8);
}

// The depth is only recorded, but it sets the PSNR peak and must match the reference's, or the
// comparison throws.
ColourImage FromPixels16(const std::uint16_t* pixels, unsigned int rows, unsigned int cols,
                         unsigned int channels, bool redFirst, unsigned int bits) {
    return FromPixels(pixels, rows, cols, channels, redFirst, bits);
}

double ColourPsnr(const ColourImage& reference, const ColourImage& result, unsigned int border) {
    return Psnr(reference, result, 0, 3, border);
}

double ChannelPsnr(const ColourImage& reference, const ColourImage& result, unsigned int channel,
                   unsigned int border) {
    return Psnr(reference, result, channel, 1, border);
}

// A null result is turned into an empty string, since std::string can't be built from null.
std::string NaturalImageFolder() {
    const char* folder = std::getenv("VT2_TEST_IMAGES");
    return folder != nullptr ? folder : "";
}

// On every false return the caller's image is left as it was.
bool LoadNaturalImage(const std::string& fileName, ColourImage* image) {
    const std::string folder = NaturalImageFolder();
    if (folder.empty() || image == nullptr) {
        return false;
    }
    const std::string path = folder + "/" + fileName;
    // The file's content decides the format first; the name is a fallback for formats without a
    // recognisable signature.
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(path.c_str());
    }
    if (format == FIF_UNKNOWN) {
        return false;
    }
    FIBITMAP* loaded = FreeImage_Load(format, path.c_str(), 0);
    if (loaded == nullptr) {
        return false;
    }
    FIBITMAP* colour = FreeImage_ConvertTo24Bits(loaded);
    // The conversion made a separate bitmap, so the source is released before the null check and a
    // failed conversion leaks nothing.
    FreeImage_Unload(loaded);
    if (colour == nullptr) {
        return false;
    }
    const unsigned int cols = FreeImage_GetWidth(colour), rows = FreeImage_GetHeight(colour);
    *image = ColourImage(rows, cols, 8);
    for (unsigned int row = 0; row < rows; ++row) {
        // FreeImage keeps rows bottom up.
        const BYTE* line = FreeImage_GetScanLine(colour, int(rows - 1 - row));
        for (unsigned int col = 0; col < cols; ++col) {
            // The FI_RGBA offsets follow FreeImage's byte order, which varies by platform, while
            // the image is always red first.
            image->At(row, col, 0) = line[col * 3 + FI_RGBA_RED];
            image->At(row, col, 1) = line[col * 3 + FI_RGBA_GREEN];
            image->At(row, col, 2) = line[col * 3 + FI_RGBA_BLUE];
        }
    }
    FreeImage_Unload(colour);
    return true;
}

}  // namespace vt2test
