/*
 * Turns 16-bit images into 8-bit ones row by row, with two roundings that differ at a few values.
 * The three- and four-channel scalings share one routine that treats a row as a flat run of
 * samples, while the single-channel reduction has its own loops. Arguments are checked before a
 * pixel is touched. Each row then goes sixteen samples at a time, and a scalar form that must give
 * the same bytes finishes what is left.
 */
#include "imaging/primitives/PrimitiveScale.h"

#include <emmintrin.h>

namespace Vantrel2 {
namespace primitives {

using detail::CheckSrcDst;
using detail::Load;
using detail::Row;

namespace {

// In 16-bit signed arithmetic throughout, so the loop vectorises.
inline uint8_t ScaleSample(uint16_t v) {
    // Flipping the top bit subtracts 32768, and u then stays within -32640 to 32640, so nothing
    // leaves 16 bits. For v = 128, t is -32640, t >> 8 is -128, u is -32512 and the result is -127
    // + 128 = 1.
    const int16_t t = static_cast<int16_t>(v ^ 0x8000u);
    const int16_t u = static_cast<int16_t>(t - (t >> 8));
    return static_cast<uint8_t>((u >> 8) + 128);
}

Status ScaleRows(const uint16_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
                 Size size, long channels) {
    const Status status = CheckSrcDst(src, srcStep, 2 * channels, dst, dstStep, channels, size);
    if (status != StatusOk) {
        return status;
    }
    const long samples = size.width * channels;
    // ScaleSample sixteen samples at a time, in the same 16-bit lanes; unaligned loads, so a
    // row may start at any byte.
    const __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i offset = _mm_set1_epi16(128);
    auto scale = [&](__m128i v) {
        const __m128i t = _mm_xor_si128(v, sign);
        const __m128i u = _mm_sub_epi16(t, _mm_srai_epi16(t, 8));
        return _mm_add_epi16(_mm_srai_epi16(u, 8), offset);
    };
    for (long y = 0; y < size.height; ++y) {
        const uint16_t* s = Row(src, srcStep, y);
        uint8_t* d = Row(dst, dstStep, y);
        long x = 0;
        for (; x + 16 <= samples; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 8));
            // Both halves already lie in 0 to 255, so the saturating pack only narrows them and
            // never clamps.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                             _mm_packus_epi16(scale(a), scale(b)));
        }
        for (; x < samples; ++x) {
            d[x] = ScaleSample(Load(s + x));
        }
    }
    return StatusOk;
}

}  // namespace

Status Scale_16u8u_C3R(const uint16_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                       std::ptrdiff_t dstStep, Size size, AlgHint) {
    return ScaleRows(src, srcStep, dst, dstStep, size, 3);
}

Status Scale_16u8u_C4R(const uint16_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                       std::ptrdiff_t dstStep, Size size, AlgHint) {
    return ScaleRows(src, srcStep, dst, dstStep, size, 4);
}

Status ReduceBits_16u8u_C1R(const uint16_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                            std::ptrdiff_t dstStep, Size size, int noise, DitherType dither,
                            int levels) {
    const Status status = CheckSrcDst(src, srcStep, 2, dst, dstStep, 1, size);
    if (status != StatusOk) {
        return status;
    }
    // Tested after the pointers, size and steps, so a call wrong in both ways gets the shared code
    // first.
    if (noise != 0 || dither != DitherNone || levels != 256) {
        return StatusBadArgErr;
    }
    // round(v / 257) = (v x 65281 + 2^23) >> 24 for every 16-bit v, which in 16-bit lanes is
    // ((v x 65281) >> 16 + 128) >> 8.
    const __m128i multiplier = _mm_set1_epi16(static_cast<short>(65281));
    const __m128i half = _mm_set1_epi16(128);
    for (long y = 0; y < size.height; ++y) {
        const uint16_t* s = Row(src, srcStep, y);
        uint8_t* d = Row(dst, dstStep, y);
        long x = 0;
        for (; x + 16 <= size.width; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 8));
            const __m128i qa =
                _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(a, multiplier), half), 8);
            const __m128i qb =
                _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(b, multiplier), half), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(qa, qb));
        }
        for (; x < size.width; ++x) {
            // Must agree with the vector path: 128 gives 513 / 514 = 0 and 129 gives 515 / 514 =
            // 1, whereas ScaleSample turns 128 into 1.
            d[x] = static_cast<uint8_t>((2u * Load(s + x) + 257u) / 514u);
        }
    }
    return StatusOk;
}

}  // namespace primitives
}  // namespace Vantrel2
