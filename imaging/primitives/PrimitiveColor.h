#ifndef VANTREL2_IMAGING_PRIMITIVES_PRIMITIVECOLOR_H
#define VANTREL2_IMAGING_PRIMITIVES_PRIMITIVECOLOR_H

#include "imaging/primitives/PrimitiveTypes.h"

namespace Vantrel2 {
namespace primitives {

// Luminance of red-first pixels with the weights 0.299, 0.587 and 0.114 in Q14 fixed point:
// (4899 R + 9617 G + 1868 B + 8192) >> 14. The weights add up to 16384, so greys and white map to
// themselves. This is the library's own definition; no other library's rounding is claimed.
Status RGBToGray_8u_C3C1R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                          std::ptrdiff_t dstStep, Size size);
// The same luminance of blue-first pixels.
Status BGRToGray_8u_C3C1R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                          std::ptrdiff_t dstStep, Size size);

}  // namespace primitives
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_PRIMITIVECOLOR_H
