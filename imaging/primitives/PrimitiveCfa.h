#ifndef VANTREL2_IMAGING_PRIMITIVES_PRIMITIVECFA_H
#define VANTREL2_IMAGING_PRIMITIVES_PRIMITIVECFA_H

#include <cstddef>
#include <cstdint>

#include "imaging/primitives/PrimitiveTypes.h"

namespace Vantrel2 {
namespace primitives {

// The colours of the top-left 2 x 2 tile of a colour filter array.
enum BayerGrid : int { BayerGridBggr = 0, BayerGridRggb = 1, BayerGridGbrg = 2, BayerGridGrbg = 3 };

// Colour filter array to red-first RGB, by bilinear interpolation: each missing colour is the
// mean of its nearest same-colour neighbours, two of them (rounded, (a + b + 1) >> 1) for red
// and blue at green sites, four ((a + b + c + d + 2) >> 2) for green at red and blue sites and
// for red at blue sites and back. Beyond the image the array is mirrored about its edge pixel
// (index -1 reads 1, index n reads n - 2), so borders keep their colour phase; an image one
// pixel across reads its only line. This is our own definition of the demosaic, chosen for the
// method that stands for an outside library's filter-array conversion; interpolation must be 0.
// size is the whole image (columns x rows); the steps are in bytes.
Status CFAToRGB_8u_C1C3R(const uint8_t* src, Size size, std::ptrdiff_t srcStep, uint8_t* dst,
                         std::ptrdiff_t dstStep, BayerGrid grid, int interpolation);
Status CFAToRGB_16u_C1C3R(const uint16_t* src, Size size, std::ptrdiff_t srcStep, uint16_t* dst,
                          std::ptrdiff_t dstStep, BayerGrid grid, int interpolation);

}  // namespace primitives
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_PRIMITIVECFA_H
