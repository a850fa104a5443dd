#ifndef VANTREL2_IMAGING_PRIMITIVES_STATISTICSPRIMITIVES_H
#define VANTREL2_IMAGING_PRIMITIVES_STATISTICSPRIMITIVES_H

#include <cstdint>

#include "imaging/primitives/PrimitiveStatus.h"

namespace Vantrel2 {
namespace primitives {

// Histogram, mean and minimum/maximum over a region of width x height pixels whose rows start
// srcStep bytes apart. C1: one sample per pixel; C3: three interleaved 8-bit samples; AC4: four
// bytes per pixel of which the fourth is not read. Results of the multi-channel forms are in the
// order of the bytes in a pixel. Each form answers StatusNullPtrErr, StatusSizeErr (width or
// height below 1) or StatusStepErr (srcStep below a row of pixels) before it reads anything.

// hist[k] counts the samples v with levels[k] <= v < levels[k + 1], k = 0 .. nLevels - 2, so the
// levels 0, 1, ..., 256 give one entry per 8-bit value. Fewer than two levels:
// StatusHistoLevelsErr.
int HistogramRange_8u_C1R(const uint8_t* src, int srcStep, int width, int height, int* hist,
                          const int* levels, int nLevels);
int HistogramRange_16u_C1R(const uint16_t* src, int srcStep, int width, int height, int* hist,
                           const int* levels, int nLevels);
int HistogramRange_8u_C3R(const uint8_t* src, int srcStep, int width, int height, int* hist[3],
                          const int* levels[3], const int nLevels[3]);
int HistogramRange_8u_AC4R(const uint8_t* src, int srcStep, int width, int height, int* hist[3],
                           const int* levels[3], const int nLevels[3]);

// The exact mean: the 64-bit integer sum divided by the pixel count in double precision.
int Mean_8u_C1R(const uint8_t* src, int srcStep, int width, int height, double* mean);
int Mean_16u_C1R(const uint16_t* src, int srcStep, int width, int height, double* mean);
int Mean_8u_C3R(const uint8_t* src, int srcStep, int width, int height, double mean[3]);
int Mean_8u_AC4R(const uint8_t* src, int srcStep, int width, int height, double mean[3]);

int MinMax_8u_C1R(const uint8_t* src, int srcStep, int width, int height, uint8_t* min,
                  uint8_t* max);
int MinMax_16u_C1R(const uint16_t* src, int srcStep, int width, int height, uint16_t* min,
                   uint16_t* max);
int MinMax_8u_C3R(const uint8_t* src, int srcStep, int width, int height, uint8_t min[3],
                  uint8_t max[3]);
int MinMax_8u_AC4R(const uint8_t* src, int srcStep, int width, int height, uint8_t min[3],
                   uint8_t max[3]);

}  // namespace primitives
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_STATISTICSPRIMITIVES_H
