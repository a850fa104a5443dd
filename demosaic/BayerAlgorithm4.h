#ifndef VANTREL2_DEMOSAIC_BAYERALGORITHM4_H
#define VANTREL2_DEMOSAIC_BAYERALGORITHM4_H

#include <cstdint>

#include "demosaic/BayerTypes.h"

// Inverse-gradient-weighted green with colour-difference chroma, in two passes over the image.
// Pass 1 writes green into sample 1 of every pixel: a green site keeps its own sample, a red
// or blue site takes the weighted mean of four directional estimates (the neighbouring green
// corrected by half the difference to the same-colour sample two steps away), each weighted by
// the inverse of the gradients in its direction, in single precision with every operation in
// a fixed order (results do not depend on the optimiser) and rounded half away from zero.
// Pass 2 writes red and blue from colour differences to the green plane: along the row and
// the column at green sites, over the four diagonals at red and blue sites, in integers.
// Neighbours beyond an edge are reflected into the image without repeating the edge.
//
// Output mapping: clamped to the output range; 16-bit samples into 8-bit pixels are rounded to
// nearest ((x + 128) >> 8), and pass 2 then reads the stored 8-bit green times 256. The
// fourth sample of a 4-sample pixel is never written. Odd counts are served.
//
// Results: BayerResultUnsupported for a null buffer or a count below 3 (one reflection cannot
// reach into a smaller image), BayerResultUnknownTile for a tile outside 0..3; nothing is
// written unless the result is BayerResultSuccess.
BayerResult BayerToColorAlgorithm4Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm4Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm4Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm4Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm4Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x16* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm4Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x16* destination,
                                         BayerTileIndex tile);

#endif  // VANTREL2_DEMOSAIC_BAYERALGORITHM4_H
