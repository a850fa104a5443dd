#include "demosaic/BayerToColor.h"

// Not built yet: every request is answered as unsupported and nothing is written.
BayerResult BayerToColorAlgorithm2(BayerSourceKind, const void*, unsigned int, unsigned int,
                                   BayerOutputKind, void*, BayerTileIndex) {
    return BayerResultUnsupported;
}
