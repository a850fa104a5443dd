/*
 * Maps a source kind and an output kind to one of six kernels and calls it through a table of
 * function pointers. The dispatcher first mirrors the tile for red-first outputs, then asks the
 * selector for a row, views the untyped buffers as the types of that row and hands back the
 * kernel's result. Neither buffer is touched before a kernel runs.
 */
#include "demosaic/BayerKernelTable.h"

#include "demosaic/BayerToColor.h"

BayerKernelRow BayerSelectKernelRow(BayerSourceKind sourceKind, BayerOutputKind outputKind) {
    // Without this bound a kind below 2 would wrap in the unsigned subtraction: 0 would give
    // 0xFFFFFFFE, land in group 2 and pass as a 16-bit output.
    if (outputKind < BayerOutputBgr8 || outputKind > BayerOutputRgbu16) {
        return BayerKernelRow::Unsupported;
    }
    // 2..5 and 6..9 both run blue, blue with a fourth sample, 16-bit, 16-bit with a fourth.
    const unsigned int group = (static_cast<unsigned int>(outputKind) - BayerOutputBgr8) % 4;
    // Eight-bit samples have rows only for the 8-bit outputs, groups 0 and 1.
    if (sourceKind == BayerSource8Bit) {
        return group < 2 ? static_cast<BayerKernelRow>(group) : BayerKernelRow::Unsupported;
    }
    // Rows 2 to 5 follow the order of the groups, so kind 8 gives (8 - 2) % 4 = 2 and row 4,
    // Source16ToBgr16.
    if (sourceKind == BayerSource16Bit) {
        return static_cast<BayerKernelRow>(2 + group);
    }
    return BayerKernelRow::Unsupported;
}

BayerResult BayerDispatchToKernel(const BayerKernelTable& kernels, BayerSourceKind sourceKind,
                                  const void* source, unsigned int rows, unsigned int cols,
                                  BayerOutputKind outputKind, void* destination,
                                  BayerTileIndex tile) {
    // An index outside 0..3 turns into BayerTileInvalid here and is still passed to the kernel.
    if (BayerIsRedFirst(outputKind)) {
        tile = MirrorBayerTile(tile);
    }
    const auto* source8 = static_cast<const std::uint8_t*>(source);
    const auto* source16 = static_cast<const std::uint16_t*>(source);
    switch (BayerSelectKernelRow(sourceKind, outputKind)) {
        case BayerKernelRow::Source8ToBgr8:
            return kernels.source8ToBgr8(source8, rows, cols,
                                         static_cast<BayerPixel3x8*>(destination), tile);
        case BayerKernelRow::Source8ToBgru8:
            return kernels.source8ToBgru8(source8, rows, cols,
                                          static_cast<BayerPixel4x8*>(destination), tile);
        case BayerKernelRow::Source16ToBgr8:
            return kernels.source16ToBgr8(source16, rows, cols,
                                          static_cast<BayerPixel3x8*>(destination), tile);
        case BayerKernelRow::Source16ToBgru8:
            return kernels.source16ToBgru8(source16, rows, cols,
                                           static_cast<BayerPixel4x8*>(destination), tile);
        case BayerKernelRow::Source16ToBgr16:
            return kernels.source16ToBgr16(source16, rows, cols,
                                           static_cast<BayerPixel3x16*>(destination), tile);
        case BayerKernelRow::Source16ToBgru16:
            return kernels.source16ToBgru16(source16, rows, cols,
                                            static_cast<BayerPixel4x16*>(destination), tile);
        case BayerKernelRow::Unsupported:
            break;
    }
    return BayerResultUnsupported;
}
