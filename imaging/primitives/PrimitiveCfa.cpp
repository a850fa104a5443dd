/*
 * Turns a Bayer mosaic, one colour sample per pixel, into packed RGB by averaging the nearest
 * samples of each missing colour. Both public entry points go into one template, which checks the
 * arguments and walks the rows. Pixels of the border frame are computed one at a time with
 * neighbours mirrored back into the image. The rest of each interior row goes to a kernel chosen
 * by the colour at column 1 and the row's chroma. There a vector loop takes whole blocks where the
 * CPU allows it, and a scalar loop finishes the row with the same rounding, so the result does not
 * depend on the path taken.
 */
#include "imaging/primitives/PrimitiveCfa.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Vantrel2 {
namespace primitives {

namespace {

// Which colour each site of the grid's top-left tile has: 0 red, 1 green, 2 blue, in the order
// top-left, top-right, bottom-left, bottom-right.
constexpr int kGridColours[4][4] = {
    {2, 1, 1, 0},  // BGGR
    {0, 1, 1, 2},  // RGGB
    {1, 2, 0, 1},  // GBRG
    {1, 0, 2, 1},  // GRBG
};

// Reflects an index about the edge sample without repeating that sample: for n = 6, -1 becomes 1
// and 6 becomes 4. The reflection moves by an even distance, so the sample read has the same Bayer
// colour as the absent one. One reflection is enough because callers step at most one site
// outside.
inline long Mirror(long i, long n) {
    // With a single row or column the formula would turn -1 into 1, which is outside; the only
    // sample stands in for both neighbours, whatever its colour.
    if (n == 1) {
        return 0;
    }
    return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i);
}

// A view of the mosaic that does not own its samples; the step between rows is handed to
// detail::Row together with the base.
template <typename T>
struct Plane {
    const T* base;
    std::ptrdiff_t step;
    long width, height;

    // Does no mirroring, so the row must lie inside the image; the interior path asks only for
    // rows it has already checked.
    const T* Row(long row) const { return detail::Row(base, step, row); }
    unsigned At(long row, long col) const {
        return detail::Load(Row(Mirror(row, height)) + Mirror(col, width));
    }
};

// Halves round up: 3 and 4 give 4. This is the rounding of the SSE and AVX byte and word averages,
// so the vector kernels agree with it.
inline unsigned Mean2(unsigned a, unsigned b) {
    return (a + b + 1) >> 1;
}
// Rounds to nearest with halves up: 1, 1, 2, 2 gives (6 + 2) >> 2 = 2. Four 16-bit samples cannot
// overflow the 32-bit sum.
inline unsigned Mean4(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a + b + c + d + 2) >> 2;
}

// One pixel anywhere, reading through the mirror; used on the border frame.
template <typename T>
void EdgePixel(const Plane<T>& plane, const int* colours, long row, long col, T* out) {
    // The tile repeats every two rows and columns, so the low bits of row and column select the
    // entry.
    const int colour = colours[(row & 1) * 2 + (col & 1)];
    const unsigned own = plane.At(row, col);
    unsigned rgb[3];
    if (colour == 1) {
        // Green: the colour of this row's other sites from left and right, the other from
        // above and below.
        const int rowColour = colours[(row & 1) * 2 + ((col + 1) & 1)];
        // Left and right neighbours of a green site share one chroma colour and the two vertical
        // neighbours have the other, so each missing colour has just two nearest samples.
        const unsigned across = Mean2(plane.At(row, col - 1), plane.At(row, col + 1));
        const unsigned down = Mean2(plane.At(row - 1, col), plane.At(row + 1, col));
        rgb[1] = own;
        rgb[rowColour] = across;
        // Red is 0 and blue is 2, so 2 minus one of them is the other; green, 1, must not be
        // passed through this.
        rgb[2 - rowColour] = down;
    } else {
        rgb[colour] = own;
        rgb[1] = Mean4(plane.At(row - 1, col), plane.At(row + 1, col), plane.At(row, col - 1),
                       plane.At(row, col + 1));
        // At a red or blue site the opposite chroma lies on the four diagonals. In the top-left
        // corner of a BGGR image the mirror sends all four to row 1, column 1, so that red sample
        // is taken unchanged.
        rgb[2 - colour] = Mean4(plane.At(row - 1, col - 1), plane.At(row - 1, col + 1),
                                plane.At(row + 1, col - 1), plane.At(row + 1, col + 1));
    }
    detail::Store(out, static_cast<T>(rgb[0]));
    detail::Store(out + 1, static_cast<T>(rgb[1]));
    detail::Store(out + 2, static_cast<T>(rgb[2]));
}

// The interior of one row, columns 1 to width - 2, without any mirroring. kFirstGreen: the
// site at column 1 is green; kChroma: the colour (0 red, 2 blue) of the row's other sites.
#if defined(__x86_64__) || defined(__i386__)
// Sixteen interior pixels of an 8-bit row at a time, from column 1 while the sixteenth
// pixel's right neighbour is still inside the row; returns the first column left to do. The
// column parity stays odd, so the caller's pattern goes on unchanged. Same values as the
// scalar code: the two-sample means are the byte average ((a + b + 1) >> 1), the four-sample
// means are formed in 16 bits.
template <bool kFirstGreen, int kChroma>
__attribute__((target("ssse3"))) long InteriorRowSsse3(const uint8_t* up, const uint8_t* mid,
                                                       const uint8_t* down, long width,
                                                       uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    // Lanes at green sites: lane i is column col + i with col odd, and column 1 is green
    // exactly when kFirstGreen.
    const __m128i greenLanes = kFirstGreen ? _mm_set1_epi16(0x00FF) : _mm_set1_epi16(-256);
    // The byte shuffle writes zero for an index of -1. Each output byte takes its value from one
    // channel and zero from the other two, so the three shuffled planes can simply be ORed
    // together.
    alignas(16) static const int8_t kShuffle[3][3][16] = {
        {{0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
         {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
         {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1}},
        {{-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
         {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
         {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1}},
        {{-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
         {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
         {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15}},
    };
    __m128i shuffle[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            shuffle[k][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffle[k][c]));
        }
    }
#define VT2_LOAD(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
    long col = 1;
    // The load at col + 1 reads up to column col + 16, which must not pass width - 1. The first
    // block therefore needs a width of 18, and a narrower row returns column 1 with nothing
    // written.
    for (; col + 16 <= width - 1; col += 16) {
        const __m128i m = VT2_LOAD(mid + col);
        const __m128i l = VT2_LOAD(mid + col - 1), r = VT2_LOAD(mid + col + 1);
        const __m128i u = VT2_LOAD(up + col), d = VT2_LOAD(down + col);
        const __m128i ul = VT2_LOAD(up + col - 1), ur = VT2_LOAD(up + col + 1);
        const __m128i dl = VT2_LOAD(down + col - 1), dr = VT2_LOAD(down + col + 1);
        const __m128i across = _mm_avg_epu8(l, r), updown = _mm_avg_epu8(u, d);
        // Widened to 16 bits because four bytes add up to as much as 1020. The low and high halves
        // hold pixels 0 to 7 and 8 to 15 of the block.
        const __m128i crossLow =
            _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(u, zero), _mm_unpacklo_epi8(d, zero)),
                          _mm_add_epi16(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero)));
        const __m128i crossHigh =
            _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(u, zero), _mm_unpackhi_epi8(d, zero)),
                          _mm_add_epi16(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero)));
        const __m128i diagonalLow =
            _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(ul, zero), _mm_unpacklo_epi8(ur, zero)),
                          _mm_add_epi16(_mm_unpacklo_epi8(dl, zero), _mm_unpacklo_epi8(dr, zero)));
        const __m128i diagonalHigh =
            _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(ul, zero), _mm_unpackhi_epi8(ur, zero)),
                          _mm_add_epi16(_mm_unpackhi_epi8(dl, zero), _mm_unpackhi_epi8(dr, zero)));
        // After the rounding shift no lane exceeds (1020 + 2) >> 2 = 255, so the saturating pack
        // changes no value and restores the pixel order.
        const __m128i cross = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(crossLow, two), 2),
                                               _mm_srli_epi16(_mm_add_epi16(crossHigh, two), 2));
        const __m128i diagonal =
            _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(diagonalLow, two), 2),
                             _mm_srli_epi16(_mm_add_epi16(diagonalHigh, two), 2));
// Takes the first argument in lanes at green sites and the second at red or blue sites; both
// candidates are computed for every lane, which avoids a branch per pixel.
#define VT2_PICK(atGreen, atChroma) \
    _mm_or_si128(_mm_and_si128(greenLanes, atGreen), _mm_andnot_si128(greenLanes, atChroma))
        __m128i plane[3];
        // The planes are indexed by output channel. The row's own chroma is averaged across at
        // green sites and copied at chroma sites, green is the reverse, and the remaining colour
        // comes from above and below or from the diagonals.
        plane[kChroma] = VT2_PICK(across, m);
        plane[1] = VT2_PICK(m, cross);
        plane[2 - kChroma] = VT2_PICK(updown, diagonal);
#undef VT2_PICK
        uint8_t* o = out + 3 * col;
        // Sixteen pixels make 48 output bytes, exactly three vectors, so nothing is written beyond
        // the block's last pixel.
        for (int k = 0; k < 3; ++k) {
            const __m128i packed =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(plane[0], shuffle[k][0]),
                                          _mm_shuffle_epi8(plane[1], shuffle[k][1])),
                             _mm_shuffle_epi8(plane[2], shuffle[k][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * k), packed);
        }
    }
#undef VT2_LOAD
    return col;
}

// The same for 16-bit rows, eight pixels at a time. The four-sample mean is formed exactly in
// 16-bit lanes: (a + b + c + d + 2) >> 2 is the sum of the quarters plus the rounded sum of the
// four remainders.
template <bool kFirstGreen, int kChroma>
__attribute__((target("ssse3"))) long InteriorRowSsse3(const uint16_t* up, const uint16_t* mid,
                                                       const uint16_t* down, long width,
                                                       uint16_t* out) {
    const __m128i two = _mm_set1_epi16(2);
    // Selects each sample's remainder modulo 4, which the quarter sum would otherwise lose.
    const __m128i lowBits = _mm_set1_epi16(3);
    const __m128i greenLanes = kFirstGreen ? _mm_set1_epi32(0x0000FFFF) : _mm_set1_epi32(-65536);
    // Planar to packed: output vector k, sample slot j is sample 8 k + j of the packed row,
    // pixel (8 k + j) / 3, channel (8 k + j) % 3.
    __m128i shuffle[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            alignas(16) int8_t mask[16];
            for (int j = 0; j < 8; ++j) {
                // For k = 1 and j = 0, g is 8: channel 2 of pixel 2, so the mask for c = 2 picks
                // bytes 4 and 5 of its plane, and the masks for the other two channels write zero
                // there.
                const int g = 8 * k + j;
                const bool mine = g % 3 == c;
                mask[2 * j] = mine ? int8_t(2 * (g / 3)) : int8_t(-1);
                mask[2 * j + 1] = mine ? int8_t(2 * (g / 3) + 1) : int8_t(-1);
            }
            shuffle[k][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
        }
    }
#define VT2_LOAD(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
// Adding the samples directly could overflow a 16-bit lane. For 5, 6, 7, 8 the quarters give 1 + 1
// + 1 + 2 = 5 and the remainders (1 + 2 + 3 + 0 + 2) >> 2 = 2, together 7, as (26 + 2) >> 2. Four
// samples of 65535 give 65532 + 3, so the result still fits.
#define VT2_MEAN4(a, b, c, d)                                                                 \
    _mm_add_epi16(                                                                            \
        _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(a, 2), _mm_srli_epi16(b, 2)),              \
                      _mm_add_epi16(_mm_srli_epi16(c, 2), _mm_srli_epi16(d, 2))),             \
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, lowBits),   \
                                                                 _mm_and_si128(b, lowBits)),  \
                                                   _mm_add_epi16(_mm_and_si128(c, lowBits),   \
                                                                 _mm_and_si128(d, lowBits))), \
                                     two),                                                    \
                       2))
#define VT2_PICK(atGreen, atChroma) \
    _mm_or_si128(_mm_and_si128(greenLanes, atGreen), _mm_andnot_si128(greenLanes, atChroma))
    long col = 1;
    // The right-hand load ends at column col + 8, so a first block needs a width of 10. A step of
    // eight keeps col odd, as the green lane mask requires.
    for (; col + 8 <= width - 1; col += 8) {
        const __m128i m = VT2_LOAD(mid + col);
        const __m128i l = VT2_LOAD(mid + col - 1), r = VT2_LOAD(mid + col + 1);
        const __m128i u = VT2_LOAD(up + col), d = VT2_LOAD(down + col);
        const __m128i ul = VT2_LOAD(up + col - 1), ur = VT2_LOAD(up + col + 1);
        const __m128i dl = VT2_LOAD(down + col - 1), dr = VT2_LOAD(down + col + 1);
        const __m128i across = _mm_avg_epu16(l, r), updown = _mm_avg_epu16(u, d);
        const __m128i cross = VT2_MEAN4(u, d, l, r);
        const __m128i diagonal = VT2_MEAN4(ul, ur, dl, dr);
        __m128i plane[3];
        plane[kChroma] = VT2_PICK(across, m);
        plane[1] = VT2_PICK(m, cross);
        plane[2 - kChroma] = VT2_PICK(updown, diagonal);
        uint16_t* o = out + 3 * col;
        for (int k = 0; k < 3; ++k) {
            const __m128i packed =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(plane[0], shuffle[k][0]),
                                          _mm_shuffle_epi8(plane[1], shuffle[k][1])),
                             _mm_shuffle_epi8(plane[2], shuffle[k][2]));
            // o counts 16-bit samples, so 8 * k advances by one whole vector.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8 * k), packed);
        }
    }
#undef VT2_PICK
#undef VT2_MEAN4
#undef VT2_LOAD
    return col;
}

// Thirty-two interior pixels of an 8-bit row at a time in 256-bit vectors, otherwise as the
// SSSE3 kernel. The four-sample mean stays in bytes: averaging the two byte averages rounds up
// once too often exactly when their sum is odd and one of the pairs was odd, and that one is
// taken off again, which gives (a + b + c + d + 2) >> 2 without widening.
__attribute__((target("avx2"), always_inline)) inline __m256i Mean4Bytes(__m256i a, __m256i b,
                                                                         __m256i c, __m256i d) {
    // Each average may already have rounded up by a half; the steps below find where that pushes
    // the final average one too high.
    const __m256i ab = _mm256_avg_epu8(a, b), cd = _mm256_avg_epu8(c, d);
    // The low bit is set where a pair had an odd sum, which means its average was rounded up.
    const __m256i odd = _mm256_or_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    const __m256i over =
        _mm256_and_si256(_mm256_and_si256(_mm256_xor_si256(ab, cd), odd), _mm256_set1_epi8(1));
    // For 0, 1, 0, 0 the pair averages are 1 and 0, their average is 1, and the correction brings
    // it to 0, as (1 + 2) >> 2. For 0, 0, 1, 1 no pair was odd, so the 1 stays. The subtraction
    // cannot wrap: a correction occurs only where the two averages differ, and then their rounded
    // average is at least 1.
    return _mm256_sub_epi8(_mm256_avg_epu8(ab, cd), over);
}

// Starts at column 1 and returns the first column not done, like the SSSE3 kernels. The caller
// must have confirmed AVX2 support, since the function is compiled for it whatever the build's
// baseline.
template <bool kFirstGreen, int kChroma>
__attribute__((target("avx2"))) long InteriorRowAvx2(const uint8_t* up, const uint8_t* mid,
                                                     const uint8_t* down, long width,
                                                     uint8_t* out) {
    // Lanes at green sites: lane i is column col + i with col odd.
    const __m256i greenLanes =
        kFirstGreen ? _mm256_set1_epi16(0x00FF) : _mm256_set1_epi16(int16_t(0xFF00));
    // Planar to packed within each 128-bit half: output k of a half holds bytes 16 k to
    // 16 k + 15 of that half's sixteen packed pixels.
    alignas(32) static const int8_t kShuffle[3][3][16] = {
        {{0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
         {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
         {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1}},
        {{-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
         {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
         {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1}},
        {{-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
         {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
         {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15}},
    };
    __m256i shuffle[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            // The 256-bit byte shuffle works on each 128-bit half separately and cannot move bytes
            // between them, so both halves get the same mask.
            shuffle[k][c] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffle[k][c])));
        }
    }
#define VT2_LOAD(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
// The blend takes its second operand where the mask byte's top bit is set, hence the green
// candidate comes second.
#define VT2_PICK(atGreen, atChroma) _mm256_blendv_epi8(atChroma, atGreen, greenLanes)
    long col = 1;
    // The first block needs a width of 34, as the load to the right reaches column col + 32.
    for (; col + 32 <= width - 1; col += 32) {
        const __m256i m = VT2_LOAD(mid + col);
        const __m256i l = VT2_LOAD(mid + col - 1), r = VT2_LOAD(mid + col + 1);
        const __m256i u = VT2_LOAD(up + col), d = VT2_LOAD(down + col);
        const __m256i ul = VT2_LOAD(up + col - 1), ur = VT2_LOAD(up + col + 1);
        const __m256i dl = VT2_LOAD(down + col - 1), dr = VT2_LOAD(down + col + 1);
        __m256i plane[3];
        plane[kChroma] = VT2_PICK(_mm256_avg_epu8(l, r), m);
        plane[1] = VT2_PICK(m, Mean4Bytes(u, d, l, r));
        plane[2 - kChroma] = VT2_PICK(_mm256_avg_epu8(u, d), Mean4Bytes(ul, ur, dl, dr));
        __m256i packed[3];
        for (int k = 0; k < 3; ++k) {
            packed[k] =
                _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(plane[0], shuffle[k][0]),
                                                _mm256_shuffle_epi8(plane[1], shuffle[k][1])),
                                _mm256_shuffle_epi8(plane[2], shuffle[k][2]));
        }
        // Low halves hold pixels 0 to 15 (bytes 0 to 47), high halves 16 to 31.
        __m256i* o = reinterpret_cast<__m256i*>(out + 3 * col);
        // Bytes 0 to 31: the low halves of packed 0 and 1.
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(packed[0], packed[1], 0x20));
        // Bytes 32 to 63, across the middle of the block: the low half of packed 2 ends pixel 15,
        // and the high half of packed 0 begins pixel 16.
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(packed[2], packed[0], 0x30));
        // Bytes 64 to 95: the high halves of packed 1 and 2.
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(packed[1], packed[2], 0x31));
    }
#undef VT2_PICK
#undef VT2_LOAD
    return col;
}

// The CPU is queried on the first call and the answer kept, so asking once per row costs little.
bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// Overloads on the sample type let the row template call one name for both depths. Columns left by
// the AVX2 kernel, up to 31 of them, go to the scalar loop and not to the SSSE3 kernel.
template <bool kFirstGreen, int kChroma>
long InteriorRowSimd(const uint8_t* up, const uint8_t* mid, const uint8_t* down, long width,
                     uint8_t* out) {
    if (HaveAvx2()) {
        return InteriorRowAvx2<kFirstGreen, kChroma>(up, mid, down, width, out);
    }
    return InteriorRowSsse3<kFirstGreen, kChroma>(up, mid, down, width, out);
}

// 16-bit rows have no AVX2 kernel and use SSSE3 on every CPU that gets here.
template <bool kFirstGreen, int kChroma>
long InteriorRowSimd(const uint16_t* up, const uint16_t* mid, const uint16_t* down, long width,
                     uint16_t* out) {
    return InteriorRowSsse3<kFirstGreen, kChroma>(up, mid, down, width, out);
}
#endif

// Needs a width of at least 3 and existing rows above and below. out is the start of the
// destination row; pixels 0 and width - 1 are left for the caller to write.
template <typename T, bool kFirstGreen, int kChroma>
void InteriorRow(const T* up, const T* mid, const T* down, long width, T* out) {
    constexpr int kOther = 2 - kChroma;
    long col = 1;
#if defined(__x86_64__) || defined(__i386__)
    if (HaveSsse3()) {
        // The kernels advance by even steps from column 1, so the column returned is odd and the
        // alternation below still starts with the colour kFirstGreen names.
        col = InteriorRowSimd<kFirstGreen, kChroma>(up, mid, down, width, out);
    }
#endif
    using detail::Load;
    using detail::Store;
    auto green = [&](long c) {
        T* p = out + 3 * c;
        Store(p + kChroma, static_cast<T>(Mean2(Load(mid + c - 1), Load(mid + c + 1))));
        Store(p + 1, Load(mid + c));
        Store(p + kOther, static_cast<T>(Mean2(Load(up + c), Load(down + c))));
    };
    auto chroma = [&](long c) {
        T* p = out + 3 * c;
        Store(p + kChroma, Load(mid + c));
        Store(p + 1, static_cast<T>(Mean4(Load(up + c), Load(down + c), Load(mid + c - 1),
                                          Load(mid + c + 1))));
        Store(p + kOther, static_cast<T>(Mean4(Load(up + c - 1), Load(up + c + 1),
                                               Load(down + c - 1), Load(down + c + 1))));
    };
    // Works in pairs so that the site type needs no test per pixel; the bound keeps the second
    // pixel of the pair in the interior too.
    for (; col + 1 < width - 1; col += 2) {
        if (kFirstGreen) {
            green(col);
            chroma(col + 1);
        } else {
            chroma(col);
            green(col + 1);
        }
    }
    // An odd number of interior columns leaves one, of the same kind as column 1. With width 5 and
    // no vector block, columns 1 and 2 form a pair and column 3 is done here.
    if (col < width - 1) {
        if (kFirstGreen) {
            green(col);
        } else {
            chroma(col);
        }
    }
}

template <typename T>
Status Demosaic(const T* src, Size size, std::ptrdiff_t srcStep, T* dst, std::ptrdiff_t dstStep,
                BayerGrid grid, int interpolation) {
    // Checked first, so an error in pointers, steps or size is reported ahead of a bad grid or
    // interpolation. A destination pixel is three samples wide.
    const Status status =
        detail::CheckSrcDst(src, srcStep, sizeof(T), dst, dstStep, 3 * sizeof(T), size);
    if (status != StatusOk) {
        return status;
    }
    // The grid must be in range before it indexes the colour table. Zero is the only interpolation
    // value accepted.
    if (grid < BayerGridBggr || grid > BayerGridGrbg || interpolation != 0) {
        return StatusBadArgErr;
    }
    const int* colours = kGridColours[grid];
    const Plane<T> plane{src, srcStep, size.width, size.height};
    for (long row = 0; row < size.height; ++row) {
        T* out = detail::Row(dst, dstStep, row);
        // The first and last rows, and every row of an image narrower than 3, lack a full set of
        // neighbours for any interior pixel and are done wholly through the mirror.
        const bool interiorRow = row > 0 && row + 1 < size.height && size.width >= 3;
        if (!interiorRow) {
            for (long col = 0; col < size.width; ++col) {
                EdgePixel(plane, colours, row, col, out + 3 * col);
            }
            continue;
        }
        EdgePixel(plane, colours, row, 0, out);
        const T* up = plane.Row(row - 1);
        const T* mid = plane.Row(row);
        const T* down = plane.Row(row + 1);
        // The kernels begin at column 1, so the colour there, not at column 0, selects the
        // variant. For BGGR, row 0 has green at column 1 and blue at column 0, giving first = 1
        // and chroma = 2; row 1 has red at column 1, giving 0 for both.
        const int first = colours[(row & 1) * 2 + 1];                    // column 1
        const int chroma = first == 1 ? colours[(row & 1) * 2] : first;  // this row's R or B
        // Turns the two run-time facts into template arguments once per row, so the pixel loops
        // carry no colour tests.
        if (first == 1) {
            if (chroma == 0) {
                InteriorRow<T, true, 0>(up, mid, down, size.width, out);
            } else {
                InteriorRow<T, true, 2>(up, mid, down, size.width, out);
            }
        } else if (chroma == 0) {
            InteriorRow<T, false, 0>(up, mid, down, size.width, out);
        } else {
            InteriorRow<T, false, 2>(up, mid, down, size.width, out);
        }
        // The last column has no right neighbour and is mirrored like the first; with a width of
        // at least 3 the two are distinct pixels.
        EdgePixel(plane, colours, row, size.width - 1, out + 3 * (size.width - 1));
    }
    return StatusOk;
}

}  // namespace

// The sample type is deduced from the pointers and selects the 8-bit kernels.
Status CFAToRGB_8u_C1C3R(const uint8_t* src, Size size, std::ptrdiff_t srcStep, uint8_t* dst,
                         std::ptrdiff_t dstStep, BayerGrid grid, int interpolation) {
    return Demosaic(src, size, srcStep, dst, dstStep, grid, interpolation);
}

Status CFAToRGB_16u_C1C3R(const uint16_t* src, Size size, std::ptrdiff_t srcStep, uint16_t* dst,
                          std::ptrdiff_t dstStep, BayerGrid grid, int interpolation) {
    return Demosaic(src, size, srcStep, dst, dstStep, grid, interpolation);
}

}  // namespace primitives
}  // namespace Vantrel2
