/*
 * Turns interleaved three-channel bytes into one luminance byte per pixel. Both public functions
 * only pick a weight table that matches the byte order of their source and share one helper. That
 * helper checks the two images, returns a failing status before anything is written, and otherwise
 * runs the weighted-sum kernel row by row.
 */
#include "imaging/primitives/PrimitiveColor.h"

#include "imaging/primitives/PrimitiveRowKernels.h"

namespace Vantrel2 {
namespace primitives {

namespace {

Status WeightedToGray(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                      std::ptrdiff_t dstStep, Size size, const int weights[3]) {
    const Status status = detail::CheckSrcDst(src, srcStep, 3, dst, dstStep, 1, size);
    if (status != StatusOk) {
        return status;
    }
    for (long y = 0; y < size.height; ++y) {
        kernels::Weighted3To1(detail::Row(src, srcStep, y), detail::Row(dst, dstStep, y),
                              size.width, weights);
    }
    return StatusOk;
}

}  // namespace

Status RGBToGray_8u_C3C1R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                          std::ptrdiff_t dstStep, Size size) {
    // Entry 0 weighs byte 0, here red: pure red gives (255 * 4899 + 8192) >> 14 = 76.
    static const int weights[3] = {4899, 9617, 1868};
    return WeightedToGray(src, srcStep, dst, dstStep, size, weights);
}

Status BGRToGray_8u_C3C1R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                          std::ptrdiff_t dstStep, Size size) {
    static const int weights[3] = {1868, 9617, 4899};
    return WeightedToGray(src, srcStep, dst, dstStep, size, weights);
}

}  // namespace primitives
}  // namespace Vantrel2
