#ifndef VANTREL2_DEMOSAIC_BAYERALGORITHM3_H
#define VANTREL2_DEMOSAIC_BAYERALGORITHM3_H

#include <cstdint>

#include "demosaic/BayerTypes.h"

// Directional colour-difference demosaic in fixed point with four fraction bits: horizontal and
// vertical green estimates at the red and blue sites, a choice per pixel between them (or
// their mean) from how much the colour difference varies along each axis, then red and blue
// as colour differences. The image is run through row by row: each of the eight stage planes
// holds only the last 16 rows of cols values (allocated per call), so the working memory does
// not grow with the image's height and stays in cache. The fourth sample of a 4-sample pixel
// is never written.
//
// Results: BayerResultInvalidTile for a tile above 3; BayerResultUnsupported for a null buffer
// or for rows or cols that are odd or below 4 (the method reads two pixels beyond each edge
// otherwise). Nothing is written unless the result is BayerResultSuccess.
BayerResult BayerToColorAlgorithm3Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm3Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm3Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm3Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm3Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x16* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm3Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x16* destination,
                                         BayerTileIndex tile);

// The direction map's value for one pixel from its two direction costs: 1 horizontal, 0
// vertical, 2 the mean of both. Inner pixels take the mean unless one cost exceeds twice the
// other; pixels of the second and second-to-last rows and columns take the cheaper direction,
// vertical on a tie.
std::uint8_t BayerAlgorithm3Direction(std::int32_t costH, std::int32_t costV, bool innerPixel);

#endif  // VANTREL2_DEMOSAIC_BAYERALGORITHM3_H
