#include "imaging/primitives/YuvConversion.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace Vantrel2 {
namespace primitives {

namespace {

constexpr int Term(int sample, int offset, int coefficient) {
    // Right shift of a negative value is arithmetic on every compiler this builds with.
    return ((sample - offset) * 128 * coefficient) >> 16;
}

// Each term depends on one sample only, so a table per term gives the exact arithmetic with
// one load per term.
struct TermTables {
    std::array<int16_t, 256> y;
    std::array<int16_t, 256> crToR;
    std::array<int16_t, 256> crToG;
    std::array<int16_t, 256> cbToG;
    std::array<int16_t, 256> cbToB;
    int rounding;
};

constexpr TermTables MakeTables(int kY, int kGcb, int rounding) {
    TermTables t{};
    for (int s = 0; s < 256; ++s) {
        t.y[s] = static_cast<int16_t>(Term(s, 16, kY));
        t.crToR[s] = static_cast<int16_t>(Term(s, 128, 13074));
        t.crToG[s] = static_cast<int16_t>(Term(s, 128, -6660));
        t.cbToG[s] = static_cast<int16_t>(Term(s, 128, -kGcb));
        t.cbToB[s] = static_cast<int16_t>(Term(s, 128, 16523));
    }
    t.rounding = rounding;
    return t;
}

constexpr TermTables k411 = MakeTables(9536, 3203, 0);
constexpr TermTables kOther = MakeTables(9535, 3211, 8);

// The 16-bit saturating sum of the terms never saturates: the extremes stay inside int16.
static_assert(Term(255, 16, 9536) + Term(255, 128, 16523) + 8 < 32767, "sum fits 16 bits");
static_assert(Term(0, 16, 9536) + Term(0, 128, 16523) > -32768, "sum fits 16 bits");
static_assert(Term(0, 16, 9536) + Term(255, 128, -6660) + Term(255, 128, -3211) > -32768,
              "sum fits 16 bits");

inline uint8_t Clamp(int value) {
    value >>= 4;
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The chroma part of one group, with the rounding folded into each channel.
struct Chroma {
    int r, g, b;
};

inline Chroma GroupChroma(const TermTables& t, uint8_t cb, uint8_t cr) {
    return Chroma{t.crToR[cr] + t.rounding, t.crToG[cr] + t.cbToG[cb] + t.rounding,
                  t.cbToB[cb] + t.rounding};
}

template <YuvColorLayout L>
struct Layout;
template <>
struct Layout<YuvColorLayout::Bgr> {
    static constexpr int kChannels = 3, kR = 2, kB = 0;
};
template <>
struct Layout<YuvColorLayout::Rgb> {
    static constexpr int kChannels = 3, kR = 0, kB = 2;
};
template <>
struct Layout<YuvColorLayout::Bgra> {
    static constexpr int kChannels = 4, kR = 2, kB = 0;
};
template <>
struct Layout<YuvColorLayout::Rgba> {
    static constexpr int kChannels = 4, kR = 0, kB = 2;
};

template <YuvColorLayout L>
inline void Store(uint8_t* out, int yTerm, const Chroma& c, uint8_t alpha) {
    out[Layout<L>::kR] = Clamp(yTerm + c.r);
    out[1] = Clamp(yTerm + c.g);
    out[Layout<L>::kB] = Clamp(yTerm + c.b);
    if (Layout<L>::kChannels == 4) {
        out[3] = alpha;
    }
}

template <YuvColorLayout L>
void Rows411(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
             long width, long height, uint8_t alpha) {
    constexpr int n = Layout<L>::kChannels;
    const TermTables& t = k411;
    for (long row = 0; row < height; ++row) {
        const uint8_t* s = src + row * srcStep;
        uint8_t* d = dst + row * dstStep;
        for (long x = 0; x < width; x += 4, s += 6, d += 4 * n) {
            const Chroma c = GroupChroma(t, s[0], s[3]);
            Store<L>(d, t.y[s[1]], c, alpha);
            Store<L>(d + n, t.y[s[2]], c, alpha);
            Store<L>(d + 2 * n, t.y[s[4]], c, alpha);
            Store<L>(d + 3 * n, t.y[s[5]], c, alpha);
        }
    }
}

// `pixels` pixels (an even count) of one 4:2:2 row.
template <YuvColorLayout L>
inline void Row422(const uint8_t* s, uint8_t* d, long pixels, uint8_t alpha) {
    constexpr int n = Layout<L>::kChannels;
    const TermTables& t = kOther;
    for (long x = 0; x < pixels; x += 2, s += 4, d += 2 * n) {
        const Chroma c = GroupChroma(t, s[0], s[2]);
        Store<L>(d, t.y[s[1]], c, alpha);
        Store<L>(d + n, t.y[s[3]], c, alpha);
    }
}

template <YuvColorLayout L>
void Rows422(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
             long width, long height, uint8_t alpha) {
    for (long row = 0; row < height; ++row) {
        Row422<L>(src + row * srcStep, dst + row * dstStep, width, alpha);
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define VT2_YUV_SSSE3 1

// 16 pixels at a time with the same arithmetic: each term is a 16-bit multiply-high of
// (s - offset) << 7 by the signed coefficient, which is exactly ((s - offset) * 128 * k) >> 16;
// the sums use 16-bit saturating adds (never saturating, as above), the shift is arithmetic
// and the pack to bytes clamps to 0..255. Equal to the scalar rows bit for bit.
#define VT2_SSSE3 __attribute__((target("ssse3")))

// Byte masks that spread 16 B, G and R bytes over the 48 bytes of 16 three-byte pixels: mask
// [k][c] picks channel c's bytes of output vector k.
struct InterleaveMasks {
    alignas(16) int8_t mask[3][3][16];
    InterleaveMasks() {
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 3; ++c) {
                for (int i = 0; i < 16; ++i) {
                    const int j = 16 * k + i;
                    mask[k][c][i] = static_cast<int8_t>(j % 3 == c ? j / 3 : -1);
                }
            }
        }
    }
};
const InterleaveMasks kInterleave;

VT2_SSSE3 inline void Store3(uint8_t* d, __m128i c0, __m128i c1, __m128i c2) {
    const __m128i* m = reinterpret_cast<const __m128i*>(kInterleave.mask);
    for (int k = 0; k < 3; ++k) {
        const __m128i v =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, _mm_load_si128(m + 3 * k)),
                                      _mm_shuffle_epi8(c1, _mm_load_si128(m + 3 * k + 1))),
                         _mm_shuffle_epi8(c2, _mm_load_si128(m + 3 * k + 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), v);
    }
}

VT2_SSSE3 inline void Store4(uint8_t* d, __m128i c0, __m128i c1, __m128i c2, __m128i c3) {
    const __m128i lo01 = _mm_unpacklo_epi8(c0, c1), hi01 = _mm_unpackhi_epi8(c0, c1);
    const __m128i lo23 = _mm_unpacklo_epi8(c2, c3), hi23 = _mm_unpackhi_epi8(c2, c3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(lo01, lo23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(lo01, lo23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_unpacklo_epi16(hi01, hi23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), _mm_unpackhi_epi16(hi01, hi23));
}

template <YuvColorLayout L>
VT2_SSSE3 void Rows422Ssse3(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                            std::ptrdiff_t dstStep, long width, long height, uint8_t alpha) {
    constexpr int n = Layout<L>::kChannels;
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i lowWords = _mm_set1_epi32(0x0000FFFF);
    const __m128i yOffset = _mm_set1_epi16(16);
    const __m128i cOffset = _mm_set1_epi16(128);
    const __m128i kY = _mm_set1_epi16(9535);
    const __m128i kRcr = _mm_set1_epi16(13074);
    const __m128i kGcr = _mm_set1_epi16(-6660);
    const __m128i kGcb = _mm_set1_epi16(-3211);
    const __m128i kBcb = _mm_set1_epi16(16523);
    const __m128i rounding = _mm_set1_epi16(8);
    const __m128i alphas = _mm_set1_epi8(static_cast<char>(alpha));
    const long blocks = width / 16;
    for (long row = 0; row < height; ++row) {
        const uint8_t* s = src + row * srcStep;
        uint8_t* d = dst + row * dstStep;
        for (long b = 0; b < blocks; ++b, s += 32, d += 16 * n) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
            // Y of pixels 0-7 and 8-15; U V of pairs 0-3 and 4-7 as 16-bit words.
            const __m128i y0 = _mm_slli_epi16(_mm_sub_epi16(_mm_srli_epi16(a0, 8), yOffset), 7);
            const __m128i y1 = _mm_slli_epi16(_mm_sub_epi16(_mm_srli_epi16(a1, 8), yOffset), 7);
            const __m128i uv0 = _mm_and_si128(a0, lowBytes);
            const __m128i uv1 = _mm_and_si128(a1, lowBytes);
            const __m128i u =
                _mm_packs_epi32(_mm_and_si128(uv0, lowWords), _mm_and_si128(uv1, lowWords));
            const __m128i v = _mm_packs_epi32(_mm_srli_epi32(uv0, 16), _mm_srli_epi32(uv1, 16));
            const __m128i cb = _mm_slli_epi16(_mm_sub_epi16(u, cOffset), 7);
            const __m128i cr = _mm_slli_epi16(_mm_sub_epi16(v, cOffset), 7);
            const __m128i rc = _mm_adds_epi16(_mm_mulhi_epi16(cr, kRcr), rounding);
            const __m128i gc = _mm_adds_epi16(
                _mm_adds_epi16(_mm_mulhi_epi16(cr, kGcr), _mm_mulhi_epi16(cb, kGcb)), rounding);
            const __m128i bc = _mm_adds_epi16(_mm_mulhi_epi16(cb, kBcb), rounding);
            const __m128i ty0 = _mm_mulhi_epi16(y0, kY);
            const __m128i ty1 = _mm_mulhi_epi16(y1, kY);
            // Each pair's chroma goes to both of its pixels.
            auto channel = [&](__m128i c) {
                const __m128i lo = _mm_srai_epi16(_mm_adds_epi16(ty0, _mm_unpacklo_epi16(c, c)), 4);
                const __m128i hi = _mm_srai_epi16(_mm_adds_epi16(ty1, _mm_unpackhi_epi16(c, c)), 4);
                return _mm_packus_epi16(lo, hi);
            };
            const __m128i red = channel(rc), green = channel(gc), blue = channel(bc);
            const __m128i first = Layout<L>::kR == 0 ? red : blue;
            const __m128i third = Layout<L>::kR == 0 ? blue : red;
            if (n == 3) {
                Store3(d, first, green, third);
            } else {
                Store4(d, first, green, third, alphas);
            }
        }
        Row422<L>(s, d, width - blocks * 16, alpha);
    }
}

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

template <YuvColorLayout L>
void Rows444(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
             long width, long height, uint8_t alpha) {
    constexpr int n = Layout<L>::kChannels;
    const TermTables& t = kOther;
    for (long row = 0; row < height; ++row) {
        const uint8_t* s = src + row * srcStep;
        uint8_t* d = dst + row * dstStep;
        for (long x = 0; x < width; ++x, s += 3, d += n) {
            Store<L>(d, t.y[s[1]], GroupChroma(t, s[0], s[2]), alpha);
        }
    }
}

typedef void (*RowsFunction)(const uint8_t*, std::ptrdiff_t, uint8_t*, std::ptrdiff_t, long, long,
                             uint8_t);

int Check(const uint8_t* src, std::ptrdiff_t srcStep, long srcRowBytes, const uint8_t* dst,
          std::ptrdiff_t dstStep, long width, long height, long groupWidth, YuvColorLayout layout) {
    if (src == nullptr || dst == nullptr) {
        return StatusNullPtrErr;
    }
    if (width <= 0 || height <= 0 || width % groupWidth != 0) {
        return StatusSizeErr;
    }
    const long channels =
        (layout == YuvColorLayout::Bgra || layout == YuvColorLayout::Rgba) ? 4 : 3;
    if (srcStep < srcRowBytes || dstStep < width * channels) {
        return StatusStepErr;
    }
    return StatusOk;
}

template <RowsFunction Bgr, RowsFunction Rgb, RowsFunction Bgra, RowsFunction Rgba>
RowsFunction Select(YuvColorLayout layout) {
    switch (layout) {
        case YuvColorLayout::Bgr:
            return Bgr;
        case YuvColorLayout::Rgb:
            return Rgb;
        case YuvColorLayout::Bgra:
            return Bgra;
        case YuvColorLayout::Rgba:
            return Rgba;
    }
    return nullptr;
}

int Run(RowsFunction rows, int status, const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
        std::ptrdiff_t dstStep, long width, long height, uint8_t alpha) {
    if (status != StatusOk) {
        return status;
    }
    if (rows == nullptr) {
        return StatusSizeErr;
    }
    rows(src, srcStep, dst, dstStep, width, height, alpha);
    return StatusOk;
}

}  // namespace

Status Yuv411ToColor_8u(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                        std::ptrdiff_t dstStep, Size size, YuvColorLayout layout, uint8_t alpha) {
    const long width = size.width;
    const long height = size.height;
    const int status = Check(src, srcStep, width / 4 * 6, dst, dstStep, width, height, 4, layout);
    RowsFunction rows =
        Select<Rows411<YuvColorLayout::Bgr>, Rows411<YuvColorLayout::Rgb>,
               Rows411<YuvColorLayout::Bgra>, Rows411<YuvColorLayout::Rgba>>(layout);
    return Run(rows, status, src, srcStep, dst, dstStep, width, height, alpha);
}

Status Yuv422ToColor_8u(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                        std::ptrdiff_t dstStep, Size size, YuvColorLayout layout, uint8_t alpha) {
    const long width = size.width;
    const long height = size.height;
    const int status = Check(src, srcStep, width * 2, dst, dstStep, width, height, 2, layout);
    RowsFunction rows =
        Select<Rows422<YuvColorLayout::Bgr>, Rows422<YuvColorLayout::Rgb>,
               Rows422<YuvColorLayout::Bgra>, Rows422<YuvColorLayout::Rgba>>(layout);
#ifdef VT2_YUV_SSSE3
    if (HasSsse3()) {
        rows =
            Select<Rows422Ssse3<YuvColorLayout::Bgr>, Rows422Ssse3<YuvColorLayout::Rgb>,
                   Rows422Ssse3<YuvColorLayout::Bgra>, Rows422Ssse3<YuvColorLayout::Rgba>>(layout);
    }
#endif
    return Run(rows, status, src, srcStep, dst, dstStep, width, height, alpha);
}

Status Yuv444ToColor_8u(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                        std::ptrdiff_t dstStep, Size size, YuvColorLayout layout, uint8_t alpha) {
    const long width = size.width;
    const long height = size.height;
    const int status = Check(src, srcStep, width * 3, dst, dstStep, width, height, 1, layout);
    RowsFunction rows =
        Select<Rows444<YuvColorLayout::Bgr>, Rows444<YuvColorLayout::Rgb>,
               Rows444<YuvColorLayout::Bgra>, Rows444<YuvColorLayout::Rgba>>(layout);
    return Run(rows, status, src, srcStep, dst, dstStep, width, height, alpha);
}

}  // namespace primitives
}  // namespace Vantrel2
