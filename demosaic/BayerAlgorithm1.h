#ifndef VANTREL2_DEMOSAIC_BAYERALGORITHM1_H
#define VANTREL2_DEMOSAIC_BAYERALGORITHM1_H

#include <cstdint>

#include "demosaic/BayerTypes.h"

// Edge-sensing green with nearest chroma: green at a red or blue site is the mean of whichever
// pair of green neighbours (left and right, or above and below) differs less, the vertical
// pair on a tie; every pixel takes red and blue from the nearest site of that colour above and
// to its left. The first and last rows keep 2 x 2 block replication (green of the pixel's own
// row in its tile). Integer copies and floor means only, so nothing needs clamping; 16-bit
// samples into 8-bit pixels keep the high byte of the 16-bit result. The fourth sample of a
// 4-sample pixel is never written.
//
// At the first and last column the missing horizontal neighbour is the one on the other side
// (reflection without repeating the edge), never a sample of the row above or below.
//
// Results: BayerResultInvalidTile for a tile above 3; success with nothing written for an
// empty image (rows or cols below 1 as signed counts); BayerResultUnsupported for an odd row
// or column count. Nothing is written unless the result is BayerResultSuccess.
BayerResult BayerToColorAlgorithm1Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm1Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm1Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm1Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm1Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x16* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm1Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x16* destination,
                                         BayerTileIndex tile);

#endif  // VANTREL2_DEMOSAIC_BAYERALGORITHM1_H
