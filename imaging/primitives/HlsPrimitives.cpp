#include "imaging/primitives/HlsPrimitives.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VT2_HLS_AVX2 1
#define VT2_AVX2 __attribute__((target("avx2")))
#endif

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
void RowToHls(const Reciprocals& t, const uint8_t* s, uint8_t* o, int width) {
    for (int x = 0; x < width; ++x, s += kPixelBytes, o += kPixelBytes) {
        PixelToHls(t, s[kRed], s[1], s[kBlue], o);
    }
}

#ifdef VT2_HLS_AVX2
// 16 pixels at a time, equal to PixelToHls bit for bit. The two quotients are taken in single
// precision: a correctly rounded quotient below 2^9 whose divisor is below 2^12 never reaches
// the next integer unless it is one (the gap to it is at least 1 / divisor, far more than
// half a unit in the last place), so truncation gives the exact floor. A block reads and
// writes exactly its own 16 pixels' bytes; each row's last pixels are done one by one.

// Byte-shuffle masks built once: gather[p][c][v] takes channel c of 16 pixels of p + 3 bytes
// out of source vector v; scatter[p][v][c] places channel c into destination vector v.
struct Shuffles {
    alignas(16) int8_t gather[2][3][4][16];
    alignas(16) int8_t scatter[2][4][3][16];
    alignas(16) int8_t fourth[16];  // the fourth byte of each 4-byte pixel
    Shuffles() {
        for (int p = 0; p < 2; ++p) {
            const int bytes = 3 + p;
            for (int c = 0; c < 3; ++c) {
                for (int v = 0; v < 4; ++v) {
                    for (int i = 0; i < 16; ++i) {
                        const int from = bytes * i + c;
                        gather[p][c][v][i] = static_cast<int8_t>(from / 16 == v ? from % 16 : -1);
                        const int to = 16 * v + i;
                        scatter[p][v][c][i] = static_cast<int8_t>(
                            to % bytes == c && to / bytes < 16 ? to / bytes : -1);
                    }
                }
            }
        }
        for (int i = 0; i < 16; ++i) {
            fourth[i] = static_cast<int8_t>(i % 4 == 3 ? -1 : 0);
        }
    }
};

const Shuffles& Masks() {
    static const Shuffles masks;
    return masks;
}

VT2_AVX2 inline __m128i Mask(const int8_t* m) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// Hue and saturation of 8 pixels whose channels are 32-bit lanes.
VT2_AVX2 inline void HueSaturation8(__m256i r, __m256i g, __m256i b, __m256i* hue,
                                    __m256i* saturation) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i mx = _mm256_max_epi32(r, _mm256_max_epi32(g, b));
    const __m256i mn = _mm256_min_epi32(r, _mm256_min_epi32(g, b));
    const __m256i d = _mm256_sub_epi32(mx, mn);
    const __m256i sum = _mm256_add_epi32(mx, mn);
    const __m256i e = _mm256_min_epi32(sum, _mm256_sub_epi32(_mm256_set1_epi32(510), sum));
    const __m256i grey = _mm256_cmpeq_epi32(d, zero);
    // (510 d + e) / (2 e); a grey pixel may have e = 0 and is set to 0 below.
    const __m256 sNum =
        _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_mullo_epi32(d, _mm256_set1_epi32(510)), e));
    const __m256 sDen = _mm256_cvtepi32_ps(_mm256_max_epi32(_mm256_add_epi32(e, e), one));
    const __m256i s = _mm256_cvttps_epi32(_mm256_div_ps(sNum, sDen));
    *saturation = _mm256_andnot_si256(grey, s);
    // Sixths of the hue circle, the first of red, green, blue that holds the maximum deciding.
    const __m256i d2 = _mm256_add_epi32(d, d);
    __m256i nRed = _mm256_sub_epi32(g, b);
    nRed = _mm256_add_epi32(nRed, _mm256_and_si256(_mm256_cmpgt_epi32(zero, nRed),
                                                   _mm256_add_epi32(d2, _mm256_slli_epi32(d2, 1))));
    const __m256i nGreen = _mm256_add_epi32(d2, _mm256_sub_epi32(b, r));
    const __m256i nBlue = _mm256_add_epi32(_mm256_slli_epi32(d2, 1), _mm256_sub_epi32(r, g));
    const __m256i isRed = _mm256_cmpeq_epi32(mx, r);
    const __m256i isGreen = _mm256_cmpeq_epi32(mx, g);
    const __m256i n = _mm256_blendv_epi8(_mm256_blendv_epi8(nBlue, nGreen, isGreen), nRed, isRed);
    // (512 n + 6 d) / (12 d), the half step below 360 degrees held at 255.
    const __m256i d6 = _mm256_add_epi32(d2, _mm256_slli_epi32(d2, 1));
    const __m256 hNum = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_slli_epi32(n, 9), d6));
    const __m256 hDen = _mm256_cvtepi32_ps(_mm256_max_epi32(_mm256_add_epi32(d6, d6), one));
    const __m256i h =
        _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_div_ps(hNum, hDen)), _mm256_set1_epi32(255));
    *hue = _mm256_andnot_si256(grey, h);
}

// Packs 16 results in two halves of 32-bit lanes to 16 bytes.
VT2_AVX2 inline __m128i Pack16(__m256i lo, __m256i hi) {
    const __m128i a = _mm_packs_epi32(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
    const __m128i b = _mm_packs_epi32(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
    return _mm_packus_epi16(a, b);
}

template <int kPixelBytes, int kRed, int kBlue>
VT2_AVX2 void RowToHlsAvx2(const Reciprocals& t, const uint8_t* s, uint8_t* o, int width) {
    constexpr int kFour = kPixelBytes == 4 ? 1 : 0;
    const Shuffles& m = Masks();
    int x = 0;
    for (; x + 16 <= width; x += 16, s += 16 * kPixelBytes, o += 16 * kPixelBytes) {
        __m128i in[kPixelBytes];
        for (int v = 0; v < kPixelBytes; ++v) {
            in[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * v));
        }
        __m128i channel[3];
        for (int c = 0; c < 3; ++c) {
            __m128i picked = _mm_shuffle_epi8(in[0], Mask(m.gather[kFour][c][0]));
            for (int v = 1; v < kPixelBytes; ++v) {
                picked = _mm_or_si128(picked, _mm_shuffle_epi8(in[v], Mask(m.gather[kFour][c][v])));
            }
            channel[c] = picked;
        }
        const __m128i r8 = channel[kRed], g8 = channel[1], b8 = channel[kBlue];
        __m256i hue[2], saturation[2];
        for (int half = 0; half < 2; ++half) {
            HueSaturation8(_mm256_cvtepu8_epi32(half ? _mm_srli_si128(r8, 8) : r8),
                           _mm256_cvtepu8_epi32(half ? _mm_srli_si128(g8, 8) : g8),
                           _mm256_cvtepu8_epi32(half ? _mm_srli_si128(b8, 8) : b8), &hue[half],
                           &saturation[half]);
        }
        // (M + m + 1) / 2 is the rounding average of the largest and smallest channel.
        const __m128i lightness = _mm_avg_epu8(_mm_max_epu8(r8, _mm_max_epu8(g8, b8)),
                                               _mm_min_epu8(r8, _mm_min_epu8(g8, b8)));
        const __m128i out[3] = {Pack16(hue[0], hue[1]), lightness,
                                Pack16(saturation[0], saturation[1])};
        for (int v = 0; v < kPixelBytes; ++v) {
            __m128i bytes = _mm_shuffle_epi8(out[0], Mask(m.scatter[kFour][v][0]));
            bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(out[1], Mask(m.scatter[kFour][v][1])));
            bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(out[2], Mask(m.scatter[kFour][v][2])));
            __m128i* at = reinterpret_cast<__m128i*>(o + 16 * v);
            if (kFour) {
                bytes = _mm_or_si128(bytes, _mm_and_si128(_mm_loadu_si128(at), Mask(m.fourth)));
            }
            _mm_storeu_si128(at, bytes);
        }
    }
    RowToHls<kPixelBytes, kRed, kBlue>(t, s, o, width - x);
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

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
    void (*row)(const Reciprocals&, const uint8_t*, uint8_t*, int) =
        RowToHls<kPixelBytes, kRed, kBlue>;
#ifdef VT2_HLS_AVX2
    if (HasAvx2()) {
        row = RowToHlsAvx2<kPixelBytes, kRed, kBlue>;
    }
#endif
    for (int y = 0; y < height; ++y) {
        row(t, src + static_cast<size_t>(y) * srcStep, dst + static_cast<size_t>(y) * dstStep,
            width);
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
