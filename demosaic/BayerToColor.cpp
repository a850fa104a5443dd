/*
 * Checks the algorithm number and forwards the call unchanged to that algorithm's dispatcher, and
 * supplies the tile mirroring used for red-first outputs.
 */
#include "demosaic/BayerToColor.h"

BayerResult BayerToColor(BayerSourceKind sourceKind, const void* source, unsigned int rows,
                         unsigned int cols, BayerOutputKind outputKind, void* destination,
                         BayerAlgorithm algorithm, BayerTileIndex tile) {
    using Dispatcher = BayerResult (*)(BayerSourceKind, const void*, unsigned int, unsigned int,
                                       BayerOutputKind, void*, BayerTileIndex);
    // The position in this array is the algorithm number, so its order must match BayerAlgorithm.
    static constexpr Dispatcher kDispatchers[] = {
        BayerToColorAlgorithm0, BayerToColorAlgorithm1, BayerToColorAlgorithm2,
        BayerToColorAlgorithm3, BayerToColorAlgorithm4, BayerToColorAlgorithm5,
    };
    // Compared unsigned, so negative algorithms are refused too.
    const auto index = static_cast<std::uint32_t>(algorithm);
    if (index >= sizeof(kDispatchers) / sizeof(kDispatchers[0])) {
        return BayerResultUnsupported;
    }
    return kDispatchers[index](sourceKind, source, rows, cols, outputKind, destination, tile);
}

BayerTileIndex MirrorBayerTile(BayerTileIndex tile) {
    // The comparison guards the subtraction, which would wrap for 4 and up; 0 becomes 3 and 1
    // becomes 2.
    return tile <= BayerTileBggr ? BayerTileBggr - tile : BayerTileInvalid;
}
