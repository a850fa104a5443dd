/*
 * Converts packed 4:1:1, 4:2:2 and 4:4:4 YUV rows to 8-bit BGR, RGB, BGRA or RGBA in fixed-point
 * arithmetic. An entry point checks its arguments, then Select picks a row function for the sample
 * order and colour layout: 16-pixel SSSE3 blocks where the processor has them, table lookups
 * otherwise. Both paths add a luma term to chroma terms held in sixteenths, shift right by 4 and
 * clamp. The block path hands the end of a row to the table path, so the two must stay
 * bit-identical or a seam would show within a row.
 */
#include "imaging/primitives/YuvConversion.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace Vantrel2 {
namespace primitives {

namespace {

// Gives a sample's contribution in sixteenths of an output step, rounded down. With coefficient
// 9535, Y = 235 gives 219 * 128 * 9535 >> 16 = 4078, about 254.9 steps. Negative terms round down
// too: Cr = 127 with 13074 gives -26, not -25.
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

// Luma and Cb-to-green coefficients differ between the sample orders and are passed in. The other
// three are fixed here and repeated in Coefficients; the two places must agree, or block pixels
// and leftover pixels would differ.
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

// The 16-bit saturating sum of the terms never saturates: the extremes stay inside int16.
static_assert(Term(255, 16, 9536) + Term(255, 128, 16523) + 8 < 32767, "sum fits 16 bits");
// The lowest blue sum is -298 - 4131 = -4429; the highest, checked above, is 4451 + 4098 + 8 =
// 8557.
static_assert(Term(0, 16, 9536) + Term(0, 128, 16523) > -32768, "sum fits 16 bits");
static_assert(Term(0, 16, 9536) + Term(255, 128, -6660) + Term(255, 128, -3211) > -32768,
              "sum fits 16 bits");

// Drops the four fraction bits, then clamps. A sum of -1 stays -1 after the arithmetic shift and
// becomes 0; 4458 becomes 278 and then 255.
inline uint8_t Clamp(int value) {
    value >>= 4;
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The chroma part of one group, with the rounding folded into each channel.
struct Chroma {
    int r, g, b;
};

// Adding the rounding here costs one addition per channel and group instead of one per pixel.
// Green is the one channel that takes both chroma samples.
inline Chroma GroupChroma(const TermTables& t, uint8_t cb, uint8_t cr) {
    return Chroma{t.crToR[cr] + t.rounding, t.crToG[cr] + t.cbToG[cb] + t.rounding,
                  t.cbToB[cb] + t.rounding};
}

// Left undefined, so a layout without a specialization fails to compile. kR and kB are byte
// positions within a pixel; green is at byte 1 in all four layouts.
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

// The camera orders, pixel by pixel: the sample positions of one group and its arithmetic.
struct Order411 {
    // Bytes of a group: Cb Y0 Y1 Cr Y2 Y3. With no rounding the result is truncated: Y = 235 with
    // neutral chroma (128) gives 4078 >> 4 = 254.
    static constexpr int kPixels = 4, kBytes = 6, kCb = 0, kCr = 3;
    static constexpr int kCoefficientY = 9536, kCoefficientGcb = 3203, kRounding = 0;
    static constexpr int kY[4] = {1, 2, 4, 5};
};
struct Order422 {
    static constexpr int kPixels = 2, kBytes = 4, kCb = 0, kCr = 2;
    // A rounding of 8 is half an output step: Y = 235 with neutral chroma gives (4078 + 8) >> 4 =
    // 255.
    static constexpr int kCoefficientY = 9535, kCoefficientGcb = 3211, kRounding = 8;
    static constexpr int kY[4] = {1, 3, 0, 0};
};
struct Order444 {
    static constexpr int kPixels = 1, kBytes = 3, kCb = 0, kCr = 2;
    static constexpr int kCoefficientY = 9535, kCoefficientGcb = 3211, kRounding = 8;
    // Row reads kY only up to kPixels, so the trailing zeros just fill the common array size.
    static constexpr int kY[4] = {1, 0, 0, 0};
};

template <class O>
struct TablesOf {
    static constexpr TermTables kValue =
        MakeTables(O::kCoefficientY, O::kCoefficientGcb, O::kRounding);
};

// `pixels` pixels (whole groups) of one row.
template <class O, YuvColorLayout L>
inline void Row(const uint8_t* s, uint8_t* d, long pixels, uint8_t alpha) {
    constexpr int n = Layout<L>::kChannels;
    const TermTables& t = TablesOf<O>::kValue;
    // The loop steps by whole groups, so a count that is not a multiple of kPixels would run past
    // the row; Check refuses such widths. A count of 0 does nothing.
    for (long x = 0; x < pixels; x += O::kPixels, s += O::kBytes, d += O::kPixels * n) {
        const Chroma c = GroupChroma(t, s[O::kCb], s[O::kCr]);
        for (int p = 0; p < O::kPixels; ++p) {
            Store<L>(d + p * n, t.y[s[O::kY[p]]], c, alpha);
        }
    }
}

template <class O, YuvColorLayout L>
void Rows(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
          long width, long height, uint8_t alpha) {
    for (long row = 0; row < height; ++row) {
        Row<O, L>(src + row * srcStep, dst + row * dstStep, width, alpha);
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define VT2_YUV_SSSE3 1

// 16 pixels at a time with the same arithmetic: each term is a 16-bit multiply-high of
// (s - offset) << 7 by the signed coefficient, which is exactly ((s - offset) * 128 * k) >> 16;
// the sums use 16-bit saturating adds (never saturating, as above), the shift is arithmetic
// and the pack to bytes clamps to 0..255. Equal to the pixel-by-pixel rows bit for bit; they
// finish each row's last pixels. A block reads exactly its own 16 pixels' bytes.
#define VT2_SSSE3 __attribute__((target("ssse3")))

// Byte-shuffle masks built once. Each gathers bytes from up to three source vectors:
// mask[v] picks, for every output byte, the byte of source vector v it comes from (or none).
struct Gather {
    // The alignment is required by the aligned loads in Pick. An index of -1 has its top bit set,
    // for which the byte shuffle yields zero.
    alignas(16) int8_t mask[3][16];
};

// Spreads the 16 bytes of three channels over the 48 bytes of 16 three-byte pixels: out[k] =
// OR over channels c of shuffle(channel c, interleave[k].mask[c]).
struct Masks {
    Gather interleave[3];
    Gather deinterleave444[3];  // component c of 16 pixels from 48 bytes U Y V
    Gather y411;                // the 16 Y bytes of four 4:1:1 groups from 24 bytes
    Gather cb411;               // the four Cb bytes as 16-bit words
    Gather cr411;
    Masks() {
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 3; ++c) {
                for (int i = 0; i < 16; ++i) {
                    const int j = 16 * k + i;
                    // Output byte j belongs to channel j % 3 of pixel j / 3: byte 20, at k = 1 and
                    // i = 4, is channel 2 of pixel 6.
                    interleave[k].mask[c][i] = static_cast<int8_t>(j % 3 == c ? j / 3 : -1);
                    // Component k of pixel i is byte 3i + k, in source vector c or not.
                    const int from = 3 * i + k;
                    deinterleave444[k].mask[c][i] =
                        static_cast<int8_t>(from / 16 == c ? from % 16 : -1);
                }
            }
        }
        // The 4:1:1 masks cover two source vectors, bytes 0-15 and 16-23, and leave mask[2] unset,
        // so they belong with the two-source Pick.
        for (int v = 0; v < 2; ++v) {
            for (int i = 0; i < 16; ++i) {
                // For i = 11 this is the fourth Y of group 2: 6 * 2 + 5 = 17, which is byte 1 of
                // vector 1.
                const int from = 6 * (i / 4) + Order411::kY[i % 4];
                y411.mask[v][i] = static_cast<int8_t>(from / 16 == v ? from % 16 : -1);
                const int group = i / 2;
                // Samples go to the even bytes of the first eight; the zeroed odd bytes widen them
                // to 16-bit words, and the upper four words stay zero.
                const bool low = i % 2 == 0 && group < 4;
                const int cb = 6 * group + Order411::kCb, cr = 6 * group + Order411::kCr;
                cb411.mask[v][i] = static_cast<int8_t>(low && cb / 16 == v ? cb % 16 : -1);
                cr411.mask[v][i] = static_cast<int8_t>(low && cr / 16 == v ? cr % 16 : -1);
            }
        }
    }
};
// Filled by its constructor during static initialization, which has to precede the first block
// conversion.
const Masks kMasks;

// The OR merges without mixing because an output byte has an index in at most one of the masks and
// is zero from the other.
VT2_SSSE3 inline __m128i Pick(__m128i a, __m128i b, const Gather& g) {
    const __m128i* m = reinterpret_cast<const __m128i*>(g.mask);
    return _mm_or_si128(_mm_shuffle_epi8(a, _mm_load_si128(m)),
                        _mm_shuffle_epi8(b, _mm_load_si128(m + 1)));
}

VT2_SSSE3 inline __m128i Pick(__m128i a, __m128i b, __m128i c, const Gather& g) {
    const __m128i* m = reinterpret_cast<const __m128i*>(g.mask);
    return _mm_or_si128(Pick(a, b, g), _mm_shuffle_epi8(c, _mm_load_si128(m + 2)));
}

// Writes exactly 48 bytes, with no alignment required of d. The channels come in output byte
// order, so the caller has already placed red and blue.
VT2_SSSE3 inline void Store3(uint8_t* d, __m128i c0, __m128i c1, __m128i c2) {
    for (int k = 0; k < 3; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k),
                         Pick(c0, c1, c2, kMasks.interleave[k]));
    }
}

// Interleaves in two rounds: bytes first, giving c0 c1 and c2 c3 pairs, then those pairs as 16-bit
// units, giving c0 c1 c2 c3 per pixel. The four stores hold pixels 0-3, 4-7, 8-11 and 12-15.
VT2_SSSE3 inline void Store4(uint8_t* d, __m128i c0, __m128i c1, __m128i c2, __m128i c3) {
    const __m128i lo01 = _mm_unpacklo_epi8(c0, c1), hi01 = _mm_unpackhi_epi8(c0, c1);
    const __m128i lo23 = _mm_unpacklo_epi8(c2, c3), hi23 = _mm_unpackhi_epi8(c2, c3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(lo01, lo23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(lo01, lo23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_unpacklo_epi16(hi01, hi23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), _mm_unpackhi_epi16(hi01, hi23));
}

// The terms of 16 pixels, pixels 0-7 in [0] and 8-15 in [1]; the chroma terms carry the rounding.
struct Terms {
    __m128i y[2], r[2], g[2], b[2];
};

struct Coefficients {
    __m128i kY, kRcr, kGcr, kGcb, kBcb, rounding, yOffset, cOffset;
    VT2_SSSE3 Coefficients(int y, int gcb, int round)
        : kY(_mm_set1_epi16(static_cast<short>(y))),
          kRcr(_mm_set1_epi16(13074)),
          kGcr(_mm_set1_epi16(-6660)),
          kGcb(_mm_set1_epi16(static_cast<short>(-gcb))),
          kBcb(_mm_set1_epi16(16523)),
          rounding(_mm_set1_epi16(static_cast<short>(round))),
          yOffset(_mm_set1_epi16(16)),
          cOffset(_mm_set1_epi16(128)) {}
};

// The shifted difference has to fit a signed 16-bit lane: luma runs from -16 * 128 = -2048 to 239
// * 128 = 30592, chroma from -16384 to 16256.
VT2_SSSE3 inline __m128i Centered(__m128i samples, __m128i offset) {
    return _mm_slli_epi16(_mm_sub_epi16(samples, offset), 7);
}

// Y terms of 16 bytes of Y.
VT2_SSSE3 inline void LumaTerms(const Coefficients& k, __m128i y, Terms* t) {
    const __m128i zero = _mm_setzero_si128();
    t->y[0] = _mm_mulhi_epi16(Centered(_mm_unpacklo_epi8(y, zero), k.yOffset), k.kY);
    t->y[1] = _mm_mulhi_epi16(Centered(_mm_unpackhi_epi8(y, zero), k.yOffset), k.kY);
}

// Chroma terms of eight Cb and Cr samples held as 16-bit words.
VT2_SSSE3 inline void ChromaTerms(const Coefficients& k, __m128i cb16, __m128i cr16, __m128i* r,
                                  __m128i* g, __m128i* b) {
    const __m128i cb = Centered(cb16, k.cOffset), cr = Centered(cr16, k.cOffset);
    *r = _mm_adds_epi16(_mm_mulhi_epi16(cr, k.kRcr), k.rounding);
    *g = _mm_adds_epi16(_mm_adds_epi16(_mm_mulhi_epi16(cr, k.kGcr), _mm_mulhi_epi16(cb, k.kGcb)),
                        k.rounding);
    *b = _mm_adds_epi16(_mm_mulhi_epi16(cb, k.kBcb), k.rounding);
}

struct Block411 {
    static constexpr int kBytes = 24;
    VT2_SSSE3 static void Load(const Coefficients& k, const uint8_t* s, Terms* t) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        // Loads just 8 bytes, so the last block of a row reads no further than its 24 bytes.
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16));
        LumaTerms(k, Pick(a, b, kMasks.y411), t);
        __m128i r, g, bl;
        ChromaTerms(k, Pick(a, b, kMasks.cb411), Pick(a, b, kMasks.cr411), &r, &g, &bl);
        // Each group's chroma goes to its four pixels.
        const __m128i* in[3] = {&r, &g, &bl};
        __m128i* out[3] = {t->r, t->g, t->b};
        for (int c = 0; c < 3; ++c) {
            // Doubling twice turns words c0 c1 c2 c3 into c0 c0 c1 c1 c2 c2 c3 c3 and then into
            // four copies of each, pixels 0-7 in [0] and 8-15 in [1]. The unused upper words of
            // the input are dropped here.
            const __m128i pairs = _mm_unpacklo_epi16(*in[c], *in[c]);
            out[c][0] = _mm_unpacklo_epi32(pairs, pairs);
            out[c][1] = _mm_unpackhi_epi32(pairs, pairs);
        }
    }
};

struct Block422 {
    static constexpr int kBytes = 32;
    VT2_SSSE3 static void Load(const Coefficients& k, const uint8_t* s, Terms* t) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        // Y in the odd bytes; U V of pairs 0-3 and 4-7 in the even ones.
        t->y[0] = _mm_mulhi_epi16(Centered(_mm_srli_epi16(a0, 8), k.yOffset), k.kY);
        t->y[1] = _mm_mulhi_epi16(Centered(_mm_srli_epi16(a1, 8), k.yOffset), k.kY);
        // After masking, a 32-bit unit holds U in its low word and V in its high word, so one more
        // mask and one shift separate them. The signed pack leaves values up to 255 unchanged.
        const __m128i lowBytes = _mm_set1_epi16(0x00FF), lowWords = _mm_set1_epi32(0x0000FFFF);
        const __m128i uv0 = _mm_and_si128(a0, lowBytes), uv1 = _mm_and_si128(a1, lowBytes);
        const __m128i u =
            _mm_packs_epi32(_mm_and_si128(uv0, lowWords), _mm_and_si128(uv1, lowWords));
        const __m128i v = _mm_packs_epi32(_mm_srli_epi32(uv0, 16), _mm_srli_epi32(uv1, 16));
        __m128i r, g, b;
        ChromaTerms(k, u, v, &r, &g, &b);
        // Each pair's chroma goes to both of its pixels.
        t->r[0] = _mm_unpacklo_epi16(r, r);
        t->r[1] = _mm_unpackhi_epi16(r, r);
        t->g[0] = _mm_unpacklo_epi16(g, g);
        t->g[1] = _mm_unpackhi_epi16(g, g);
        t->b[0] = _mm_unpacklo_epi16(b, b);
        t->b[1] = _mm_unpackhi_epi16(b, b);
    }
};

struct Block444 {
    static constexpr int kBytes = 48;
    VT2_SSSE3 static void Load(const Coefficients& k, const uint8_t* s, Terms* t) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        const __m128i u = Pick(a0, a1, a2, kMasks.deinterleave444[0]);
        const __m128i y = Pick(a0, a1, a2, kMasks.deinterleave444[1]);
        const __m128i v = Pick(a0, a1, a2, kMasks.deinterleave444[2]);
        LumaTerms(k, y, t);
        const __m128i zero = _mm_setzero_si128();
        // Here a pixel has its own chroma, so the terms are worked out separately for the low and
        // the high eight pixels and nothing is duplicated.
        ChromaTerms(k, _mm_unpacklo_epi8(u, zero), _mm_unpacklo_epi8(v, zero), &t->r[0], &t->g[0],
                    &t->b[0]);
        ChromaTerms(k, _mm_unpackhi_epi8(u, zero), _mm_unpackhi_epi8(v, zero), &t->r[1], &t->g[1],
                    &t->b[1]);
    }
};

VT2_SSSE3 inline __m128i Channel(const Terms& t, const __m128i c[2]) {
    // The saturating pack takes the place of the limits in Clamp: a shifted sum of 278 becomes 255
    // and a negative one 0. Its first operand fills the low eight bytes, pixels 0-7.
    const __m128i lo = _mm_srai_epi16(_mm_adds_epi16(t.y[0], c[0]), 4);
    const __m128i hi = _mm_srai_epi16(_mm_adds_epi16(t.y[1], c[1]), 4);
    return _mm_packus_epi16(lo, hi);
}

// The target attribute puts SSSE3 instructions here whatever the build flags, so this may be
// reached only after HasSsse3 has answered true.
template <class O, class B, YuvColorLayout L>
VT2_SSSE3 void RowsSsse3(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                         std::ptrdiff_t dstStep, long width, long height, uint8_t alpha) {
    constexpr int n = Layout<L>::kChannels;
    const Coefficients k(O::kCoefficientY, O::kCoefficientGcb, O::kRounding);
    const __m128i alphas = _mm_set1_epi8(static_cast<char>(alpha));
    const long blocks = width / 16;
    for (long row = 0; row < height; ++row) {
        const uint8_t* s = src + row * srcStep;
        uint8_t* d = dst + row * dstStep;
        for (long i = 0; i < blocks; ++i, s += B::kBytes, d += 16 * n) {
            Terms t;
            B::Load(k, s, &t);
            const __m128i red = Channel(t, t.r), green = Channel(t, t.g), blue = Channel(t, t.b);
            const __m128i first = Layout<L>::kR == 0 ? red : blue;
            const __m128i third = Layout<L>::kR == 0 ? blue : red;
            if (n == 3) {
                Store3(d, first, green, third);
            } else {
                Store4(d, first, green, third, alphas);
            }
        }
        // s and d already point past the blocks. A 4:1:1 row of 36 pixels has two blocks and
        // leaves 4 pixels, one whole group; 16 is a multiple of each group size, so no group is
        // split.
        Row<O, L>(s, d, width - blocks * 16, alpha);
    }
}

bool HasSsse3() {
    // As a function-local static this queries the processor on the first call and keeps the
    // answer.
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

typedef void (*RowsFunction)(const uint8_t*, std::ptrdiff_t, uint8_t*, std::ptrdiff_t, long, long,
                             uint8_t);

// R is a class template with a static Run, since a function template cannot itself be a template
// argument. The switch turns the run-time layout into a compile-time one.
template <class O, template <class, YuvColorLayout> class R>
RowsFunction SelectFor(YuvColorLayout layout) {
    switch (layout) {
        case YuvColorLayout::Bgr:
            return R<O, YuvColorLayout::Bgr>::Run;
        case YuvColorLayout::Rgb:
            return R<O, YuvColorLayout::Rgb>::Run;
        case YuvColorLayout::Bgra:
            return R<O, YuvColorLayout::Bgra>::Run;
        case YuvColorLayout::Rgba:
            return R<O, YuvColorLayout::Rgba>::Run;
    }
    // A value outside the enumeration ends here, and Run reports it as StatusSizeErr.
    return nullptr;
}

template <class O, YuvColorLayout L>
struct PlainRows {
    static void Run(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                    std::ptrdiff_t dstStep, long width, long height, uint8_t alpha) {
        Rows<O, L>(src, srcStep, dst, dstStep, width, height, alpha);
    }
};

#ifdef VT2_YUV_SSSE3
template <class O>
struct BlockOf;
template <>
struct BlockOf<Order411> {
    typedef Block411 Type;
};
template <>
struct BlockOf<Order422> {
    typedef Block422 Type;
};
template <>
struct BlockOf<Order444> {
    typedef Block444 Type;
};

template <class O, YuvColorLayout L>
struct BlockedRows {
    static void Run(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                    std::ptrdiff_t dstStep, long width, long height, uint8_t alpha) {
        RowsSsse3<O, typename BlockOf<O>::Type, L>(src, srcStep, dst, dstStep, width, height,
                                                   alpha);
    }
};
#endif

template <class O>
RowsFunction Select(YuvColorLayout layout) {
#ifdef VT2_YUV_SSSE3
    if (HasSsse3()) {
        return SelectFor<O, BlockedRows>(layout);
    }
#endif
    return SelectFor<O, PlainRows>(layout);
}

int Check(const uint8_t* src, std::ptrdiff_t srcStep, long srcRowBytes, const uint8_t* dst,
          std::ptrdiff_t dstStep, long width, long height, long groupWidth, YuvColorLayout layout) {
    if (src == nullptr || dst == nullptr) {
        return StatusNullPtrErr;
    }
    // A partial group is refused: 4:1:1 needs a multiple of 4, 4:2:2 an even width, and 4:4:4
    // takes any positive width.
    if (width <= 0 || height <= 0 || width % groupWidth != 0) {
        return StatusSizeErr;
    }
    const long channels =
        (layout == YuvColorLayout::Bgra || layout == YuvColorLayout::Rgba) ? 4 : 3;
    // Both row sizes are positive by now, so zero and negative steps are refused here too.
    if (srcStep < srcRowBytes || dstStep < width * channels) {
        return StatusStepErr;
    }
    return StatusOk;
}

int Run(RowsFunction rows, int status, const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
        std::ptrdiff_t dstStep, long width, long height, uint8_t alpha) {
    // An argument error takes precedence over an unknown layout, and nothing is written in either
    // case.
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
    // Four pixels take 6 bytes, so a width of 8 needs 12. For other than a multiple of 4 the
    // division is inexact, but Check refuses the width before it looks at the step.
    const int status = Check(src, srcStep, width / 4 * 6, dst, dstStep, width, height, 4, layout);
    RowsFunction rows = Select<Order411>(layout);
    return Run(rows, status, src, srcStep, dst, dstStep, width, height, alpha);
}

Status Yuv422ToColor_8u(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                        std::ptrdiff_t dstStep, Size size, YuvColorLayout layout, uint8_t alpha) {
    const long width = size.width;
    const long height = size.height;
    // Two pixels share 4 bytes, so a row of 10 pixels needs a source step of at least 20.
    const int status = Check(src, srcStep, width * 2, dst, dstStep, width, height, 2, layout);
    RowsFunction rows = Select<Order422>(layout);
    return Run(rows, status, src, srcStep, dst, dstStep, width, height, alpha);
}

Status Yuv444ToColor_8u(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                        std::ptrdiff_t dstStep, Size size, YuvColorLayout layout, uint8_t alpha) {
    const long width = size.width;
    const long height = size.height;
    const int status = Check(src, srcStep, width * 3, dst, dstStep, width, height, 1, layout);
    RowsFunction rows = Select<Order444>(layout);
    return Run(rows, status, src, srcStep, dst, dstStep, width, height, alpha);
}

}  // namespace primitives
}  // namespace Vantrel2
