#ifndef VANTREL2_DEMOSAIC_BAYERKERNELTABLE_H
#define VANTREL2_DEMOSAIC_BAYERKERNELTABLE_H

#include <cstdint>

#include "demosaic/BayerTypes.h"

// The six source and output combinations the library serves, in the order of its kernel
// tables. Red-first output kinds share the member of their blue-first twin.
enum class BayerKernelRow : int {
    Source8ToBgr8 = 0,
    Source8ToBgru8 = 1,
    Source16ToBgr8 = 2,
    Source16ToBgru8 = 3,
    Source16ToBgr16 = 4,
    Source16ToBgru16 = 5,
    Unsupported = -1
};

// The member for a source kind and output kind, or Unsupported for every other combination.
BayerKernelRow BayerSelectKernelRow(BayerSourceKind sourceKind, BayerOutputKind outputKind);

// True for the red-first kinds 6 to 9, which run their kernel with the tile mirrored.
inline bool BayerIsRedFirst(BayerOutputKind outputKind) {
    return outputKind >= BayerOutputRgb8 && outputKind <= BayerOutputRgbu16;
}

// The six kernels of an algorithm whose kernels take the tile index as their last argument.
struct BayerKernelTable {
    BayerResult (*source8ToBgr8)(const std::uint8_t*, unsigned int, unsigned int, BayerPixel3x8*,
                                 BayerTileIndex);
    BayerResult (*source8ToBgru8)(const std::uint8_t*, unsigned int, unsigned int, BayerPixel4x8*,
                                  BayerTileIndex);
    BayerResult (*source16ToBgr8)(const std::uint16_t*, unsigned int, unsigned int, BayerPixel3x8*,
                                  BayerTileIndex);
    BayerResult (*source16ToBgru8)(const std::uint16_t*, unsigned int, unsigned int, BayerPixel4x8*,
                                   BayerTileIndex);
    BayerResult (*source16ToBgr16)(const std::uint16_t*, unsigned int, unsigned int,
                                   BayerPixel3x16*, BayerTileIndex);
    BayerResult (*source16ToBgru16)(const std::uint16_t*, unsigned int, unsigned int,
                                    BayerPixel4x16*, BayerTileIndex);
};

// The common dispatcher of such algorithms: mirrors the tile for the red-first kinds, picks the
// member and returns its result; an unserved combination is BayerResultUnsupported and
// touches nothing.
BayerResult BayerDispatchToKernel(const BayerKernelTable& kernels, BayerSourceKind sourceKind,
                                  const void* source, unsigned int rows, unsigned int cols,
                                  BayerOutputKind outputKind, void* destination,
                                  BayerTileIndex tile);

// Defines an algorithm's six public kernel overloads `kernel`, each forwarding to the file's
// own function template Kernel(source, rows, cols, destination, tile), and its dispatcher
// `dispatcher` over them, so the algorithms that share that shape share this scaffolding.
#define VT2_BAYER_KERNEL_OVERLOAD(kernel, SampleType, PixelType)                       \
    BayerResult kernel(const SampleType* source, unsigned int rows, unsigned int cols, \
                       PixelType* destination, BayerTileIndex tile) {                  \
        return Kernel(source, rows, cols, destination, tile);                          \
    }
#define VT2_BAYER_KERNELS_AND_DISPATCHER(kernel, dispatcher)                                  \
    VT2_BAYER_KERNEL_OVERLOAD(kernel, std::uint8_t, BayerPixel3x8)                            \
    VT2_BAYER_KERNEL_OVERLOAD(kernel, std::uint8_t, BayerPixel4x8)                            \
    VT2_BAYER_KERNEL_OVERLOAD(kernel, std::uint16_t, BayerPixel3x8)                           \
    VT2_BAYER_KERNEL_OVERLOAD(kernel, std::uint16_t, BayerPixel4x8)                           \
    VT2_BAYER_KERNEL_OVERLOAD(kernel, std::uint16_t, BayerPixel3x16)                          \
    VT2_BAYER_KERNEL_OVERLOAD(kernel, std::uint16_t, BayerPixel4x16)                          \
    BayerResult dispatcher(BayerSourceKind sourceKind, const void* source, unsigned int rows, \
                           unsigned int cols, BayerOutputKind outputKind, void* destination,  \
                           BayerTileIndex tile) {                                             \
        static constexpr BayerKernelTable kKernels = {kernel, kernel, kernel,                 \
                                                      kernel, kernel, kernel};                \
        return BayerDispatchToKernel(kKernels, sourceKind, source, rows, cols, outputKind,    \
                                     destination, tile);                                      \
    }

#endif  // VANTREL2_DEMOSAIC_BAYERKERNELTABLE_H
