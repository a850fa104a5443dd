#ifndef VANTREL2_TESTS_SUPPORT_MOSAICKIT_H
#define VANTREL2_TESTS_SUPPORT_MOSAICKIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "demosaic/BayerTypes.h"

// Test material for every demosaic algorithm: colour scenes with known truth, the Bayer
// mosaics a sensor would take of them in each tile phase, and the error measures that tell
// how close a demosaic came.
namespace vt2test {

// A colour image with red, green and blue samples per pixel (red first), each of `bits` bits
// (8 or 16) held in 16-bit words.
struct ColourImage {
    unsigned int rows = 0;
    unsigned int cols = 0;
    unsigned int bits = 8;
    std::vector<std::uint16_t> rgb;

    ColourImage() = default;
    ColourImage(unsigned int rowCount, unsigned int colCount, unsigned int sampleBits);

    unsigned int MaxValue() const { return (1u << bits) - 1u; }
    std::uint16_t& At(unsigned int row, unsigned int col, unsigned int channel) {
        return rgb[(std::size_t(row) * cols + col) * 3 + channel];
    }
    std::uint16_t At(unsigned int row, unsigned int col, unsigned int channel) const {
        return rgb[(std::size_t(row) * cols + col) * 3 + channel];
    }
};

// A deterministic scene of four quadrants: smooth colour gradients, hard edges (bars, a disc,
// a diagonal), fine texture (a zone plate with noise), and random blocks of saturated colour.
ColourImage MakeSyntheticScene(unsigned int rows, unsigned int cols, unsigned int bits,
                               std::uint32_t seed = 1);

// Every pixel the same colour.
ColourImage MakeUniformImage(unsigned int rows, unsigned int cols, unsigned int bits,
                             std::uint16_t red, std::uint16_t green, std::uint16_t blue);

// The colour sampled at (row, col) of a mosaic of the given tile index: 0 red, 1 green, 2 blue.
unsigned int MosaicChannel(BayerTileIndex tile, unsigned int row, unsigned int col);

// The mosaic of a scene: one sample per pixel, the channel of MosaicChannel. The 8-bit form
// needs an 8-bit scene; the 16-bit form takes the samples as they are.
std::vector<std::uint8_t> MakeMosaic8(const ColourImage& scene, BayerTileIndex tile);
std::vector<std::uint16_t> MakeMosaic16(const ColourImage& scene, BayerTileIndex tile);

// A demosaic result read back as a ColourImage: `channels` samples per pixel (3 or 4), blue
// first unless redFirst.
ColourImage FromPixels8(const std::uint8_t* pixels, unsigned int rows, unsigned int cols,
                        unsigned int channels, bool redFirst);
ColourImage FromPixels16(const std::uint16_t* pixels, unsigned int rows, unsigned int cols,
                         unsigned int channels, bool redFirst, unsigned int bits = 16);

// Peak signal-to-noise ratio in dB over the three channels together (colour PSNR), leaving
// out `border` pixels on every side; infinity for identical images. Both images must have
// the same size and depth.
double ColourPsnr(const ColourImage& reference, const ColourImage& result, unsigned int border = 0);
// The same for one channel (0 red, 1 green, 2 blue).
double ChannelPsnr(const ColourImage& reference, const ColourImage& result, unsigned int channel,
                   unsigned int border = 0);

// The folder of natural test images: the setting VT2_TEST_IMAGES, empty when not set.
std::string NaturalImageFolder();

// Loads an 8-bit colour image from the natural-image folder (any format FreeImage reads).
// False when the folder is not set or the file cannot be read; tests then skip.
bool LoadNaturalImage(const std::string& fileName, ColourImage* image);

}  // namespace vt2test

#endif  // VANTREL2_TESTS_SUPPORT_MOSAICKIT_H
