#ifndef VANTREL2_DEMOSAIC_BAYERALGORITHM4VECTOR_H
#define VANTREL2_DEMOSAIC_BAYERALGORITHM4VECTOR_H

#include <cstdint>

#include "demosaic/BayerTypes.h"

// Both passes of the inverse-gradient demosaic on sixteen pixels of a row at a time, in
// 256-bit vectors. Each lane makes the same single-precision operations in the same order as
// the per-pixel code (vector division and multiplication round exactly as the scalar ones; no
// fused or approximate instruction is used), and the integer pass is exact, so the results are
// the per-pixel code's to the bit.

// Whether this processor runs the vector passes (AVX2).
bool BayerAlgorithm4HasVectorPass();

// Green of pixels c to c + 15 of a row at least two rows inside the image, c a red or blue
// site: sample 1 of each, through the output mapping. Runs from firstCol while c + 18 <= cols;
// returns the first column left for the caller.
template <typename Sample, typename Pixel>
std::int32_t BayerAlgorithm4VectorGreens(const Sample* sourceRow, std::int32_t cols,
                                         Pixel* destinationRow, std::int32_t firstCol);

// Red and blue of pixels c to c + 15 of a row with rows above and below, c a red or blue site,
// from the sources and the green planes of the three rows: samples 0 and 2, the row's own
// colour into ownSample. Runs from firstCol while c + 17 <= cols; returns the first column
// left for the caller.
template <typename Sample, typename Pixel>
std::int32_t BayerAlgorithm4VectorChroma(const Sample* up, const Sample* at, const Sample* down,
                                         const Pixel* greenUp, Pixel* out, const Pixel* greenDown,
                                         std::int32_t cols, std::int32_t firstCol, int ownSample);

#endif  // VANTREL2_DEMOSAIC_BAYERALGORITHM4VECTOR_H
