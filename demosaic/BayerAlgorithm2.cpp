#include "demosaic/BayerAlgorithm2.h"

#include <cstddef>
#include <type_traits>

#include "demosaic/BayerKernelTable.h"
#include "demosaic/BayerToColor.h"

namespace {

template <typename Pixel>
using PixelSample = std::remove_reference_t<decltype(Pixel{}.sample[0])>;

// How a value becomes an output sample: kShift 8 when 16-bit samples go into 8-bit pixels (the
// high byte, never rounded), and a clamp to the output range.
template <typename Sample, typename Pixel>
struct Mapping {
    static constexpr int kShift = (sizeof(Sample) == 2 && sizeof(PixelSample<Pixel>) == 1) ? 8 : 0;
    static constexpr std::int32_t kMax = sizeof(PixelSample<Pixel>) == 1 ? 255 : 65535;

    static PixelSample<Pixel> Value(std::int32_t v) {
        v >>= kShift;
        return static_cast<PixelSample<Pixel>>(v < 0 ? 0 : (v > kMax ? kMax : v));
    }
    static PixelSample<Pixel> Own(std::int32_t sample) {
        return static_cast<PixelSample<Pixel>>(sample >> kShift);
    }
};

// The colour at each place of a tile (0 top-left .. 3 bottom-right): 0 red, 1 green, 2 blue.
template <int kTile>
constexpr int ColourAt(int place) {
    constexpr int kRed = kTile;
    constexpr int kBlue = 3 - kTile;
    return place == kRed ? 0 : (place == kBlue ? 2 : 1);
}

// Output sample of a colour: red goes to sample 2, blue to sample 0.
constexpr int SampleOf(int colour) {
    return colour == 0 ? 2 : (colour == 2 ? 0 : 1);
}

// One frame tile (top-left pixel at y, x) from its own four samples.
template <int kTile, typename Sample, typename Pixel>
void FillTile(const Sample* source, std::size_t cols, Pixel* destination, std::size_t y,
              std::size_t x) {
    using Map = Mapping<Sample, Pixel>;
    const Sample* top = source + y * cols + x;
    const std::int32_t site[4] = {top[0], top[1], top[cols], top[cols + 1]};
    std::int32_t red = 0, blue = 0, greens = 0;
    for (int place = 0; place < 4; ++place) {
        const int colour = ColourAt<kTile>(place);
        red = colour == 0 ? site[place] : red;
        blue = colour == 2 ? site[place] : blue;
        greens += colour == 1 ? site[place] : 0;
    }
    using Out = PixelSample<Pixel>;
    const Out mean = static_cast<Out>(greens >> (1 + Map::kShift));
    for (int place = 0; place < 4; ++place) {
        Pixel& pixel = destination[(y + place / 2) * cols + x + place % 2];
        pixel.sample[0] = Map::Own(blue);
        pixel.sample[1] = ColourAt<kTile>(place) == 1 ? Map::Own(site[place]) : mean;
        pixel.sample[2] = Map::Own(red);
    }
}

template <int kTile, typename Sample, typename Pixel>
void FillFrame(const Sample* source, std::size_t rows, std::size_t cols, Pixel* destination) {
    for (std::size_t y = 0; y < rows; y += 2) {
        const bool wholeRow = y == 0 || y + 2 == rows;
        for (std::size_t x = 0; x < cols; x += 2) {
            if (wholeRow || x == 0 || x + 2 == cols) {
                FillTile<kTile>(source, cols, destination, y, x);
            }
        }
    }
}

// The 5 x 5 filters at one pixel at least two pixels inside the image.
template <int kTile, typename Sample, typename Pixel>
void InterpolatePixel(const Sample* source, std::size_t cols, Pixel* destination, std::size_t y,
                      std::size_t x) {
    using Map = Mapping<Sample, Pixel>;
    const Sample* p = source + y * cols + x;
    const std::ptrdiff_t row = std::ptrdiff_t(cols);
    const std::int32_t c = p[0];
    const std::int32_t n = p[-row], s = p[row], w = p[-1], e = p[1];
    const std::int32_t nn = p[-2 * row], ss = p[2 * row], ww = p[-2], ee = p[2];
    const std::int32_t d = p[-row - 1] + p[-row + 1] + p[row - 1] + p[row + 1];
    const int place = int(y % 2) * 2 + int(x % 2);
    const int colour = ColourAt<kTile>(place);
    Pixel& pixel = destination[y * cols + x];
    if (colour != 1) {
        const std::int32_t green = (4 * c + 2 * (n + s + w + e) - (nn + ss + ww + ee)) / 8;
        const std::int32_t other = (12 * c + 4 * d - 3 * (nn + ss + ww + ee)) / 16;
        pixel.sample[SampleOf(colour)] = Map::Own(c);
        pixel.sample[1] = Map::Value(green);
        pixel.sample[SampleOf(2 - colour)] = Map::Value(other);
        return;
    }
    // The colour of the row's chroma sites is the one left and right of this green.
    const int rowColour = ColourAt<kTile>(place ^ 1);
    const std::int32_t rowChroma = (5 * c + 4 * (w + e) - (ww + ee) - d + ((nn + ss) >> 1)) / 8;
    const std::int32_t columnChroma = (5 * c + 4 * (n + s) - (nn + ss) - d + ((ww + ee) >> 1)) / 8;
    pixel.sample[1] = Map::Own(c);
    pixel.sample[SampleOf(rowColour)] = Map::Value(rowChroma);
    pixel.sample[SampleOf(2 - rowColour)] = Map::Value(columnChroma);
}

template <int kTile, typename Sample, typename Pixel>
void Interpolate(const Sample* source, std::size_t rows, std::size_t cols, Pixel* destination) {
    for (std::size_t y = 2; y + 2 < rows; ++y) {
        for (std::size_t x = 2; x + 2 < cols; ++x) {
            InterpolatePixel<kTile>(source, cols, destination, y, x);
        }
    }
}

template <int kTile, typename Sample, typename Pixel>
BayerResult Kernel(const Sample* source, std::int32_t rows, std::int32_t cols, Pixel* destination) {
    if (cols % 2 != 0) {
        return BayerResultOddColumnCount;
    }
    if (rows % 2 != 0) {
        return BayerResultOddRowCount;
    }
    if (cols < 1 || rows < 1 || source == nullptr || destination == nullptr) {
        return BayerResultUnsupported;
    }
    FillFrame<kTile>(source, std::size_t(rows), std::size_t(cols), destination);
    if (rows >= 6 && cols >= 6) {
        Interpolate<kTile>(source, std::size_t(rows), std::size_t(cols), destination);
    }
    return BayerResultSuccess;
}

template <typename Sample, typename Pixel>
BayerResult ForTile(BayerTileIndex tile, const void* source, unsigned int rows, unsigned int cols,
                    void* destination) {
    const auto* samples = static_cast<const Sample*>(source);
    auto* pixels = static_cast<Pixel*>(destination);
    const auto signedRows = static_cast<std::int32_t>(rows);
    const auto signedCols = static_cast<std::int32_t>(cols);
    switch (tile) {
        case BayerTileRggb:
            return BayerToColorAlgorithm2Kernel<0>(samples, signedRows, signedCols, pixels);
        case BayerTileGrbg:
            return BayerToColorAlgorithm2Kernel<1>(samples, signedRows, signedCols, pixels);
        case BayerTileGbrg:
            return BayerToColorAlgorithm2Kernel<2>(samples, signedRows, signedCols, pixels);
        case BayerTileBggr:
            return BayerToColorAlgorithm2Kernel<3>(samples, signedRows, signedCols, pixels);
        default:
            return BayerResultUnsupported;  // no code of its own for a bad tile
    }
}

}  // namespace

#define VT2_ALGORITHM2_MEMBER(SampleType, PixelType)                                      \
    template <int kTile>                                                                  \
    BayerResult BayerToColorAlgorithm2Kernel(const SampleType* source, std::int32_t rows, \
                                             std::int32_t cols, PixelType* destination) { \
        return Kernel<kTile>(source, rows, cols, destination);                            \
    }                                                                                     \
    template BayerResult BayerToColorAlgorithm2Kernel<0>(const SampleType*, std::int32_t, \
                                                         std::int32_t, PixelType*);       \
    template BayerResult BayerToColorAlgorithm2Kernel<1>(const SampleType*, std::int32_t, \
                                                         std::int32_t, PixelType*);       \
    template BayerResult BayerToColorAlgorithm2Kernel<2>(const SampleType*, std::int32_t, \
                                                         std::int32_t, PixelType*);       \
    template BayerResult BayerToColorAlgorithm2Kernel<3>(const SampleType*, std::int32_t, \
                                                         std::int32_t, PixelType*);

VT2_ALGORITHM2_MEMBER(std::uint8_t, BayerPixel3x8)
VT2_ALGORITHM2_MEMBER(std::uint8_t, BayerPixel4x8)
VT2_ALGORITHM2_MEMBER(std::uint16_t, BayerPixel3x8)
VT2_ALGORITHM2_MEMBER(std::uint16_t, BayerPixel4x8)
VT2_ALGORITHM2_MEMBER(std::uint16_t, BayerPixel3x16)
VT2_ALGORITHM2_MEMBER(std::uint16_t, BayerPixel4x16)

#undef VT2_ALGORITHM2_MEMBER

BayerResult BayerToColorAlgorithm2(BayerSourceKind sourceKind, const void* source,
                                   unsigned int rows, unsigned int cols, BayerOutputKind outputKind,
                                   void* destination, BayerTileIndex tile) {
    if (source == nullptr || destination == nullptr) {
        return BayerResultUnsupported;
    }
    if (BayerIsRedFirst(outputKind)) {
        tile = MirrorBayerTile(tile);
    }
    switch (BayerSelectKernelRow(sourceKind, outputKind)) {
        case BayerKernelRow::Source8ToBgr8:
            return ForTile<std::uint8_t, BayerPixel3x8>(tile, source, rows, cols, destination);
        case BayerKernelRow::Source8ToBgru8:
            return ForTile<std::uint8_t, BayerPixel4x8>(tile, source, rows, cols, destination);
        case BayerKernelRow::Source16ToBgr8:
            return ForTile<std::uint16_t, BayerPixel3x8>(tile, source, rows, cols, destination);
        case BayerKernelRow::Source16ToBgru8:
            return ForTile<std::uint16_t, BayerPixel4x8>(tile, source, rows, cols, destination);
        case BayerKernelRow::Source16ToBgr16:
            return ForTile<std::uint16_t, BayerPixel3x16>(tile, source, rows, cols, destination);
        case BayerKernelRow::Source16ToBgru16:
            return ForTile<std::uint16_t, BayerPixel4x16>(tile, source, rows, cols, destination);
        case BayerKernelRow::Unsupported:
            break;
    }
    return BayerResultUnsupported;
}
