#ifndef VANTREL2_DEMOSAIC_BAYERTYPES_H
#define VANTREL2_DEMOSAIC_BAYERTYPES_H

#include <cstdint>
#include <type_traits>

// The codes of the demosaic library and the element types of its buffers. The library is
// stateless C++ over caller buffers: sources are rows x cols packed samples, destinations
// rows x cols packed pixels, both without a stride.

// The width of one source sample.
enum BayerSourceKind : std::int32_t {
    BayerSource8Bit = 0,
    BayerSource16Bit = 1  // a native little-endian word
};

// The destination pixel layout. Kinds 2 to 5 are blue first, 6 to 9 red first; the red-first
// kinds are served by the blue-first kernels with the tile mirrored.
enum BayerOutputKind : std::uint32_t {
    BayerOutputBgr8 = 2,
    BayerOutputBgru8 = 3,
    BayerOutputBgr16 = 4,
    BayerOutputBgru16 = 5,
    BayerOutputRgb8 = 6,
    BayerOutputRgbu8 = 7,
    BayerOutputRgb16 = 8,
    BayerOutputRgbu16 = 9
};

enum BayerAlgorithm : std::int32_t {
    BayerAlgorithm0 = 0,  // block replication
    BayerAlgorithm1 = 1,
    BayerAlgorithm2 = 2,
    BayerAlgorithm3 = 3,
    BayerAlgorithm4 = 4,
    BayerAlgorithm5 = 5
};

// The colours of the 2 x 2 tile whose top-left pixel lies at an even row and column:
// 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR. Mirroring may produce BayerTileInvalid (all bits set).
using BayerTileIndex = std::uint32_t;
constexpr BayerTileIndex BayerTileRggb = 0;
constexpr BayerTileIndex BayerTileGrbg = 1;
constexpr BayerTileIndex BayerTileGbrg = 2;
constexpr BayerTileIndex BayerTileBggr = 3;
constexpr BayerTileIndex BayerTileInvalid = 0xFFFFFFFFu;

enum BayerResult : std::uint32_t {
    BayerResultSuccess = 0,
    BayerResultInvalidTile = 1,
    BayerResultOddRowCount = 2,
    BayerResultOddColumnCount = 3,
    BayerResultUnknownTile = 4,
    BayerResultUnsupported = 5
};

// Destination pixels. Sample 0 receives the colour of the tile's B sites, sample 2 that of its
// R sites, sample 1 green; the fourth sample is each algorithm's own business.
struct BayerPixel3x8 {
    std::uint8_t sample[3];
};
struct BayerPixel4x8 {
    std::uint8_t sample[4];
};
struct BayerPixel3x16 {
    std::uint16_t sample[3];
};
struct BayerPixel4x16 {
    std::uint16_t sample[4];
};

static_assert(sizeof(BayerPixel3x8) == 3 && sizeof(BayerPixel4x8) == 4 &&
                  sizeof(BayerPixel3x16) == 6 && sizeof(BayerPixel4x16) == 8,
              "pixels are packed");

// The element type of a pixel's samples.
template <typename Pixel>
using BayerPixelSample = std::remove_reference_t<decltype(Pixel{}.sample[0])>;

// 8 when 16-bit samples go into 8-bit pixels, which keep the high byte; else 0.
template <typename Sample, typename Pixel>
constexpr int kBayerHighByteShift = sizeof(Sample) == 2 && sizeof(BayerPixelSample<Pixel>) == 1 ? 8
                                                                                                : 0;

// The largest value a sample of the pixel holds.
template <typename Pixel>
constexpr std::int32_t kBayerPixelMax = sizeof(BayerPixelSample<Pixel>) == 1 ? 255 : 65535;

#endif  // VANTREL2_DEMOSAIC_BAYERTYPES_H
