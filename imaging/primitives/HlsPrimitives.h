#ifndef VANTREL2_IMAGING_PRIMITIVES_HLSPRIMITIVES_H
#define VANTREL2_IMAGING_PRIMITIVES_HLSPRIMITIVES_H

#include <cstdint>

#include "imaging/primitives/PrimitiveStatus.h"

namespace Vantrel2 {
namespace primitives {

// RGB (or BGR) to hue, lightness and saturation, written H, L, S in that order, each at full
// 8-bit scale and rounded to nearest (halves up) from the exact rational value, so the result
// does not depend on floating point. With M = max(R, G, B), m = min(R, G, B), d = M - m:
//   L = (M + m) / 2
//   S = 0 when d = 0; else 255 d / (M + m) when M + m <= 255; else 255 d / (510 - M - m)
//   H = 0 when d = 0; else hue in degrees (0 <= h < 360, red at 0, green at 120, blue at 240)
//       times 256 / 360, and the half step below 360 degrees that would round to 256 is 255.
// This is our own definition: the imaging primitives it stands in for do not state theirs.
// C3 reads and writes 3-byte pixels; AC4 reads 4-byte pixels, ignores their fourth byte and
// leaves the fourth byte of each destination pixel as it was. Statuses as in
// StatisticsPrimitives.h, StatusStepErr for either step.
int RGBToHLS_8u_C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                    int height);
int BGRToHLS_8u_C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                    int height);
int RGBToHLS_8u_AC4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                     int height);
int BGRToHLS_8u_AC4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                     int height);

}  // namespace primitives
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_HLSPRIMITIVES_H
