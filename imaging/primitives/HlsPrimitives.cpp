#include "imaging/primitives/HlsPrimitives.h"

#include <algorithm>

namespace Vantrel2 {
namespace primitives {

namespace {

// Exact division by multiplication: for numerators below 2^20 and divisors below 2^12,
// (n * (floor(2^32 / d) + 1)) >> 32 equals n / d, since n times the rounding excess stays below
// 2^32.
struct Reciprocals {
    uint64_t hue[256];         // divisor 12 d: hue rounding of 256 n / (6 d)
    uint64_t saturation[256];  // divisor 2 e: saturation rounding of 255 d / e
    Reciprocals() {
        hue[0] = 0;
        saturation[0] = 0;
        for (uint64_t d = 1; d < 256; ++d) {
            hue[d] = (uint64_t{1} << 32) / (12 * d) + 1;
            saturation[d] = (uint64_t{1} << 32) / (2 * d) + 1;
        }
    }
};

const Reciprocals& Tables() {
    static const Reciprocals tables;
    return tables;
}

inline void PixelToHls(const Reciprocals& t, unsigned r, unsigned g, unsigned b, uint8_t* out) {
    const unsigned mx = std::max(r, std::max(g, b));
    const unsigned mn = std::min(r, std::min(g, b));
    const unsigned sum = mx + mn;
    const unsigned d = mx - mn;
    unsigned h = 0;
    unsigned s = 0;
    if (d != 0) {
        const unsigned e = sum <= 255 ? sum : 510 - sum;
        s = static_cast<unsigned>(((510u * d + e) * t.saturation[e]) >> 32);
        // Sixths of the hue circle: 0..6 d, red at 0, green at 2 d, blue at 4 d.
        int n;
        if (mx == r) {
            n = static_cast<int>(g) - static_cast<int>(b);
            if (n < 0) {
                n += 6 * static_cast<int>(d);
            }
        } else if (mx == g) {
            n = 2 * static_cast<int>(d) + static_cast<int>(b) - static_cast<int>(r);
        } else {
            n = 4 * static_cast<int>(d) + static_cast<int>(r) - static_cast<int>(g);
        }
        h = static_cast<unsigned>(((512ull * static_cast<unsigned>(n) + 6ull * d) * t.hue[d]) >>
                                  32);
        h = std::min(h, 255u);
    }
    out[0] = static_cast<uint8_t>(h);
    out[1] = static_cast<uint8_t>((sum + 1) >> 1);
    out[2] = static_cast<uint8_t>(s);
}

template <int kPixelBytes, int kRed, int kBlue>
int ToHls(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
    if (src == nullptr || dst == nullptr) {
        return StatusNullPtrErr;
    }
    if (width < 1 || height < 1) {
        return StatusSizeErr;
    }
    const long long rowBytes = static_cast<long long>(width) * kPixelBytes;
    if (srcStep < rowBytes || dstStep < rowBytes) {
        return StatusStepErr;
    }
    const Reciprocals& t = Tables();
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + static_cast<size_t>(y) * srcStep;
        uint8_t* o = dst + static_cast<size_t>(y) * dstStep;
        for (int x = 0; x < width; ++x, s += kPixelBytes, o += kPixelBytes) {
            PixelToHls(t, s[kRed], s[1], s[kBlue], o);
        }
    }
    return StatusOk;
}

}  // namespace

int RGBToHLS_8u_C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                    int height) {
    return ToHls<3, 0, 2>(src, srcStep, dst, dstStep, width, height);
}

int BGRToHLS_8u_C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                    int height) {
    return ToHls<3, 2, 0>(src, srcStep, dst, dstStep, width, height);
}

int RGBToHLS_8u_AC4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                     int height) {
    return ToHls<4, 0, 2>(src, srcStep, dst, dstStep, width, height);
}

int BGRToHLS_8u_AC4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                     int height) {
    return ToHls<4, 2, 0>(src, srcStep, dst, dstStep, width, height);
}

}  // namespace primitives
}  // namespace Vantrel2
