#include "imaging/primitives/PrimitiveColor.h"

namespace Vantrel2 {
namespace primitives {

Status RGBToGray_8u_C3C1R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                          std::ptrdiff_t dstStep, Size size) {
    const Status status = detail::CheckSrcDst(src, srcStep, 3, dst, dstStep, 1, size);
    if (status != StatusOk) {
        return status;
    }
    for (long y = 0; y < size.height; ++y) {
        const uint8_t* s = detail::Row(src, srcStep, y);
        uint8_t* d = detail::Row(dst, dstStep, y);
        for (long x = 0; x < size.width; ++x) {
            const uint32_t sum = 4899u * s[3 * x] + 9617u * s[3 * x + 1] + 1868u * s[3 * x + 2];
            d[x] = static_cast<uint8_t>((sum + 8192u) >> 14);
        }
    }
    return StatusOk;
}

}  // namespace primitives
}  // namespace Vantrel2
