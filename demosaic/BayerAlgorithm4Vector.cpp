#include "demosaic/BayerAlgorithm4Vector.h"

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#define VT2_ALGORITHM4_VECTOR 1
#endif

#if VT2_ALGORITHM4_VECTOR

namespace {

// Every function that touches a vector is compiled for AVX2 and is only reached after the
// processor check; the rest of the library stays baseline.
#define VT2_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Sixteen pixels of a destination row are kPixel 16-byte chunks; their sixteen samples of one
// channel, side by side, are kSample 16-byte halves.
template <typename Pixel>
struct Layout {
    static constexpr int kPixel = int(sizeof(Pixel));
    static constexpr int kSample = int(sizeof(BayerPixelSample<Pixel>));
};

// Byte shuffles between the packed pixels and one channel's samples side by side. gather[h][j]
// takes the green bytes of chunk j that belong in half h; scatter[c][j] takes channel c's bytes
// of chunk j from the half that holds them (half[j]); keep[c][j] marks the bytes of chunk j
// that are not of channel c.
template <int kPixel, int kSample>
struct Shuffles {
    std::int8_t gather[2][8][16] = {};
    std::int8_t scatter[3][8][16] = {};
    std::int8_t keep[3][8][16] = {};
    int half[8] = {};

    constexpr Shuffles() {
        for (int h = 0; h < kSample; ++h) {
            for (int j = 0; j < kPixel; ++j) {
                for (int i = 0; i < 16; ++i) {
                    const int element = (16 * h + i) / kSample, byte = (16 * h + i) % kSample;
                    const int from = element * kPixel + kSample + byte;
                    gather[h][j][i] = std::int8_t(from / 16 == j ? from % 16 : -1);
                }
            }
        }
        for (int j = 0; j < kPixel; ++j) {
            half[j] = (16 * j / kPixel) * kSample / 16;
            for (int i = 0; i < 16; ++i) {
                const int at = 16 * j + i;
                const int pixel = at / kPixel, channel = at % kPixel / kSample;
                const int inPlane = pixel * kSample + at % kSample - 16 * half[j];
                for (int c = 0; c < 3; ++c) {
                    scatter[c][j][i] = std::int8_t(channel == c ? inPlane : -1);
                    keep[c][j][i] = std::int8_t(channel == c ? 0 : -1);
                }
            }
        }
    }
    constexpr bool Gathers(int h, int j) const {
        for (int i = 0; i < 16; ++i) {
            if (gather[h][j][i] >= 0) {
                return true;
            }
        }
        return false;
    }
};

template <typename Pixel>
constexpr Shuffles<Layout<Pixel>::kPixel, Layout<Pixel>::kSample> kShuffles{};

VT2_AVX2 __m128i Load16(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Sixteen samples as 32-bit lanes: even = samples 0, 2, ..., 14, odd = 1, 3, ..., 15.
struct Pairs {
    __m256i even, odd;
};

VT2_AVX2 Pairs Split(__m128i bytes) {
    return {_mm256_cvtepu16_epi32(_mm_and_si128(bytes, _mm_set1_epi16(0x00FF))),
            _mm256_cvtepu16_epi32(_mm_srli_epi16(bytes, 8))};
}

VT2_AVX2 Pairs Split(__m256i words) {
    return {_mm256_and_si256(words, _mm256_set1_epi32(0xFFFF)), _mm256_srli_epi32(words, 16)};
}

VT2_AVX2 Pairs LoadSamples(const std::uint8_t* p) {
    return Split(Load16(p));
}

VT2_AVX2 Pairs LoadSamples(const std::uint16_t* p) {
    return Split(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// How an integer result becomes an output sample, and how a stored green is read back.
template <typename Sample, typename Pixel>
struct Mapping {
    static constexpr bool kNarrowing = sizeof(Sample) == 2 && Layout<Pixel>::kSample == 1;

    VT2_AVX2 static __m256i Store(__m256i x) {
        if (kNarrowing) {
            x = _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(128)), 8);
        }
        return _mm256_min_epi32(_mm256_max_epi32(x, _mm256_setzero_si256()),
                                _mm256_set1_epi32(kBayerPixelMax<Pixel>));
    }
    VT2_AVX2 static Pairs Load(Pairs stored) {
        if (kNarrowing) {
            stored.even = _mm256_slli_epi32(stored.even, 8);
            stored.odd = _mm256_slli_epi32(stored.odd, 8);
        }
        return stored;
    }
};

// ORs into its half the green bytes of chunk kIndex % kPixel that belong in half
// kIndex / kPixel, for this and every later index; chunks without any are not read.
template <typename Pixel, int kIndex>
VT2_AVX2 void GatherGreens(const std::uint8_t* bytes, __m128i (&halves)[2]) {
    constexpr int kPixel = Layout<Pixel>::kPixel;
    if constexpr (kIndex < kPixel * Layout<Pixel>::kSample) {
        constexpr int h = kIndex / kPixel, j = kIndex % kPixel;
        if constexpr (kShuffles<Pixel>.Gathers(h, j)) {
            halves[h] = _mm_or_si128(
                halves[h],
                _mm_shuffle_epi8(Load16(bytes + 16 * j), Load16(kShuffles<Pixel>.gather[h][j])));
        }
        GatherGreens<Pixel, kIndex + 1>(bytes, halves);
    }
}

// Lanes kLane and up of a half of green samples, one load each.
template <typename Pixel, int kLane>
VT2_AVX2 void InsertGreens(const Pixel* p, __m128i& half) {
    if constexpr (Layout<Pixel>::kSample == 1 && kLane < 16) {
        half = _mm_insert_epi8(half, p[kLane].sample[1], kLane);
        InsertGreens<Pixel, kLane + 1>(p, half);
    } else if constexpr (Layout<Pixel>::kSample == 2 && kLane < 8) {
        half = _mm_insert_epi16(half, p[kLane].sample[1], kLane);
        InsertGreens<Pixel, kLane + 1>(p, half);
    }
}

// The green samples of pixels p[0] to p[15], as stored. Four-sample pixels are read sample by
// sample: their fourth may be written by another thread meanwhile (see StoreChannels).
template <typename Pixel>
VT2_AVX2 Pairs LoadGreens(const Pixel* p) {
    __m128i halves[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    if constexpr (Layout<Pixel>::kPixel == 4 * Layout<Pixel>::kSample) {
        if constexpr (Layout<Pixel>::kSample == 1) {
            halves[0] = _mm_cvtsi32_si128(p[0].sample[1]);
            InsertGreens<Pixel, 1>(p, halves[0]);
        } else {
            halves[0] = _mm_cvtsi32_si128(p[0].sample[1]);
            halves[1] = _mm_cvtsi32_si128(p[8].sample[1]);
            InsertGreens<Pixel, 1>(p, halves[0]);
            InsertGreens<Pixel, 1>(p + 8, halves[1]);
        }
    } else {
        GatherGreens<Pixel, 0>(reinterpret_cast<const std::uint8_t*>(p), halves);
    }
    if constexpr (Layout<Pixel>::kSample == 1) {
        return Split(halves[0]);
    } else {
        return Split(_mm256_set_m128i(halves[1], halves[0]));
    }
}

// Sixteen samples side by side from their even and odd lanes (already within the sample
// range), as kSample halves.
template <typename Pixel>
VT2_AVX2 void Join(const Pairs& pairs, __m128i* halves) {
    // The unpacks hold samples 0-3 | 8-11 and 4-7 | 12-15; the pack puts them in order.
    const __m256i words = _mm256_packus_epi32(_mm256_unpacklo_epi32(pairs.even, pairs.odd),
                                              _mm256_unpackhi_epi32(pairs.even, pairs.odd));
    const __m128i low = _mm256_castsi256_si128(words), high = _mm256_extracti128_si256(words, 1);
    if (Layout<Pixel>::kSample == 1) {
        halves[0] = _mm_packus_epi16(low, high);
    } else {
        halves[0] = low;
        halves[1] = high;
    }
}

// Writes the channels marked in kChannels (bit c for sample c) of pixels p[0] to p[15] from
// their side-by-side halves. Three-sample pixels are rewritten whole, chunk by chunk, the other
// samples with the values just read: nobody else touches them during the call. The fourth
// sample of a four-sample pixel may be written by another thread meanwhile (the converter's
// alpha worker), so those pixels get their samples one by one and the fourth never.
template <int kChannels, typename Pixel>
VT2_AVX2 void StoreChannels(Pixel* p, const __m128i (&planes)[3][2]) {
    constexpr auto& shuffles = kShuffles<Pixel>;
    constexpr int kSample = Layout<Pixel>::kSample;
    if constexpr (Layout<Pixel>::kPixel == 4 * kSample) {
        using Value = BayerPixelSample<Pixel>;
        alignas(16) Value values[3][16];
        for (int c = 0; c < 3; ++c) {
            if (kChannels & (1 << c)) {
                for (int h = 0; h < kSample; ++h) {
                    _mm_store_si128(reinterpret_cast<__m128i*>(values[c]) + h, planes[c][h]);
                }
            }
        }
        for (int q = 0; q < 16; ++q) {
            for (int c = 0; c < 3; ++c) {
                if (kChannels & (1 << c)) {
                    p[q].sample[c] = values[c][q];
                }
            }
        }
    } else {
        auto* bytes = reinterpret_cast<std::uint8_t*>(p);
        for (int j = 0; j < Layout<Pixel>::kPixel; ++j) {
            __m128i chunk = Load16(bytes + 16 * j);
            for (int c = 0; c < 3; ++c) {
                if (kChannels & (1 << c)) {
                    chunk = _mm_or_si128(_mm_and_si128(chunk, Load16(shuffles.keep[c][j])),
                                         _mm_shuffle_epi8(planes[c][shuffles.half[j]],
                                                          Load16(shuffles.scatter[c][j])));
                }
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * j), chunk);
        }
    }
}

VT2_AVX2 __m256 Floats(__m256i v) {
    return _mm256_cvtepi32_ps(v);
}

VT2_AVX2 __m256 Abs(__m256 v) {
    return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
}

// roundf lane by lane: truncation, then one step away from zero when the dropped fraction
// (exact) is a half or more.
VT2_AVX2 __m256i RoundHalfAwayFromZero(__m256 v) {
    const __m256i truncated = _mm256_cvttps_epi32(v);
    const __m256 fraction = _mm256_sub_ps(v, _mm256_cvtepi32_ps(truncated));
    const __m256i up =
        _mm256_castps_si256(_mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_GE_OQ));
    const __m256i down =
        _mm256_castps_si256(_mm256_cmp_ps(fraction, _mm256_set1_ps(-0.5f), _CMP_LE_OQ));
    // The comparisons give -1 for true.
    return _mm256_add_epi32(_mm256_sub_epi32(truncated, up), down);
}

// Signed division rounding toward zero, as C's.
VT2_AVX2 __m256i Half(__m256i v) {
    return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(v, 31)), 1);
}

VT2_AVX2 __m256i Quarter(__m256i v) {
    return _mm256_srai_epi32(
        _mm256_add_epi32(v, _mm256_and_si256(_mm256_srai_epi32(v, 31), _mm256_set1_epi32(3))), 2);
}

// The inverse-gradient weight and the corrected estimate of one direction.
VT2_AVX2 __m256 Weight(__m256 centre, __m256 far, __m256 gradient) {
    const __m256 one = _mm256_set1_ps(1.0f);
    return _mm256_div_ps(
        one, _mm256_add_ps(_mm256_add_ps(Abs(_mm256_sub_ps(centre, far)), gradient), one));
}

VT2_AVX2 __m256 Estimate(__m256 centre, __m256 far, __m256 near) {
    return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(centre, far), _mm256_set1_ps(0.5f)), near);
}

// Sample minus stored green of the sixteen pixels from p on.
template <typename Sample, typename Pixel>
VT2_AVX2 __m256i Difference(const Sample* source, const Pixel* green) {
    return _mm256_sub_epi32(LoadSamples(source).even,
                            Mapping<Sample, Pixel>::Load(LoadGreens(green)).even);
}

template <typename Sample, typename Pixel>
__attribute__((target("avx2"))) std::int32_t Greens(const Sample* sourceRow, std::int32_t cols,
                                                    Pixel* destinationRow, std::int32_t c) {
    using Map = Mapping<Sample, Pixel>;
    const std::ptrdiff_t row = cols;
    for (; c + 18 <= cols; c += 16) {
        const Sample* p = sourceRow + c;
        const Pairs centre = LoadSamples(p), left = LoadSamples(p - 2);
        const __m256 cc = Floats(centre.even), e = Floats(centre.odd);
        const __m256 ww = Floats(left.even), w = Floats(left.odd);
        const __m256 ee = Floats(LoadSamples(p + 2).even);
        const __m256 n = Floats(LoadSamples(p - row).even), s = Floats(LoadSamples(p + row).even);
        const __m256 nn = Floats(LoadSamples(p - 2 * row).even);
        const __m256 ss = Floats(LoadSamples(p + 2 * row).even);
        const __m256 dV = Abs(_mm256_sub_ps(n, s));
        const __m256 dH = Abs(_mm256_sub_ps(w, e));
        const __m256 wN = Weight(cc, nn, dV), wS = Weight(cc, ss, dV);
        const __m256 wW = Weight(cc, ww, dH), wE = Weight(cc, ee, dH);
        const __m256 eN = Estimate(cc, nn, n), eS = Estimate(cc, ss, s);
        const __m256 eW = Estimate(cc, ww, w), eE = Estimate(cc, ee, e);
        const __m256 sum =
            _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(eS, wS), _mm256_mul_ps(eN, wN)),
                                        _mm256_mul_ps(eW, wW)),
                          _mm256_mul_ps(eE, wE));
        const __m256 total = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(wS, wN), wW), wE);
        const Pairs green{Map::Store(RoundHalfAwayFromZero(_mm256_div_ps(sum, total))),
                          Map::Store(centre.odd)};
        __m128i planes[3][2];
        Join<Pixel>(green, planes[1]);
        StoreChannels<2>(destinationRow + c, planes);
    }
    return c;
}

template <typename Sample, typename Pixel>
__attribute__((target("avx2"))) std::int32_t Chroma(const Sample* up, const Sample* at,
                                                    const Sample* down, const Pixel* greenUp,
                                                    Pixel* out, const Pixel* greenDown,
                                                    std::int32_t cols, std::int32_t c,
                                                    int ownSample) {
    using Map = Mapping<Sample, Pixel>;
    // Lane k stands for the chroma site x = c + 2k (even lanes of the sixteen pixels) and the
    // green site x + 1 (odd lanes).
    for (; c + 17 <= cols; c += 16) {
        const Pairs rowLeft = LoadSamples(at + c - 1), rowRight = LoadSamples(at + c + 1);
        const Pairs greenLeft = Map::Load(LoadGreens(out + c - 1));
        const Pairs greenRight = Map::Load(LoadGreens(out + c + 1));
        // Sample minus green in the rows above and below, left (x - 1) and right (x + 1) of x.
        const __m256i upLeft = Difference(up + c - 1, greenUp + c - 1);
        const __m256i upRight = Difference(up + c + 1, greenUp + c + 1);
        const __m256i downLeft = Difference(down + c - 1, greenDown + c - 1);
        const __m256i downRight = Difference(down + c + 1, greenDown + c + 1);
        const __m256i own = rowLeft.odd, ownNext = rowRight.odd;  // s(x), s(x + 2)
        const __m256i green = greenLeft.odd, greenNext = greenRight.odd;
        const __m256i greenSite = greenRight.even;  // G(x + 1)
        const __m256i diagonal = _mm256_add_epi32(_mm256_add_epi32(upLeft, upRight),
                                                  _mm256_add_epi32(downLeft, downRight));
        const __m256i other = Quarter(_mm256_add_epi32(diagonal, _mm256_slli_epi32(green, 2)));
        const __m256i twiceGreen = _mm256_slli_epi32(greenSite, 1);
        const __m256i across = Half(_mm256_add_epi32(
            _mm256_sub_epi32(_mm256_add_epi32(own, ownNext), _mm256_add_epi32(green, greenNext)),
            twiceGreen));
        const __m256i upDown =
            Half(_mm256_add_epi32(_mm256_add_epi32(upRight, downRight), twiceGreen));
        __m128i planes[3][2];
        Join<Pixel>({Map::Store(own), Map::Store(across)}, planes[ownSample]);
        Join<Pixel>({Map::Store(other), Map::Store(upDown)}, planes[2 - ownSample]);
        StoreChannels<5>(out + c, planes);
    }
    return c;
}

}  // namespace

bool BayerAlgorithm4HasVectorPass() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

template <typename Sample, typename Pixel>
std::int32_t BayerAlgorithm4VectorGreens(const Sample* sourceRow, std::int32_t cols,
                                         Pixel* destinationRow, std::int32_t firstCol) {
    return Greens(sourceRow, cols, destinationRow, firstCol);
}

template <typename Sample, typename Pixel>
std::int32_t BayerAlgorithm4VectorChroma(const Sample* up, const Sample* at, const Sample* down,
                                         const Pixel* greenUp, Pixel* out, const Pixel* greenDown,
                                         std::int32_t cols, std::int32_t firstCol, int ownSample) {
    return Chroma(up, at, down, greenUp, out, greenDown, cols, firstCol, ownSample);
}

#else  // no vector passes on this architecture

bool BayerAlgorithm4HasVectorPass() {
    return false;
}

template <typename Sample, typename Pixel>
std::int32_t BayerAlgorithm4VectorGreens(const Sample*, std::int32_t, Pixel*,
                                         std::int32_t firstCol) {
    return firstCol;
}

template <typename Sample, typename Pixel>
std::int32_t BayerAlgorithm4VectorChroma(const Sample*, const Sample*, const Sample*, const Pixel*,
                                         Pixel*, const Pixel*, std::int32_t, std::int32_t firstCol,
                                         int) {
    return firstCol;
}

#endif

#define VT2_ALGORITHM4_VECTOR_MEMBER(Sample, Pixel)                                                \
    template std::int32_t BayerAlgorithm4VectorGreens(const Sample*, std::int32_t, Pixel*,         \
                                                      std::int32_t);                               \
    template std::int32_t BayerAlgorithm4VectorChroma(const Sample*, const Sample*, const Sample*, \
                                                      const Pixel*, Pixel*, const Pixel*,          \
                                                      std::int32_t, std::int32_t, int);

VT2_ALGORITHM4_VECTOR_MEMBER(std::uint8_t, BayerPixel3x8)
VT2_ALGORITHM4_VECTOR_MEMBER(std::uint8_t, BayerPixel4x8)
VT2_ALGORITHM4_VECTOR_MEMBER(std::uint16_t, BayerPixel3x8)
VT2_ALGORITHM4_VECTOR_MEMBER(std::uint16_t, BayerPixel4x8)
VT2_ALGORITHM4_VECTOR_MEMBER(std::uint16_t, BayerPixel3x16)
VT2_ALGORITHM4_VECTOR_MEMBER(std::uint16_t, BayerPixel4x16)
