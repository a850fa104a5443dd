#ifndef VANTREL2_IMAGING_PRIMITIVES_YUVCONVERSION_H
#define VANTREL2_IMAGING_PRIMITIVES_YUVCONVERSION_H

#include "imaging/primitives/PrimitiveTypes.h"

// Video-range YCbCr (ITU-R BT.601) to 8-bit colour, from the three byte orders of IIDC cameras:
//   4:1:1  U Y0 Y1 V Y2 Y3   (four pixels share one Cb and one Cr)
//   4:2:2  U Y0 V Y1         (two pixels share one Cb and one Cr)
//   4:4:4  U Y V
// The chroma of a group belongs to every pixel of the group; nothing is interpolated.
//
// The arithmetic is fixed point with the coefficients scaled by 8192, and every result is
// exact to the bit:
//   term(s, offset, k) = ((s - offset) * 128 * k) >> 16          (arithmetic shift: floor)
//   R = (term(Y,16,kY) + term(Cr,128,kRcr)                       + rounding) >> 4
//   G = (term(Y,16,kY) + term(Cr,128,-kGcr) + term(Cb,128,-kGcb) + rounding) >> 4
//   B = (term(Y,16,kY)                      + term(Cb,128,kBcb)  + rounding) >> 4
// each saturated to 0..255. kRcr = 13074, kGcr = 6660, kBcb = 16523 everywhere; 4:1:1 uses
// kY = 9536, kGcb = 3203 and no rounding (truncation); 4:2:2 and 4:4:4 use kY = 9535,
// kGcb = 3211 and rounding 8 (to nearest). So Y 16 gives 0 on every path, and Y 235 with
// neutral chroma gives 254 from 4:1:1 and 255 from the others.
//
// The G terms multiply by the negative coefficient and then shift (the floor of the negative
// product), which is what a 16-bit multiply-high of (s - offset) << 7 by -k gives; subtracting
// the floor of the positive product instead would differ by one at some inputs. The terms are
// added in 16 bits with saturation; the coefficients are small enough that it never saturates.
//
// Refusals, before anything is read or written: StatusSizeErr for a width or height of zero or
// less and for a width the layout cannot hold in whole groups (4:1:1 not a multiple of 4, 4:2:2
// odd), StatusNullPtrErr, StatusStepErr for a step shorter than its row.
namespace Vantrel2 {
namespace primitives {

// Channel order and count of the colour result. The four-channel layouts write `alpha` into
// the fourth byte of every pixel.
enum class YuvColorLayout { Bgr, Rgb, Bgra, Rgba };

Status Yuv411ToColor_8u(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                        std::ptrdiff_t dstStep, Size size, YuvColorLayout layout, uint8_t alpha);
Status Yuv422ToColor_8u(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                        std::ptrdiff_t dstStep, Size size, YuvColorLayout layout, uint8_t alpha);
Status Yuv444ToColor_8u(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                        std::ptrdiff_t dstStep, Size size, YuvColorLayout layout, uint8_t alpha);

}  // namespace primitives
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_YUVCONVERSION_H
