#ifndef VANTREL2_DEMOSAIC_BAYERALGORITHM2_H
#define VANTREL2_DEMOSAIC_BAYERALGORITHM2_H

#include <cstdint>

#include "demosaic/BayerTypes.h"

// Gradient-corrected bilinear demosaic: every pixel at least two pixels inside the image is
// interpolated by the 5 x 5 linear filters of its site in signed 32-bit integer arithmetic
// (divisions round toward zero, then the value is clamped to the output range); the frame
// two pixels wide around it is 2 x 2 block replication of each tile's own four samples.
// 16-bit samples into 8-bit pixels store the high byte of what the 16-bit pixels would hold.
// The fourth sample of a 4-sample pixel is never written.
//
// One member per tile index kTile (0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR) and source and output
// width. Results, checked in this order: BayerResultOddColumnCount, BayerResultOddRowCount,
// then BayerResultUnsupported for a count below 1 or a null buffer; nothing is written unless
// the result is BayerResultSuccess.
template <int kTile>
BayerResult BayerToColorAlgorithm2Kernel(const std::uint8_t* source, std::int32_t rows,
                                         std::int32_t cols, BayerPixel3x8* destination);
template <int kTile>
BayerResult BayerToColorAlgorithm2Kernel(const std::uint8_t* source, std::int32_t rows,
                                         std::int32_t cols, BayerPixel4x8* destination);
template <int kTile>
BayerResult BayerToColorAlgorithm2Kernel(const std::uint16_t* source, std::int32_t rows,
                                         std::int32_t cols, BayerPixel3x8* destination);
template <int kTile>
BayerResult BayerToColorAlgorithm2Kernel(const std::uint16_t* source, std::int32_t rows,
                                         std::int32_t cols, BayerPixel4x8* destination);
template <int kTile>
BayerResult BayerToColorAlgorithm2Kernel(const std::uint16_t* source, std::int32_t rows,
                                         std::int32_t cols, BayerPixel3x16* destination);
template <int kTile>
BayerResult BayerToColorAlgorithm2Kernel(const std::uint16_t* source, std::int32_t rows,
                                         std::int32_t cols, BayerPixel4x16* destination);

#endif  // VANTREL2_DEMOSAIC_BAYERALGORITHM2_H
