#ifndef VANTREL2_TESTS_DEMOSAIC_BAYERALGORITHM5REFERENCE_H
#define VANTREL2_TESTS_DEMOSAIC_BAYERALGORITHM5REFERENCE_H

#include <cstdint>
#include <utility>

#include "demosaic/BayerAlgorithm5.h"
#include "demosaic/BayerAlgorithm5Kernels.h"
#include "demosaic/BayerImageView.h"

namespace vt2test {

// The gradient-weighted demosaic told pixel by pixel from what the finished image holds:
// block replication of the pixel's own quad in the four-pixel bands, and inside them the
// interpolator of the pixel's site, its outer samples exchanged where the interpolator's
// sample 0 is the R-role colour. Even rows and cols of at least 4, tile 0..3.
template <typename Sample, typename Pixel>
void ReferenceAlgorithm5(const Sample* source, std::uint32_t rows, std::uint32_t cols,
                         Pixel* destination, BayerTileIndex tile) {
    const BayerImageView<Sample> sourceView(rows, cols, const_cast<Sample*>(source));
    const BayerImageView<Pixel> destinationView(rows, cols, destination);
    // The R-role sample's place in the quad (0 top-left .. 3 bottom-right); B-role opposite.
    const std::uint32_t redPlace = tile;
    const std::uint32_t bluePlace = 3 - tile;
    for (std::uint32_t row = 0; row < rows; ++row) {
        for (std::uint32_t col = 0; col < cols; ++col) {
            const bool interior = row >= 4 && row + 4 < rows && col >= 4 && col + 4 < cols;
            if (!interior) {
                if (row % 2 == 0 && col % 2 == 0) {
                    FillBorderQuad(source, cols, destination, row * cols + col, tile);
                }
                continue;
            }
            const std::uint32_t place = (row % 2) * 2 + col % 2;
            Pixel* pixel;
            if (place == redPlace) {
                pixel = InterpolateChromaSite(destinationView, sourceView, row, col);
            } else if (place == bluePlace) {
                pixel = InterpolateChromaSite(destinationView, sourceView, row, col);
                std::swap(pixel->sample[0], pixel->sample[2]);
            } else {
                // A green in the B-role row has B-role neighbours left and right.
                pixel = InterpolateGreenSite(destinationView, sourceView, row, col);
                if (place / 2 != bluePlace / 2) {
                    std::swap(pixel->sample[0], pixel->sample[2]);
                }
            }
        }
    }
}

}  // namespace vt2test

#endif  // VANTREL2_TESTS_DEMOSAIC_BAYERALGORITHM5REFERENCE_H
