#ifndef VANTREL2_DEMOSAIC_BAYERALGORITHM5_H
#define VANTREL2_DEMOSAIC_BAYERALGORITHM5_H

#include <cstdint>

#include "demosaic/BayerTypes.h"

// Gradient-weighted demosaic: the interior by the interpolators of BayerAlgorithm5Kernels.h,
// then a band four pixels wide along every edge by block replication, which overwrites
// whatever the interior pass wrote there. Interpolated pixels are exactly rows 4 to rows - 5
// and columns 4 to cols - 5; images of at most 8 rows or columns are block-filled throughout.
// The fourth sample of a 4-sample pixel is never written.
//
// Results: BayerResultInvalidTile for a tile above 3 (nothing written); BayerResultUnsupported
// for a null buffer or for rows or cols that are odd or below 4, which the bands cannot serve
// without leaving the image (nothing written). Source and destination are different buffers.
BayerResult BayerToColorAlgorithm5Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm5Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm5Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm5Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm5Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x16* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm5Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x16* destination,
                                         BayerTileIndex tile);

// Block replication of the 2 x 2 quad whose top-left pixel has the linear index quad
// (row x cols + column): all four pixels get the quad's R-role sample in sample 2 and its
// B-role sample in sample 0; green pixels keep their green, the other two get the floor mean
// of the two greens. 16-bit samples into 8-bit pixels keep the high byte (the mean is the
// 17-bit sum shifted by 9). A tile above 3 writes nothing.
template <typename Sample, typename Pixel>
void FillBorderQuad(const Sample* source, std::uint32_t cols, Pixel* destination,
                    std::uint32_t quad, BayerTileIndex tile);

#endif  // VANTREL2_DEMOSAIC_BAYERALGORITHM5_H
