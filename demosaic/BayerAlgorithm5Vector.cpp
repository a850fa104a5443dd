#include "demosaic/BayerAlgorithm5Vector.h"

#include <cstddef>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#define VT2_ALGORITHM5_VECTOR 1
#endif

#if VT2_ALGORITHM5_VECTOR

namespace {

// Every function that touches a vector is compiled for AVX2 and is only reached after the
// processor check; the rest of the library stays baseline.
#define VT2_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The samples of eight quads: rows r - 2 to r + 3 and columns c - 2 to c + 3 around the quad
// anchored at (r, c); lane k holds the quad k columns pairs to the right.
struct Window {
    __m256i p[6][6];
};

VT2_AVX2 void LoadWindow(Window& w, const std::uint8_t* source, std::size_t cols, std::size_t r,
                         std::size_t c) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    for (int i = 0; i < 6; ++i) {
        const std::uint8_t* row = source + (r - 2 + i) * cols + c - 2;
        for (int j = 0; j < 3; ++j) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * j));
            w.p[i][2 * j] = _mm256_cvtepu16_epi32(_mm_and_si128(x, lowBytes));
            w.p[i][2 * j + 1] = _mm256_cvtepu16_epi32(_mm_srli_epi16(x, 8));
        }
    }
}

VT2_AVX2 void LoadWindow(Window& w, const std::uint16_t* source, std::size_t cols, std::size_t r,
                         std::size_t c) {
    const __m256i lowWords = _mm256_set1_epi32(0xFFFF);
    for (int i = 0; i < 6; ++i) {
        const std::uint16_t* row = source + (r - 2 + i) * cols + c - 2;
        for (int j = 0; j < 3; ++j) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * j));
            w.p[i][2 * j] = _mm256_and_si256(x, lowWords);
            w.p[i][2 * j + 1] = _mm256_srli_epi32(x, 16);
        }
    }
}

VT2_AVX2 __m256i Add(__m256i a, __m256i b) {
    return _mm256_add_epi32(a, b);
}
VT2_AVX2 __m256i AbsDiff(__m256i a, __m256i b) {
    return _mm256_abs_epi32(_mm256_sub_epi32(a, b));
}
// 128 x (2a + 2b + c + d + e + f)
VT2_AVX2 __m256i Orthogonal(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e, __m256i f) {
    const __m256i twice = _mm256_slli_epi32(Add(a, b), 1);
    return _mm256_slli_epi32(Add(twice, Add(Add(c, d), Add(e, f))), 7);
}
VT2_AVX2 __m256i Diagonal(__m256i sum) {
    return _mm256_mullo_epi32(sum, _mm256_set1_epi32(181));
}

// The eight gradients of a pixel and their threshold weights (0 for a direction not
// selected), in the order north, south, east, west, north-east, south-west, south-east,
// north-west.
struct Weights {
    __m256i w[8];
    __m256i total;
};

VT2_AVX2 void Weigh(const __m256i (&g)[8], Weights& out) {
    __m256i gmin = g[0];
    __m256i gmax = g[0];
    for (int i = 1; i < 8; ++i) {
        gmin = _mm256_min_epi32(gmin, g[i]);
        gmax = _mm256_max_epi32(gmax, g[i]);
    }
    const __m256i threshold = _mm256_srli_epi32(Add(gmax, Add(gmin, gmin)), 1);
    const __m256i zero = _mm256_setzero_si256();
    out.total = zero;
    for (int i = 0; i < 8; ++i) {
        out.w[i] = _mm256_max_epi32(_mm256_sub_epi32(threshold, g[i]), zero);
        out.total = Add(out.total, out.w[i]);
    }
}

#define P(dr, dc) w.p[R0 + (dr)][C0 + (dc)]

// The orthogonal gradients, shared by both site kinds.
template <int R0, int C0>
VT2_AVX2 void OrthogonalGradients(const Window& w, __m256i (&g)[8]) {
    const __m256i vertical = AbsDiff(P(-1, 0), P(1, 0));
    const __m256i upperLeft = AbsDiff(P(-1, -1), P(1, -1));
    const __m256i upperRight = AbsDiff(P(-1, 1), P(1, 1));
    g[0] = Orthogonal(AbsDiff(P(-2, 0), P(0, 0)), vertical, AbsDiff(P(-2, -1), P(0, -1)),
                      AbsDiff(P(-2, 1), P(0, 1)), upperLeft, upperRight);
    g[1] = Orthogonal(AbsDiff(P(2, 0), P(0, 0)), vertical, AbsDiff(P(2, -1), P(0, -1)),
                      AbsDiff(P(2, 1), P(0, 1)), upperLeft, upperRight);
    const __m256i horizontal = AbsDiff(P(0, 1), P(0, -1));
    const __m256i lower = AbsDiff(P(1, 1), P(1, -1));
    const __m256i upper = AbsDiff(P(-1, 1), P(-1, -1));
    g[2] = Orthogonal(horizontal, AbsDiff(P(0, 2), P(0, 0)), lower, upper,
                      AbsDiff(P(-1, 2), P(-1, 0)), AbsDiff(P(1, 2), P(1, 0)));
    g[3] = Orthogonal(horizontal, AbsDiff(P(0, -2), P(0, 0)), lower, upper,
                      AbsDiff(P(-1, -2), P(-1, 0)), AbsDiff(P(1, -2), P(1, 0)));
}

template <int R0, int C0>
VT2_AVX2 void GreenSiteWeights(const Window& w, Weights& out) {
    __m256i g[8];
    OrthogonalGradients<R0, C0>(w, g);
    const __m256i rising = AbsDiff(P(-1, 1), P(1, -1));
    const __m256i falling = AbsDiff(P(1, 1), P(-1, -1));
    g[4] = Diagonal(Add(Add(rising, AbsDiff(P(-2, 1), P(0, -1))),
                        Add(AbsDiff(P(-1, 2), P(1, 0)), AbsDiff(P(-2, 2), P(0, 0)))));
    g[5] = Diagonal(Add(Add(rising, AbsDiff(P(2, -1), P(0, 1))),
                        Add(AbsDiff(P(1, -2), P(-1, 0)), AbsDiff(P(2, -2), P(0, 0)))));
    g[6] = Diagonal(Add(Add(falling, AbsDiff(P(2, 1), P(0, -1))),
                        Add(AbsDiff(P(1, 2), P(-1, 0)), AbsDiff(P(2, 2), P(0, 0)))));
    g[7] = Diagonal(Add(Add(falling, AbsDiff(P(-2, -1), P(0, 1))),
                        Add(AbsDiff(P(-1, -2), P(1, 0)), AbsDiff(P(-2, -2), P(0, 0)))));
    Weigh(g, out);
}

template <int R0, int C0>
VT2_AVX2 void ChromaSiteWeights(const Window& w, Weights& out) {
    __m256i g[8];
    OrthogonalGradients<R0, C0>(w, g);
    const __m256i rising = AbsDiff(P(-1, 1), P(1, -1));
    const __m256i upperLeft = AbsDiff(P(-1, 0), P(0, -1));
    const __m256i lowerRight = AbsDiff(P(1, 0), P(0, 1));
    const __m256i falling = AbsDiff(P(1, 1), P(-1, -1));
    const __m256i across = AbsDiff(P(0, 1), P(0, -1));
    g[4] = Diagonal(Add(Add(Add(rising, AbsDiff(P(-2, 2), P(0, 0))), Add(upperLeft, lowerRight)),
                        Add(AbsDiff(P(-1, 2), P(0, 1)), AbsDiff(P(-2, 1), P(1, 0)))));
    g[5] = Diagonal(Add(Add(Add(rising, AbsDiff(P(2, -2), P(0, 0))), Add(upperLeft, lowerRight)),
                        Add(AbsDiff(P(1, -2), P(0, -1)), AbsDiff(P(2, -1), P(-1, 0)))));
    g[6] = Diagonal(Add(Add(Add(falling, AbsDiff(P(2, 2), P(0, 0))), across),
                        Add(Add(AbsDiff(P(0, 1), P(-1, 0)), AbsDiff(P(1, 2), P(0, 1))),
                            AbsDiff(P(2, 1), P(1, 0)))));
    g[7] = Diagonal(Add(Add(Add(falling, AbsDiff(P(-2, -2), P(0, 0))), across),
                        Add(Add(AbsDiff(P(0, -1), P(1, 0)), AbsDiff(P(-1, -2), P(0, -1))),
                            AbsDiff(P(-2, -1), P(-1, 0)))));
    Weigh(g, out);
}

// 8-bit sources: every product and sum fits 32 bits.
struct Narrow {
    __m256i value;

    VT2_AVX2 static Narrow Zero() { return {_mm256_setzero_si256()}; }
    // s x w, (a + b) x w / 2, (a + b + c + d) x w / 4 (products of non-negative values, so the
    // shifts are the floor divisions)
    VT2_AVX2 static Narrow One(__m256i a, __m256i weight) {
        return {_mm256_mullo_epi32(a, weight)};
    }
    VT2_AVX2 static Narrow Two(__m256i a, __m256i b, __m256i weight) {
        return {_mm256_srli_epi32(_mm256_mullo_epi32(Add(a, b), weight), 1)};
    }
    VT2_AVX2 static Narrow Four(__m256i a, __m256i b, __m256i c, __m256i d, __m256i weight) {
        return {_mm256_srli_epi32(_mm256_mullo_epi32(Add(Add(a, b), Add(c, d)), weight), 2)};
    }
    VT2_AVX2 Narrow operator+(Narrow other) const { return {Add(value, other.value)}; }

    // 1 / total, once per pixel for both of its estimates.
    struct Divisor {
        __m256d low, high;
    };
    VT2_AVX2 static Divisor DivisorOf(__m256i total) {
        const __m256d one = _mm256_set1_pd(1.0);
        return {_mm256_div_pd(one, _mm256_cvtepi32_pd(_mm256_castsi256_si128(total))),
                _mm256_div_pd(one, _mm256_cvtepi32_pd(_mm256_extracti128_si256(total, 1)))};
    }

    // (sum - centreSum) / total truncated toward zero, plus the centre, then shifted right by
    // kShift (a floor) and clamped to 0..kMaximum. The quotient is (|difference| + 1/2) times
    // the rounded reciprocal, truncated, with the difference's sign: the half moves an exact
    // quotient n to n + 1/(2 total) and any other quotient stays at least 1/(2 total) below
    // the next integer, while the two roundings move it by less than |difference| x 2^-52 /
    // total, far less for differences below 2^31. So the truncation is the integer quotient.
    template <int kShift, int kMaximum>
    VT2_AVX2 static __m256i Estimate(Narrow sum, Narrow centreSum, const Divisor& divisor,
                                     __m256i centre) {
        const __m256i difference = _mm256_sub_epi32(sum.value, centreSum.value);
        const __m256i magnitude = _mm256_abs_epi32(difference);
        const __m256d half = _mm256_set1_pd(0.5);
        const __m256d low = _mm256_mul_pd(
            _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(magnitude)), half),
            divisor.low);
        const __m256d high = _mm256_mul_pd(
            _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(magnitude, 1)), half),
            divisor.high);
        const __m256i quotient = _mm256_sign_epi32(
            _mm256_set_m128i(_mm256_cvttpd_epi32(high), _mm256_cvttpd_epi32(low)), difference);
        __m256i estimate = _mm256_srai_epi32(Add(quotient, centre), kShift);
        estimate = _mm256_max_epi32(estimate, _mm256_setzero_si256());
        return _mm256_min_epi32(estimate, _mm256_set1_epi32(kMaximum));
    }
};

// 16-bit sources: products reach 2^45, so they are formed in double precision, where every
// value that occurs is an integer below 2^53 and so exact; the halving and quartering floors
// are exact too. The eight lanes travel as two halves of four.
struct Wide {
    __m256d low;
    __m256d high;

    VT2_AVX2 static Wide Of(__m256i a) {
        return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(a)),
                _mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1))};
    }
    VT2_AVX2 static Wide Zero() { return {_mm256_setzero_pd(), _mm256_setzero_pd()}; }
    VT2_AVX2 static Wide Scaled(__m256i samples, __m256i weight, double scale) {
        const Wide s = Of(samples);
        const Wide w = Of(weight);
        constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
        return {_mm256_round_pd(_mm256_mul_pd(_mm256_mul_pd(s.low, w.low), _mm256_set1_pd(scale)),
                                kFloor),
                _mm256_round_pd(_mm256_mul_pd(_mm256_mul_pd(s.high, w.high), _mm256_set1_pd(scale)),
                                kFloor)};
    }
    VT2_AVX2 static Wide One(__m256i a, __m256i weight) {
        const Wide s = Of(a);
        const Wide w = Of(weight);
        return {_mm256_mul_pd(s.low, w.low), _mm256_mul_pd(s.high, w.high)};
    }
    VT2_AVX2 static Wide Two(__m256i a, __m256i b, __m256i weight) {
        return Scaled(Add(a, b), weight, 0.5);
    }
    VT2_AVX2 static Wide Four(__m256i a, __m256i b, __m256i c, __m256i d, __m256i weight) {
        return Scaled(Add(Add(a, b), Add(c, d)), weight, 0.25);
    }
    VT2_AVX2 Wide operator+(Wide other) const {
        return {_mm256_add_pd(low, other.low), _mm256_add_pd(high, other.high)};
    }

    using Divisor = Wide;
    VT2_AVX2 static Divisor DivisorOf(__m256i total) { return Of(total); }

    // As Narrow::Estimate, by a division: the difference stays below 2^53, where the quotient
    // lies at least 1/total from any other integer and the rounded quotient truncates to the
    // integer one.
    template <int kShift, int kMaximum>
    VT2_AVX2 static __m256i Estimate(Wide sum, Wide centreSum, const Divisor& t, __m256i centre) {
        const Wide c = Of(centre);
        return _mm256_set_m128i(Half<kShift, kMaximum>(sum.high, centreSum.high, t.high, c.high),
                                Half<kShift, kMaximum>(sum.low, centreSum.low, t.low, c.low));
    }

    template <int kShift, int kMaximum>
    VT2_AVX2 static __m128i Half(__m256d sum, __m256d centreSum, __m256d total, __m256d centre) {
        constexpr int kTruncate = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
        constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
        const __m256d quotient =
            _mm256_round_pd(_mm256_div_pd(_mm256_sub_pd(sum, centreSum), total), kTruncate);
        // A power-of-two scale is exact, so the floor is the arithmetic shift.
        const __m256d estimate = _mm256_round_pd(
            _mm256_mul_pd(_mm256_add_pd(quotient, centre), _mm256_set1_pd(1.0 / (1 << kShift))),
            kFloor);
        return _mm256_cvttpd_epi32(
            _mm256_min_pd(_mm256_max_pd(estimate, _mm256_setzero_pd()), _mm256_set1_pd(kMaximum)));
    }
};

// At a green site: sample 0 the colour of the horizontal neighbours, 1 the centre, 2 the
// colour of the vertical neighbours.
template <typename Arith, int kShift, int kMaximum, int R0, int C0>
VT2_AVX2 void GreenSite(const Window& w, __m256i (&out)[3]) {
    Weights weights;
    GreenSiteWeights<R0, C0>(w, weights);
    const __m256i* k = weights.w;
    const __m256i centre = P(0, 0);
    const Arith sv = Arith::One(P(-1, 0), k[0]) + Arith::One(P(1, 0), k[1]) +
                     Arith::Four(P(-1, 0), P(-1, 2), P(1, 0), P(1, 2), k[2]) +
                     Arith::Four(P(-1, -2), P(1, -2), P(-1, 0), P(1, 0), k[3]) +
                     Arith::Two(P(-1, 0), P(-1, 2), k[4]) + Arith::Two(P(1, -2), P(1, 0), k[5]) +
                     Arith::Two(P(1, 0), P(1, 2), k[6]) + Arith::Two(P(-1, -2), P(-1, 0), k[7]);
    const Arith sg = Arith::Two(centre, P(-2, 0), k[0]) + Arith::Two(centre, P(2, 0), k[1]) +
                     Arith::Two(centre, P(0, 2), k[2]) + Arith::Two(centre, P(0, -2), k[3]) +
                     Arith::One(P(-1, 1), k[4]) + Arith::One(P(1, -1), k[5]) +
                     Arith::One(P(1, 1), k[6]) + Arith::One(P(-1, -1), k[7]);
    const Arith sh = Arith::Four(P(0, -1), P(0, 1), P(-2, -1), P(-2, 1), k[0]) +
                     Arith::Four(P(0, -1), P(0, 1), P(2, -1), P(2, 1), k[1]) +
                     Arith::One(P(0, 1), k[2]) + Arith::One(P(0, -1), k[3]) +
                     Arith::Two(P(-2, 1), P(0, 1), k[4]) + Arith::Two(P(2, -1), P(0, -1), k[5]) +
                     Arith::Two(P(2, 1), P(0, 1), k[6]) + Arith::Two(P(-2, -1), P(0, -1), k[7]);
    // No gradient anywhere: copies instead of estimates.
    const __m256i flat = _mm256_cmpeq_epi32(weights.total, _mm256_setzero_si256());
    const typename Arith::Divisor divisor = Arith::DivisorOf(weights.total);
    out[0] = _mm256_blendv_epi8(Arith::template Estimate<kShift, kMaximum>(sh, sg, divisor, centre),
                                _mm256_srli_epi32(P(0, -1), kShift), flat);
    out[1] = _mm256_srli_epi32(centre, kShift);
    out[2] = _mm256_blendv_epi8(Arith::template Estimate<kShift, kMaximum>(sv, sg, divisor, centre),
                                _mm256_srli_epi32(P(-1, 0), kShift), flat);
}

// At a red or blue site: sample 0 the other chroma colour, 1 green, 2 the centre.
template <typename Arith, int kShift, int kMaximum, int R0, int C0>
VT2_AVX2 void ChromaSite(const Window& w, __m256i (&out)[3]) {
    Weights weights;
    ChromaSiteWeights<R0, C0>(w, weights);
    const __m256i* k = weights.w;
    const __m256i centre = P(0, 0);
    const Arith sc = Arith::Two(centre, P(-2, 0), k[0]) + Arith::Two(centre, P(2, 0), k[1]) +
                     Arith::Two(centre, P(0, 2), k[2]) + Arith::Two(centre, P(0, -2), k[3]) +
                     Arith::Two(centre, P(-2, 2), k[4]) + Arith::Two(centre, P(2, -2), k[5]) +
                     Arith::Two(centre, P(2, 2), k[6]) + Arith::Two(centre, P(-2, -2), k[7]);
    const Arith sg = Arith::One(P(-1, 0), k[0]) + Arith::One(P(1, 0), k[1]) +
                     Arith::One(P(0, 1), k[2]) + Arith::One(P(0, -1), k[3]) +
                     Arith::Four(P(-2, 1), P(-1, 2), P(0, 1), P(-1, 0), k[4]) +
                     Arith::Four(P(2, -1), P(1, -2), P(0, -1), P(1, 0), k[5]) +
                     Arith::Four(P(2, 1), P(1, 2), P(0, 1), P(1, 0), k[6]) +
                     Arith::Four(P(-2, -1), P(-1, -2), P(0, -1), P(-1, 0), k[7]);
    const Arith sx = Arith::Two(P(-1, -1), P(-1, 1), k[0]) + Arith::Two(P(1, -1), P(1, 1), k[1]) +
                     Arith::Two(P(-1, 1), P(1, 1), k[2]) + Arith::Two(P(-1, -1), P(1, -1), k[3]) +
                     Arith::One(P(-1, 1), k[4]) + Arith::One(P(1, -1), k[5]) +
                     Arith::One(P(1, 1), k[6]) + Arith::One(P(-1, -1), k[7]);
    const __m256i flat = _mm256_cmpeq_epi32(weights.total, _mm256_setzero_si256());
    const typename Arith::Divisor divisor = Arith::DivisorOf(weights.total);
    out[0] = _mm256_blendv_epi8(Arith::template Estimate<kShift, kMaximum>(sx, sc, divisor, centre),
                                _mm256_srli_epi32(P(-1, -1), kShift), flat);
    out[1] = _mm256_blendv_epi8(Arith::template Estimate<kShift, kMaximum>(sg, sc, divisor, centre),
                                _mm256_srli_epi32(P(-1, 0), kShift), flat);
    out[2] = _mm256_srli_epi32(centre, kShift);
}

#undef P

// Sixteen pixels of one row from `first`: the even ones from `even`, the odd ones from `odd`,
// each with samples 0, 1, 2 from out[s0], out[1], out[s2]. Only samples 0 to 2 are stored,
// so a fourth sample is never touched.
template <typename Pixel>
VT2_AVX2 void StoreRow(Pixel* first, const __m256i (&even)[3], const __m256i (&odd)[3]) {
    alignas(32) std::int32_t lanes[2][3][8];
    for (int s = 0; s < 3; ++s) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0][s]), even[s]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1][s]), odd[s]);
    }
    using Out = BayerPixelSample<Pixel>;
    for (int k = 0; k < 16; ++k) {
        Pixel& pixel = first[k];
        pixel.sample[0] = static_cast<Out>(lanes[k & 1][0][k / 2]);
        pixel.sample[1] = static_cast<Out>(lanes[k & 1][1][k / 2]);
        pixel.sample[2] = static_cast<Out>(lanes[k & 1][2][k / 2]);
    }
}

// Packed 3 x 8-bit pixels: the sixteen pixels as 48 bytes in four 16-byte stores, each of
// whose last four bytes the next one overwrites. The last store reaches four bytes into the
// two pixels after the sixteen; the caller writes those again afterwards.
template <>
VT2_AVX2 void StoreRow(BayerPixel3x8* first, const __m256i (&even)[3], const __m256i (&odd)[3]) {
    const __m256i evenWords = _mm256_or_si256(
        _mm256_or_si256(even[0], _mm256_slli_epi32(even[1], 8)), _mm256_slli_epi32(even[2], 16));
    const __m256i oddWords = _mm256_or_si256(_mm256_or_si256(odd[0], _mm256_slli_epi32(odd[1], 8)),
                                             _mm256_slli_epi32(odd[2], 16));
    const __m256i low = _mm256_unpacklo_epi32(evenWords, oddWords);   // pixels 0-3, 8-11
    const __m256i high = _mm256_unpackhi_epi32(evenWords, oddWords);  // pixels 4-7, 12-15
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i first8 = _mm256_shuffle_epi8(_mm256_permute2x128_si256(low, high, 0x20), pack);
    const __m256i last8 = _mm256_shuffle_epi8(_mm256_permute2x128_si256(low, high, 0x31), pack);
    auto* bytes = reinterpret_cast<std::uint8_t*>(first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm256_castsi256_si128(first8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 12), _mm256_extracti128_si256(first8, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 24), _mm256_castsi256_si128(last8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 36), _mm256_extracti128_si256(last8, 1));
}

VT2_AVX2 void ExchangeOuter(__m256i (&out)[3]) {
    const __m256i first = out[0];
    out[0] = out[2];
    out[2] = first;
}

template <typename Sample, typename Pixel>
__attribute__((target("avx2"))) std::uint32_t QuadRow(const Sample* source, std::uint32_t cols,
                                                      Pixel* destination, std::uint32_t r,
                                                      std::uint32_t firstCol) {
    using Arith = std::conditional_t<sizeof(Sample) == 1, Narrow, Wide>;
    constexpr int kShift = kBayerHighByteShift<Sample, Pixel>;
    constexpr int kMaximum = kBayerPixelMax<Pixel>;
    std::uint32_t c = firstCol;
    // Eight quads, the last at c + 14, whose neighbourhoods reach column c + 17. The pixels
    // after the sixteen (columns c + 16 and c + 17) are later written by the next run, by the
    // caller's quads or by the border bands.
    for (; c + 17 < cols; c += 16) {
        Window w;
        LoadWindow(w, source, cols, r, c);
        Pixel* upper = destination + std::size_t(r) * cols + c;
        __m256i greenUpper[3], blueRole[3], redRole[3], greenLower[3];
        // Window row 2 is the anchor row, column 2 the anchor column.
        GreenSite<Arith, kShift, kMaximum, 2, 2>(w, greenUpper);
        ChromaSite<Arith, kShift, kMaximum, 2, 3>(w, blueRole);
        ExchangeOuter(blueRole);  // its own B-role sample to sample 0
        ChromaSite<Arith, kShift, kMaximum, 3, 2>(w, redRole);
        GreenSite<Arith, kShift, kMaximum, 3, 3>(w, greenLower);
        ExchangeOuter(greenLower);  // R-role neighbours left and right
        StoreRow(upper, greenUpper, blueRole);
        StoreRow(upper + cols, redRole, greenLower);
    }
    return c;
}

}  // namespace

bool BayerAlgorithm5HasVectorPass() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

template <typename Sample, typename Pixel>
std::uint32_t BayerAlgorithm5VectorQuadRow(const Sample* source, std::uint32_t cols,
                                           Pixel* destination, std::uint32_t r,
                                           std::uint32_t firstCol) {
    return QuadRow(source, cols, destination, r, firstCol);
}

#else  // no vector pass on this architecture

bool BayerAlgorithm5HasVectorPass() {
    return false;
}

template <typename Sample, typename Pixel>
std::uint32_t BayerAlgorithm5VectorQuadRow(const Sample*, std::uint32_t, Pixel*, std::uint32_t,
                                           std::uint32_t firstCol) {
    return firstCol;
}

#endif

template std::uint32_t BayerAlgorithm5VectorQuadRow(const std::uint8_t*, std::uint32_t,
                                                    BayerPixel3x8*, std::uint32_t, std::uint32_t);
template std::uint32_t BayerAlgorithm5VectorQuadRow(const std::uint8_t*, std::uint32_t,
                                                    BayerPixel4x8*, std::uint32_t, std::uint32_t);
template std::uint32_t BayerAlgorithm5VectorQuadRow(const std::uint16_t*, std::uint32_t,
                                                    BayerPixel3x8*, std::uint32_t, std::uint32_t);
template std::uint32_t BayerAlgorithm5VectorQuadRow(const std::uint16_t*, std::uint32_t,
                                                    BayerPixel4x8*, std::uint32_t, std::uint32_t);
template std::uint32_t BayerAlgorithm5VectorQuadRow(const std::uint16_t*, std::uint32_t,
                                                    BayerPixel3x16*, std::uint32_t, std::uint32_t);
template std::uint32_t BayerAlgorithm5VectorQuadRow(const std::uint16_t*, std::uint32_t,
                                                    BayerPixel4x16*, std::uint32_t, std::uint32_t);
