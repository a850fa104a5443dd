#ifndef VANTREL2_IMAGING_PRIMITIVES_PRIMITIVESCALE_H
#define VANTREL2_IMAGING_PRIMITIVES_PRIMITIVESCALE_H

#include "imaging/primitives/PrimitiveTypes.h"

namespace Vantrel2 {
namespace primitives {

enum AlgHint { AlgHintNone = 0, AlgHintFast = 1, AlgHintAccurate = 2 };
enum DitherType { DitherNone = 0 };

// Full-range integer scaling of 16-bit samples to 8 bits, every channel (the fourth too): with
// t = v - 32768, the result is ((t - (t >> 8)) >> 8) + 128 (arithmetic shifts). This is
// v x 255 / 65535 rounded to nearest except at v = 257k + 128 (k = 0..127), which give k + 1.
// The hint is accepted and does not change the result.
Status Scale_16u8u_C3R(const uint16_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                       std::ptrdiff_t dstStep, Size size, AlgHint hint);
Status Scale_16u8u_C4R(const uint16_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                       std::ptrdiff_t dstStep, Size size, AlgHint hint);

// Bit-depth reduction to `levels` levels; this library supports 256 levels without noise or
// dither: v becomes round(v x 255 / 65535), which is (2v + 257) / 514 in integers. Other
// arguments answer StatusBadArgErr.
Status ReduceBits_16u8u_C1R(const uint16_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                            std::ptrdiff_t dstStep, Size size, int noise, DitherType dither,
                            int levels);

}  // namespace primitives
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_PRIMITIVESCALE_H
