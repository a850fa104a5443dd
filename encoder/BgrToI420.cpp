#include "BgrToI420.h"

namespace halvorn {

namespace {

// Coefficients scaled by 256; the rounding constant 128 and the offsets place the results in
// studio range.
inline uint8_t LumaOf(int b, int g, int r) {
    return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

}  // namespace

void BgrToI420(const uint8_t* bgr, size_t stride, uint32_t width, uint32_t height, uint8_t* y,
               uint8_t* u, uint8_t* v) {
    const size_t halfWidth = width / 2;
    for (uint32_t row = 0; row + 1 < height; row += 2) {
        const uint8_t* top = bgr + stride * row;
        const uint8_t* bottom = top + stride;
        uint8_t* yTop = y + static_cast<size_t>(width) * row;
        uint8_t* yBottom = yTop + width;
        uint8_t* uRow = u + halfWidth * (row / 2);
        uint8_t* vRow = v + halfWidth * (row / 2);
        for (size_t pair = 0; pair < halfWidth; ++pair) {
            const uint8_t* t = top + pair * 6;
            const uint8_t* d = bottom + pair * 6;
            yTop[2 * pair] = LumaOf(t[0], t[1], t[2]);
            yTop[2 * pair + 1] = LumaOf(t[3], t[4], t[5]);
            yBottom[2 * pair] = LumaOf(d[0], d[1], d[2]);
            yBottom[2 * pair + 1] = LumaOf(d[3], d[4], d[5]);
            // Sums of four samples, so the chroma coefficients carry a further factor of 4.
            const int b = t[0] + t[3] + d[0] + d[3];
            const int g = t[1] + t[4] + d[1] + d[4];
            const int r = t[2] + t[5] + d[2] + d[5];
            uRow[pair] = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
            vRow[pair] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
        }
    }
}

}  // namespace halvorn
