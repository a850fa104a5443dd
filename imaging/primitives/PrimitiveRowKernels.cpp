/*
 * Converts single rows of packed pixels: channel shuffles, grey expansion, weighted sums and
 * 12-bit unpacking. Each exported kernel chooses between a plain loop and an SSSE3 form that must
 * give the same bytes. The SSSE3 forms handle whole blocks while their 16-byte loads and stores
 * stay inside the row, then pass the index reached to the plain loop, which finishes the row.
 * Arguments are not checked here, so callers must supply valid pointers, orders and weights.
 */
#include "imaging/primitives/PrimitiveRowKernels.h"

#include <tmmintrin.h>

#include "imaging/primitives/PrimitiveTypes.h"

namespace Vantrel2 {
namespace primitives {
namespace kernels {

namespace {

// ---- plain loops, also the tails of the shuffled forms ----

void Shuffle3Plain(const uint8_t* src, uint8_t* dst, long from, long width, const int order[3]) {
    for (long x = from; x < width; ++x) {
        // All three bytes are read before any is stored, so dst may be the same row as src.
        const uint8_t a = src[3 * x + order[0]];
        const uint8_t b = src[3 * x + order[1]];
        const uint8_t c = src[3 * x + order[2]];
        dst[3 * x] = a;
        dst[3 * x + 1] = b;
        dst[3 * x + 2] = c;
    }
}

// Pixels grow from three bytes to four, so dst must not be the source row: writing pixel 0 would
// already replace byte 3, the first byte of pixel 1.
void Shuffle3To4Plain(const uint8_t* src, uint8_t* dst, long from, long width, const int order[4],
                      uint8_t value) {
    for (long x = from; x < width; ++x) {
        for (int k = 0; k < 4; ++k) {
            // An order entry of 3 never reaches the source index; it would name a byte of the next
            // pixel.
            dst[4 * x + k] = order[k] < 3 ? src[3 * x + order[k]] : value;
        }
    }
}

void Drop4To3Plain(const uint8_t* src, uint8_t* dst, long from, long width) {
    for (long x = from; x < width; ++x) {
        dst[3 * x] = src[4 * x];
        dst[3 * x + 1] = src[4 * x + 1];
        dst[3 * x + 2] = src[4 * x + 2];
    }
}

void Dup1To3Plain(const uint8_t* src, uint8_t* dst, long from, long width) {
    for (long x = from; x < width; ++x) {
        dst[3 * x] = src[x];
        dst[3 * x + 1] = src[x];
        dst[3 * x + 2] = src[x];
    }
}

void Dup1To4Plain(const uint8_t* src, uint8_t* dst, long from, long width, uint8_t value) {
    for (long x = from; x < width; ++x) {
        dst[4 * x] = src[x];
        dst[4 * x + 1] = src[x];
        dst[4 * x + 2] = src[x];
        dst[4 * x + 3] = value;
    }
}

void Weighted3To1Plain(const uint8_t* src, uint8_t* dst, long from, long width,
                       const int weights[3]) {
    // Weights must not be negative and should add up to at most 16384, which keeps the result
    // within 255. A larger total could wrap in the byte cast below but saturate in the SSSE3 form,
    // so the two would disagree.
    const uint32_t w0 = weights[0], w1 = weights[1], w2 = weights[2];
    for (long x = from; x < width; ++x) {
        const uint32_t sum = w0 * src[3 * x] + w1 * src[3 * x + 1] + w2 * src[3 * x + 2];
        // Adding 8192, half of 16384, rounds to nearest before the shift drops the fraction.
        dst[x] = static_cast<uint8_t>((sum + 8192u) >> 14);
    }
}

// Two samples share three bytes, and each 12-bit value ends up in the top bits of a little-endian
// 16-bit word. Bytes AB CD EF give 0xABD0 and 0xEFC0: the middle byte lends its low nibble to the
// first sample and its high nibble to the second. from must be even, because a pair is the
// smallest unit that starts on a whole byte.
void Unpack12To16Plain(const uint8_t* src, uint8_t* dst, uint64_t from, uint64_t count) {
    src += from / 2 * 3;
    dst += from * 2;
    uint64_t i = from;
    for (; i + 1 < count; i += 2) {
        const uint8_t b1 = src[1];
        dst[0] = static_cast<uint8_t>(b1 << 4);
        dst[1] = src[0];
        dst[2] = static_cast<uint8_t>(b1 & 0xF0);
        dst[3] = src[2];
        src += 3;
        dst += 4;
    }
    // An odd count leaves one sample, which uses only two source bytes; the third must not be
    // read.
    if (i < count) {
        dst[0] = static_cast<uint8_t>(src[1] << 4);
        dst[1] = src[0];
    }
}

// ---- byte shuffles ----

__attribute__((target("ssse3"))) __m128i LoadMask(const int8_t (&mask)[16]) {
    // The unaligned load is needed because an int8_t array has no promise of 16-byte alignment.
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
}

// Five pixels per 16-byte load; byte 15 of the store is the source's own byte 15, which in place
// rewrites the value it held and otherwise is overwritten by the next store or the tail.
__attribute__((target("ssse3"))) void Shuffle3Simd(const uint8_t* src, uint8_t* dst, long width,
                                                   const int order[3]) {
    // The mask repeats the order for five pixels: {2, 1, 0} gives 2, 1, 0, 5, 4, 3 and so on.
    int8_t m[16];
    for (int p = 0; p < 5; ++p) {
        for (int c = 0; c < 3; ++c) {
            m[3 * p + c] = static_cast<int8_t>(3 * p + order[c]);
        }
    }
    m[15] = 15;
    const __m128i mask = LoadMask(m);
    const long bytes = width * 3;
    long x = 0;
    if (bytes >= 16) {
        // Each load is issued before the store that ends on its first byte, so in place no load
        // waits on an overlapping store.
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        // The bound 31 is the 15 bytes consumed by this step plus the 16 of the next load. A row
        // of 11 pixels has 33 bytes, so one pass stores at 0, the store after the loop goes to 15,
        // and the tail handles pixel 10.
        for (; x + 31 <= bytes; x += 15) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 15));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_shuffle_epi8(v, mask));
            v = next;
        }
        // Writes the load still pending from the loop. That load lay inside the row, so this store
        // does too, and its sixteenth byte belongs to a pixel the tail has yet to process.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_shuffle_epi8(v, mask));
        x += 15;
    }
    Shuffle3Plain(src, dst, x / 3, width, order);
}

__attribute__((target("ssse3"))) void Shuffle3To4Simd(const uint8_t* src, uint8_t* dst, long width,
                                                      const int order[4], uint8_t value) {
    int8_t m[16];
    int8_t fill[16];
    for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < 4; ++k) {
            const bool fromSource = order[k] < 3;
            // A negative mask byte makes the shuffle produce zero, leaving room for value to be
            // merged in by the OR. The fill is zero wherever a source byte lands, so it cannot
            // disturb one.
            m[4 * p + k] = fromSource ? static_cast<int8_t>(3 * p + order[k]) : int8_t(-128);
            fill[4 * p + k] = fromSource ? 0 : static_cast<int8_t>(value);
        }
    }
    const __m128i mask = LoadMask(m);
    const __m128i values = LoadMask(fill);
    long x = 0;
    // Four pixels from a 16-byte load, which must stay inside the row.
    for (; 3 * x + 16 <= 3 * width; x += 4) {
        // Only 12 of the 16 bytes are used, so a pass needs six pixels left, not four: width 6
        // takes one pass and leaves pixels 4 and 5 to the plain loop.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x),
                         _mm_or_si128(_mm_shuffle_epi8(v, mask), values));
    }
    Shuffle3To4Plain(src, dst, x, width, order, value);
}

__attribute__((target("ssse3"))) void Drop4To3Simd(const uint8_t* src, uint8_t* dst, long width) {
    const int8_t m[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128};
    const __m128i mask = LoadMask(m);
    long x = 0;
    // Twelve bytes are kept of each 16-byte store; the four after them are rewritten next.
    for (; 3 * x + 16 <= 3 * width; x += 4) {
        // Here the loop bound guards the store, which is 16 bytes for 12 kept. It asks for six
        // remaining pixels, so the load of four source pixels fits as well.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(v, mask));
    }
    Drop4To3Plain(src, dst, x, width);
}

__attribute__((target("ssse3"))) void Dup1To3Simd(const uint8_t* src, uint8_t* dst, long width) {
    // Sixteen grey bytes become 48, and pixels 5 and 10 straddle two stores: pixel 5 has its first
    // copy at the end of m0 and the other two at the start of m1. The three stores fill exactly 48
    // bytes, so nothing spills past the block.
    const int8_t m0[16] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5};
    const int8_t m1[16] = {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10};
    const int8_t m2[16] = {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15};
    const __m128i k0 = LoadMask(m0), k1 = LoadMask(m1), k2 = LoadMask(m2);
    long x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        __m128i* out = reinterpret_cast<__m128i*>(dst + 3 * x);
        _mm_storeu_si128(out, _mm_shuffle_epi8(v, k0));
        _mm_storeu_si128(out + 1, _mm_shuffle_epi8(v, k1));
        _mm_storeu_si128(out + 2, _mm_shuffle_epi8(v, k2));
    }
    Dup1To3Plain(src, dst, x, width);
}

__attribute__((target("ssse3"))) void Dup1To4Simd(const uint8_t* src, uint8_t* dst, long width,
                                                  uint8_t value) {
    int8_t masks[4][16];
    int8_t fill[16];
    for (int q = 0; q < 4; ++q) {
        for (int p = 0; p < 4; ++p) {
            for (int k = 0; k < 4; ++k) {
                // Mask q expands source bytes 4q to 4q + 3; for q = 2 it begins 8, 8, 8, -128, 9.
                // The fill does not depend on q and serves all four stores.
                masks[q][4 * p + k] = k < 3 ? static_cast<int8_t>(4 * q + p) : int8_t(-128);
                fill[4 * p + k] = k < 3 ? 0 : static_cast<int8_t>(value);
            }
        }
    }
    const __m128i values = LoadMask(fill);
    __m128i k[4];
    for (int q = 0; q < 4; ++q) {
        k[q] = LoadMask(masks[q]);
    }
    long x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        __m128i* out = reinterpret_cast<__m128i*>(dst + 4 * x);
        for (int q = 0; q < 4; ++q) {
            _mm_storeu_si128(out + q, _mm_or_si128(_mm_shuffle_epi8(v, k[q]), values));
        }
    }
    Dup1To4Plain(src, dst, x, width, value);
}

// Sixteen pixels per step: the channels are gathered from three loads, widened to 16 bits and
// summed in 32 bits by multiply-add pairs.
__attribute__((target("ssse3"))) void Weighted3To1Simd(const uint8_t* src, uint8_t* dst, long width,
                                                       const int weights[3]) {
    __m128i gather[3][3];
    for (int c = 0; c < 3; ++c) {
        for (int part = 0; part < 3; ++part) {
            int8_t m[16];
            for (int i = 0; i < 16; ++i) {
                // Channel c of pixel i is byte 3i + c of the 48-byte block, and part says which
                // load holds it. For c = 1 and i = 5 that is byte 16, found at index 0 of the
                // second load; the other two masks give zero there, so an OR joins the three
                // results.
                const int byte = 3 * i + c - 16 * part;
                m[i] = (byte >= 0 && byte < 16) ? static_cast<int8_t>(byte) : int8_t(-128);
            }
            gather[c][part] = LoadMask(m);
        }
    }
    // Each 32-bit lane holds two signed 16-bit factors, the low one for channel 0 and the high one
    // for channel 1, so every weight must fit in 15 bits.
    const __m128i w01 = _mm_set1_epi32((weights[1] << 16) | weights[0]);
    // Pairing channel 2 with a constant 1 lets the same multiply-add bring in the rounding term
    // 8192.
    const __m128i w2r = _mm_set1_epi32((8192 << 16) | weights[2]);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    long x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i* in = reinterpret_cast<const __m128i*>(src + 3 * x);
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        __m128i channel[3];
        for (int k = 0; k < 3; ++k) {
            channel[k] = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(a, gather[k][0]), _mm_shuffle_epi8(b, gather[k][1])),
                _mm_shuffle_epi8(c, gather[k][2]));
        }
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i c0 =
                h == 0 ? _mm_unpacklo_epi8(channel[0], zero) : _mm_unpackhi_epi8(channel[0], zero);
            const __m128i c1 =
                h == 0 ? _mm_unpacklo_epi8(channel[1], zero) : _mm_unpackhi_epi8(channel[1], zero);
            const __m128i c2 =
                h == 0 ? _mm_unpacklo_epi8(channel[2], zero) : _mm_unpackhi_epi8(channel[2], zero);
            const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c0, c1), w01),
                                             _mm_madd_epi16(_mm_unpacklo_epi16(c2, one), w2r));
            const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c0, c1), w01),
                                             _mm_madd_epi16(_mm_unpackhi_epi16(c2, one), w2r));
            // The low and high unpacks keep pixel order within each half, and packing lo before hi
            // restores it.
            halves[h] = _mm_packs_epi32(_mm_srli_epi32(lo, 14), _mm_srli_epi32(hi, 14));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_packus_epi16(halves[0], halves[1]));
    }
    Weighted3To1Plain(src, dst, x, width, weights);
}

// Eight pixels from each 12 bytes. Every pair is spread to (b1 b0)(b1 b2); a 16-bit shift puts
// the first pixel's low nibble in place, and two masks keep the right nibble of each word.
__attribute__((target("ssse3"))) void Unpack12To16Simd(const uint8_t* src, uint8_t* dst,
                                                       uint64_t count) {
    // Words are little-endian, so bytes AB CD EF are spread to the words 0xABCD and 0xEFCD.
    const __m128i spread = _mm_setr_epi8(1, 0, 1, 2, 4, 3, 4, 5, 7, 6, 7, 8, 10, 9, 10, 11);
    // The low word of each pair keeps only its high byte, the high word all but its lowest nibble:
    // 0xABCD becomes 0xAB00 and 0xEFCD becomes 0xEFC0.
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFFF0FF00u));
    const __m128i keepShifted = _mm_set1_epi32(0x000000F0);
    // Rounded up because an odd last sample still occupies part of a second byte: 19 samples take
    // 29 bytes. That is also the shortest run to enter the loop, which needs 28 readable bytes per
    // pass.
    const uint64_t packed = (count * 3 + 1) / 2;
    uint64_t i = 0;
    // A 16-byte load for 12 bytes used: stop while the four bytes past them are still the run's.
    for (; i + 16 <= count && i / 2 * 3 + 28 <= packed; i += 16) {
        const uint8_t* s = src + i / 2 * 3;
        const __m128i a =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), spread);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)), spread);
        // The shift turns 0xABCD into 0xBCD0, of which the mask keeps 0xD0; joined with 0xAB00
        // this gives 0xABD0.
        const __m128i lo =
            _mm_or_si128(_mm_and_si128(a, keep), _mm_and_si128(_mm_slli_epi16(a, 4), keepShifted));
        const __m128i hi =
            _mm_or_si128(_mm_and_si128(b, keep), _mm_and_si128(_mm_slli_epi16(b, 4), keepShifted));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 16), hi);
    }
    // i is a multiple of 16 here, which meets the plain loop's need for an even start.
    Unpack12To16Plain(src, dst, i, count);
}

}  // namespace

// count is in samples, not bytes: src supplies (count * 3 + 1) / 2 bytes and dst receives 2 *
// count.
void Unpack12To16(const uint8_t* src, uint8_t* dst, uint64_t count) {
    if (detail::HasSsse3()) {
        Unpack12To16Simd(src, dst, count);
    } else {
        Unpack12To16Plain(src, dst, 0, count);
    }
}

void Shuffle3(const uint8_t* src, uint8_t* dst, long width, const int order[3]) {
    // The SSSE3 form is compiled for that instruction set alone, so it may run only after this
    // test; a processor without it would fault.
    if (detail::HasSsse3()) {
        Shuffle3Simd(src, dst, width, order);
    } else {
        Shuffle3Plain(src, dst, 0, width, order);
    }
}

void Shuffle3To4(const uint8_t* src, uint8_t* dst, long width, const int order[4], uint8_t value) {
    if (detail::HasSsse3()) {
        Shuffle3To4Simd(src, dst, width, order, value);
    } else {
        Shuffle3To4Plain(src, dst, 0, width, order, value);
    }
}

// The fourth byte of each source pixel is discarded whichever form runs.
void Drop4To3(const uint8_t* src, uint8_t* dst, long width) {
    if (detail::HasSsse3()) {
        Drop4To3Simd(src, dst, width);
    } else {
        Drop4To3Plain(src, dst, 0, width);
    }
}

void Dup1To3(const uint8_t* src, uint8_t* dst, long width) {
    if (detail::HasSsse3()) {
        Dup1To3Simd(src, dst, width);
    } else {
        Dup1To3Plain(src, dst, 0, width);
    }
}

void Dup1To4(const uint8_t* src, uint8_t* dst, long width, uint8_t value) {
    if (detail::HasSsse3()) {
        Dup1To4Simd(src, dst, width, value);
    } else {
        Dup1To4Plain(src, dst, 0, width, value);
    }
}

// Both forms use the same rounding, so a pixel's result does not depend on whether it falls in a
// block or in the tail.
void Weighted3To1(const uint8_t* src, uint8_t* dst, long width, const int weights[3]) {
    if (detail::HasSsse3()) {
        Weighted3To1Simd(src, dst, width, weights);
    } else {
        Weighted3To1Plain(src, dst, 0, width, weights);
    }
}

}  // namespace kernels
}  // namespace primitives
}  // namespace Vantrel2
