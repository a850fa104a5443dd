#ifndef VANTREL2_DEMOSAIC_BAYERALGORITHM0_H
#define VANTREL2_DEMOSAIC_BAYERALGORITHM0_H

#include <cstdint>

#include "demosaic/BayerTypes.h"

// Block replication: every 2 x 2 tile becomes four pixels that share the tile's R and B
// samples; green sites keep their own green, R and B sites get the truncated mean of the
// tile's two greens. 16-bit samples reduced to 8 bits keep their high byte. The fourth sample
// of a 4-sample pixel is left as it was. No output pixel depends on another tile, so disjoint
// row ranges that start at even rows may run at once.
//
// Any size is served: a last half tile of an odd row or column count is completed from the
// same-colour sample two rows or columns back (a single row or column, which has none, from
// the tile's own other sample), and nothing outside the two buffers is touched.
BayerResult BayerToColorAlgorithm0Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm0Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm0Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm0Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm0Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x16* destination,
                                         BayerTileIndex tile);
BayerResult BayerToColorAlgorithm0Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x16* destination,
                                         BayerTileIndex tile);

#endif  // VANTREL2_DEMOSAIC_BAYERALGORITHM0_H
