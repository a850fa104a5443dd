#include "demosaic/BayerAlgorithm5.h"

#include <cstddef>
#include <type_traits>
#include <utility>

#include "demosaic/BayerAlgorithm5Kernels.h"
#include "demosaic/BayerAlgorithm5Vector.h"
#include "demosaic/BayerImageView.h"
#include "demosaic/BayerKernelTable.h"
#include "demosaic/BayerToColor.h"

namespace {

template <typename Pixel>
inline void ExchangeOuterSamples(Pixel* pixel) {
    std::swap(pixel->sample[0], pixel->sample[2]);
}

// One row of quads anchored at row r: the green sample at (r, c) has B-role neighbours left
// and right, (r, c + 1) is a B-role site, (r + 1, c) an R-role site, (r + 1, c + 1) green with
// R-role neighbours. The interpolators write the horizontal colour, or the other chroma, into
// sample 0, so two of the four pixels have their outer samples exchanged.
template <typename Sample, typename Pixel>
void InterpolateQuadRow(const BayerImageView<Pixel>& destination,
                        const BayerImageView<Sample>& source, std::uint32_t r,
                        std::uint32_t firstCol, bool vector) {
    const std::uint32_t cols = source.Cols();
    std::uint32_t c = firstCol;
    if (vector) {
        c = BayerAlgorithm5VectorQuadRow(source.Data(), cols, destination.Data(), r, c);
    }
    // The quads the vector pass left, one by one.
    for (; c + 3 < cols; c += 2) {
        InterpolateGreenSite(destination, source, r, c);
        ExchangeOuterSamples(InterpolateChromaSite(destination, source, r, c + 1));
        InterpolateChromaSite(destination, source, r + 1, c);
        ExchangeOuterSamples(InterpolateGreenSite(destination, source, r + 1, c + 1));
    }
}

// The anchor of the quads: the green sample in the row of the B-role colour.
constexpr std::uint32_t kAnchorRow[4] = {1, 1, 0, 0};
constexpr std::uint32_t kAnchorCol[4] = {0, 1, 0, 1};

template <typename Sample, typename Pixel>
void FillBands(const Sample* source, std::uint32_t rows, std::uint32_t cols, Pixel* destination,
               BayerTileIndex tile) {
    auto fillRow = [&](std::uint32_t row) {
        for (std::uint32_t col = 0; col < cols; col += 2) {
            FillBorderQuad(source, cols, destination, row * cols + col, tile);
        }
    };
    fillRow(0);
    fillRow(2);
    fillRow(rows - 4);
    fillRow(rows - 2);
    for (std::uint32_t row = 4; row + 4 < rows; row += 2) {
        const std::uint32_t quadRow = row * cols;
        FillBorderQuad(source, cols, destination, quadRow, tile);
        FillBorderQuad(source, cols, destination, quadRow + 2, tile);
        FillBorderQuad(source, cols, destination, quadRow + cols - 4, tile);
        FillBorderQuad(source, cols, destination, quadRow + cols - 2, tile);
    }
}

template <typename Sample, typename Pixel>
BayerResult Kernel(const Sample* source, unsigned int rows, unsigned int cols, Pixel* destination,
                   BayerTileIndex tile) {
    if (tile > BayerTileBggr) {
        return BayerResultInvalidTile;
    }
    // The bands and the quads assume whole tiles and at least one quad row on each side.
    if (source == nullptr || destination == nullptr || rows < 4 || cols < 4 || rows % 2 != 0 ||
        cols % 2 != 0) {
        return BayerResultUnsupported;
    }
    const BayerImageView<Sample> sourceView(rows, cols, const_cast<Sample*>(source));
    const BayerImageView<Pixel> destinationView(rows, cols, destination);

    const bool vector = BayerAlgorithm5HasVectorPass();
    for (std::uint32_t r = kAnchorRow[tile] + 2; r + 3 < rows; r += 2) {
        InterpolateQuadRow(destinationView, sourceView, r, kAnchorCol[tile] + 2, vector);
    }
    FillBands(source, rows, cols, destination, tile);
    return BayerResultSuccess;
}

}  // namespace

template <typename Sample, typename Pixel>
void FillBorderQuad(const Sample* source, std::uint32_t cols, Pixel* destination,
                    std::uint32_t quad, BayerTileIndex tile) {
    // Offsets of the R-role, B-role and the two green samples within the quad, by tile.
    struct Sites {
        std::uint32_t r, b, g1, g2;
    };
    if (tile > BayerTileBggr) {
        return;
    }
    const Sites sites[4] = {
        {0, cols + 1, 1, cols},
        {1, cols, 0, cols + 1},
        {cols, 1, 0, cols + 1},
        {cols + 1, 0, 1, cols},
    };
    const Sites& s = sites[tile];
    constexpr int kShift = kBayerHighByteShift<Sample, Pixel>;
    using Out = BayerPixelSample<Pixel>;
    const Sample* q = source + quad;
    const std::uint32_t g1 = q[s.g1];
    const std::uint32_t g2 = q[s.g2];
    const Out r = static_cast<Out>(q[s.r] >> kShift);
    const Out b = static_cast<Out>(q[s.b] >> kShift);
    const Out mean = static_cast<Out>((g1 + g2) >> (1 + kShift));
    const std::uint32_t offsets[4] = {0, 1, cols, cols + 1};
    for (std::uint32_t offset : offsets) {
        Pixel& pixel = destination[quad + offset];
        pixel.sample[0] = b;
        pixel.sample[2] = r;
        pixel.sample[1] = offset == s.g1   ? static_cast<Out>(g1 >> kShift)
                          : offset == s.g2 ? static_cast<Out>(g2 >> kShift)
                                           : mean;
    }
}

template void FillBorderQuad(const std::uint8_t*, std::uint32_t, BayerPixel3x8*, std::uint32_t,
                             BayerTileIndex);
template void FillBorderQuad(const std::uint8_t*, std::uint32_t, BayerPixel4x8*, std::uint32_t,
                             BayerTileIndex);
template void FillBorderQuad(const std::uint16_t*, std::uint32_t, BayerPixel3x8*, std::uint32_t,
                             BayerTileIndex);
template void FillBorderQuad(const std::uint16_t*, std::uint32_t, BayerPixel4x8*, std::uint32_t,
                             BayerTileIndex);
template void FillBorderQuad(const std::uint16_t*, std::uint32_t, BayerPixel3x16*, std::uint32_t,
                             BayerTileIndex);
template void FillBorderQuad(const std::uint16_t*, std::uint32_t, BayerPixel4x16*, std::uint32_t,
                             BayerTileIndex);

VT2_BAYER_KERNELS_AND_DISPATCHER(BayerToColorAlgorithm5Kernel, BayerToColorAlgorithm5)
