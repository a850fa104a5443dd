#ifndef VANTREL2_DEMOSAIC_BAYERTOCOLOR_H
#define VANTREL2_DEMOSAIC_BAYERTOCOLOR_H

#include "demosaic/BayerTypes.h"

// The one entry of the demosaic library. source holds rows x cols packed samples of the
// source kind, destination rows x cols packed pixels of the output kind; the caller
// guarantees both sizes (nothing here can check them). Re-entrant: calls on different buffers
// may run at once. Only an allocation failure throws (std::bad_alloc).
BayerResult BayerToColor(BayerSourceKind sourceKind, const void* source, unsigned int rows,
                         unsigned int cols, BayerOutputKind outputKind, void* destination,
                         BayerAlgorithm algorithm, BayerTileIndex tile);

// The dispatchers, one per algorithm, each with the arguments of BayerToColor but the
// algorithm. Each lives in the file of its algorithm.
BayerResult BayerToColorAlgorithm0(BayerSourceKind sourceKind, const void* source,
                                   unsigned int rows, unsigned int cols, BayerOutputKind outputKind,
                                   void* destination, BayerTileIndex tile);
BayerResult BayerToColorAlgorithm1(BayerSourceKind sourceKind, const void* source,
                                   unsigned int rows, unsigned int cols, BayerOutputKind outputKind,
                                   void* destination, BayerTileIndex tile);
BayerResult BayerToColorAlgorithm2(BayerSourceKind sourceKind, const void* source,
                                   unsigned int rows, unsigned int cols, BayerOutputKind outputKind,
                                   void* destination, BayerTileIndex tile);
BayerResult BayerToColorAlgorithm3(BayerSourceKind sourceKind, const void* source,
                                   unsigned int rows, unsigned int cols, BayerOutputKind outputKind,
                                   void* destination, BayerTileIndex tile);
BayerResult BayerToColorAlgorithm4(BayerSourceKind sourceKind, const void* source,
                                   unsigned int rows, unsigned int cols, BayerOutputKind outputKind,
                                   void* destination, BayerTileIndex tile);
BayerResult BayerToColorAlgorithm5(BayerSourceKind sourceKind, const void* source,
                                   unsigned int rows, unsigned int cols, BayerOutputKind outputKind,
                                   void* destination, BayerTileIndex tile);

// Exchanges the R and B sites of a tile (RGGB with BGGR, GRBG with GBRG), which makes a
// blue-first kernel write red first; any index outside 0..3 becomes BayerTileInvalid.
BayerTileIndex MirrorBayerTile(BayerTileIndex tile);

#endif  // VANTREL2_DEMOSAIC_BAYERTOCOLOR_H
