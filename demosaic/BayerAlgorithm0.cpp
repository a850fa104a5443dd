#include "demosaic/BayerAlgorithm0.h"

#include <cstddef>
#include <type_traits>

#include "demosaic/BayerKernelTable.h"
#include "demosaic/BayerToColor.h"

namespace {

// Sites of a tile: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
struct TileRoles {
    int r;
    int b;
    int upperGreen;
    int lowerGreen;
};

constexpr TileRoles kRoles[4] = {
    {0, 3, 1, 2},  // RGGB
    {1, 2, 0, 3},  // GRBG
    {2, 1, 0, 3},  // GBRG
    {3, 0, 1, 2},  // BGGR
};

template <typename Pixel>
using PixelSample = std::remove_reference_t<decltype(Pixel{}.sample[0])>;

template <typename Pixel>
inline void Store(Pixel& pixel, unsigned int b, unsigned int g, unsigned int r) {
    using Sample = PixelSample<Pixel>;
    pixel.sample[0] = static_cast<Sample>(b);
    pixel.sample[1] = static_cast<Sample>(g);
    pixel.sample[2] = static_cast<Sample>(r);
}

// The four output pixels of one tile from its four site samples. kShift is 8 when 16-bit
// samples go into 8-bit pixels (the high byte, no rounding), else 0.
template <int kTile, int kShift>
struct TileColours {
    unsigned int r, b, mean, upper, lower;

    template <typename Sample>
    explicit TileColours(const Sample (&site)[4]) {
        constexpr TileRoles roles = kRoles[kTile];
        // In at least 17 bits, so two full-scale greens never overflow.
        const unsigned int greens =
            unsigned(site[roles.upperGreen]) + unsigned(site[roles.lowerGreen]);
        r = unsigned(site[roles.r]) >> kShift;
        b = unsigned(site[roles.b]) >> kShift;
        mean = greens >> (1 + kShift);
        upper = unsigned(site[roles.upperGreen]) >> kShift;
        lower = unsigned(site[roles.lowerGreen]) >> kShift;
    }

    unsigned int GreenAt(int siteIndex) const {
        constexpr TileRoles roles = kRoles[kTile];
        return siteIndex == roles.upperGreen ? upper : siteIndex == roles.lowerGreen ? lower : mean;
    }
};

// The index that a half tile reads for its missing row or column n (== size): the same
// colour two back, or for a size of 1 the only line there is.
inline std::size_t Completed(std::size_t n, std::size_t size) {
    return n < size ? n : (size >= 2 ? n - 2 : 0);
}

template <int kTile, int kShift, typename Sample, typename Pixel>
void RunWholeTiles(const Sample* source, std::size_t rows, std::size_t cols, Pixel* destination) {
    const std::size_t pairs = rows / 2;
    const std::size_t tiles = cols / 2;
    for (std::size_t pair = 0; pair < pairs; ++pair) {
        const Sample* top = source + 2 * pair * cols;
        const Sample* bottom = top + cols;
        Pixel* outTop = destination + 2 * pair * cols;
        Pixel* outBottom = outTop + cols;
        for (std::size_t tileIndex = 0; tileIndex < tiles; ++tileIndex) {
            const std::size_t x = 2 * tileIndex;
            const Sample site[4] = {top[x], top[x + 1], bottom[x], bottom[x + 1]};
            const TileColours<kTile, kShift> colours(site);
            Store(outTop[x], colours.b, colours.GreenAt(0), colours.r);
            Store(outTop[x + 1], colours.b, colours.GreenAt(1), colours.r);
            Store(outBottom[x], colours.b, colours.GreenAt(2), colours.r);
            Store(outBottom[x + 1], colours.b, colours.GreenAt(3), colours.r);
        }
    }
}

// One tile at (y, x) of which some sites lie beyond the image: missing sites are read from
// their completion, only pixels inside the image are written.
template <int kTile, int kShift, typename Sample, typename Pixel>
void RunPartialTile(const Sample* source, std::size_t rows, std::size_t cols, Pixel* destination,
                    std::size_t y, std::size_t x) {
    const std::size_t y0 = y, y1 = Completed(y + 1, rows);
    const std::size_t x0 = x, x1 = Completed(x + 1, cols);
    const Sample site[4] = {source[y0 * cols + x0], source[y0 * cols + x1], source[y1 * cols + x0],
                            source[y1 * cols + x1]};
    const TileColours<kTile, kShift> colours(site);
    for (int siteIndex = 0; siteIndex < 4; ++siteIndex) {
        const std::size_t row = y + siteIndex / 2;
        const std::size_t col = x + siteIndex % 2;
        if (row < rows && col < cols) {
            Store(destination[row * cols + col], colours.b, colours.GreenAt(siteIndex), colours.r);
        }
    }
}

template <int kTile, int kShift, typename Sample, typename Pixel>
void Run(const Sample* source, std::size_t rows, std::size_t cols, Pixel* destination) {
    RunWholeTiles<kTile, kShift>(source, rows, cols, destination);
    if (cols % 2 != 0) {
        for (std::size_t y = 0; y + 1 < rows; y += 2) {
            RunPartialTile<kTile, kShift>(source, rows, cols, destination, y, cols - 1);
        }
    }
    if (rows % 2 != 0) {
        for (std::size_t x = 0; x < cols; x += 2) {
            RunPartialTile<kTile, kShift>(source, rows, cols, destination, rows - 1, x);
        }
    }
}

template <typename Sample, typename Pixel>
BayerResult Kernel(const Sample* source, unsigned int rows, unsigned int cols, Pixel* destination,
                   BayerTileIndex tile) {
    constexpr int kShift = (sizeof(Sample) == 2 && sizeof(PixelSample<Pixel>) == 1) ? 8 : 0;
    if (tile > BayerTileBggr) {
        return BayerResultInvalidTile;
    }
    // Counts are taken as signed: a count that is negative that way is an empty image.
    if (static_cast<int>(rows) < 1 || static_cast<int>(cols) < 1) {
        return BayerResultSuccess;
    }
    switch (tile) {
        case BayerTileRggb:
            Run<0, kShift>(source, rows, cols, destination);
            break;
        case BayerTileGrbg:
            Run<1, kShift>(source, rows, cols, destination);
            break;
        case BayerTileGbrg:
            Run<2, kShift>(source, rows, cols, destination);
            break;
        default:
            Run<3, kShift>(source, rows, cols, destination);
            break;
    }
    return BayerResultSuccess;
}

}  // namespace

BayerResult BayerToColorAlgorithm0Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm0Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm0Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm0Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm0Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x16* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm0Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x16* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm0(BayerSourceKind sourceKind, const void* source,
                                   unsigned int rows, unsigned int cols, BayerOutputKind outputKind,
                                   void* destination, BayerTileIndex tile) {
    static constexpr BayerKernelTable kKernels = {
        BayerToColorAlgorithm0Kernel, BayerToColorAlgorithm0Kernel, BayerToColorAlgorithm0Kernel,
        BayerToColorAlgorithm0Kernel, BayerToColorAlgorithm0Kernel, BayerToColorAlgorithm0Kernel,
    };
    return BayerDispatchToKernel(kKernels, sourceKind, source, rows, cols, outputKind, destination,
                                 tile);
}
