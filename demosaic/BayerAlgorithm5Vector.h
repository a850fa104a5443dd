#ifndef VANTREL2_DEMOSAIC_BAYERALGORITHM5VECTOR_H
#define VANTREL2_DEMOSAIC_BAYERALGORITHM5VECTOR_H

#include <cstdint>

#include "demosaic/BayerTypes.h"

// The interior pass of the gradient-weighted demosaic, eight quads at a time in 256-bit
// vectors. Gives exactly what the per-pixel interpolators give (the vector lanes do the same
// integer arithmetic; the one division is made in double precision, which truncates exactly
// for operands of the sizes that occur).

// Whether this processor runs the vector pass (AVX2).
bool BayerAlgorithm5HasVectorPass();

// Interpolates the quads anchored in row r (green at (r, c), B-role at (r, c + 1), R-role at
// (r + 1, c), green at (r + 1, c + 1)) for c = firstCol, firstCol + 2, ... in whole runs of
// eight quads while their 5 x 5 neighbourhoods lie inside the image, with samples 0 and 2 in
// their final places. Returns the column of the first quad it left for the caller. Only when
// BayerAlgorithm5HasVectorPass() is true.
template <typename Sample, typename Pixel>
std::uint32_t BayerAlgorithm5VectorQuadRow(const Sample* source, std::uint32_t cols,
                                           Pixel* destination, std::uint32_t r,
                                           std::uint32_t firstCol);

#endif  // VANTREL2_DEMOSAIC_BAYERALGORITHM5VECTOR_H
