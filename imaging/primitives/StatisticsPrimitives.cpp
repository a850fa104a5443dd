/*
 * Computes histograms, means and minimum/maximum values over a rectangle of 8- or 16-bit pixels
 * with one, three or four interleaved channels; of four, the last is left out. Each operation
 * validates the region and its output pointers first and writes results only at the end, so a
 * refused call leaves the outputs untouched. Histograms count every possible value exactly and
 * then fold those counts into the caller's bins. Means and extremes use SSE2 for whole blocks of a
 * row where it is available, and a plain loop for the remaining pixels or for the entire row. No
 * state is kept between calls.
 */
#include "imaging/primitives/StatisticsPrimitives.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/primitives/ThreeChannelCounts.h"
#include "platform/ByteOrder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vantrel2 {
namespace primitives {

namespace {

// Gives the first failure in the order pointer, size, step. The code below relies on it having
// passed: width and height are then at least 1, the step is positive, and a row's byte length fits
// in an int.
int CheckRegion(const void* src, int srcStep, int width, int height, int bytesPerPixel) {
    if (src == nullptr) {
        return StatusNullPtrErr;
    }
    if (width < 1 || height < 1) {
        return StatusSizeErr;
    }
    // Widened so that width x bytesPerPixel cannot overflow. Four 3-byte pixels need a step of at
    // least 12; a negative step always fails here.
    if (static_cast<long long>(srcStep) < static_cast<long long>(width) * bytesPerPixel) {
        return StatusStepErr;
    }
    return StatusOk;
}

// Multiplies in size_t, so the offset of a late row in a large image does not overflow int. The
// step must already have passed CheckRegion, since a negative one would convert to a huge value.
inline const uint8_t* Row(const void* src, int srcStep, int y) {
    return static_cast<const uint8_t*>(src) + static_cast<size_t>(y) * srcStep;
}

// Folds exact per-value counts into the bins between consecutive levels.
void FoldCounts(const uint32_t* counts, int numValues, int* hist, const int* levels, int nLevels) {
    // nLevels boundaries make nLevels - 1 bins, so hist needs only that many entries. Bin k holds
    // levels[k] <= v < levels[k + 1]: levels 0, 128, 256 give 0..127 and 128..255, while a last
    // level of 255 would leave the value 255 uncounted.
    for (int k = 0; k + 1 < nLevels; ++k) {
        // Clamping keeps the index inside counts when levels reach beyond the value range. Equal
        // or descending levels make an empty range and a bin of 0.
        const int lo = std::max(levels[k], 0);
        const int hi = std::min(levels[k + 1], numValues);
        uint32_t sum = 0;
        for (int v = lo; v < hi; ++v) {
            sum += counts[v];
        }
        hist[k] = static_cast<int>(sum);
    }
}

int CheckLevels(const int* hist, const int* levels, int nLevels) {
    if (hist == nullptr || levels == nullptr) {
        return StatusNullPtrErr;
    }
    // One level bounds no bin; at least two are needed.
    if (nLevels < 2) {
        return StatusHistoLevelsErr;
    }
    return StatusOk;
}

// The three leading bytes of each pixel of kPixelBytes bytes, counted in one pass.
template <int kPixelBytes>
int HistogramThreeChannels(const uint8_t* src, int srcStep, int width, int height, int* hist[3],
                           const int* levels[3], const int nLevels[3]) {
    int status = CheckRegion(src, srcStep, width, height, kPixelBytes);
    if (status != StatusOk) {
        return status;
    }
    // The outer arrays must be known to be non-null before their entries are read below.
    if (hist == nullptr || levels == nullptr || nLevels == nullptr) {
        return StatusNullPtrErr;
    }
    // All three channels are checked before any counting, so a bad third channel does not leave
    // the first two histograms filled in. Each channel may have its own number of levels.
    for (int c = 0; c < 3; ++c) {
        status = CheckLevels(hist[c], levels[c], nLevels[c]);
        if (status != StatusOk) {
            return status;
        }
    }
    ThreeChannelCounts counts;
    status = kPixelBytes == 4 ? counts.Add_8u_AC4R(src, srcStep, width, height)
                              : counts.Add_8u_C3R(src, srcStep, width, height);
    if (status != StatusOk) {
        return status;
    }
    // Finish comes after the pixels are added and before the counts are read.
    counts.Finish();
    for (int c = 0; c < 3; ++c) {
        FoldCounts(counts.Counts(c), 256, hist[c], levels[c], nLevels[c]);
    }
    return StatusOk;
}

#if defined(__SSE2__)
// Mask selecting the bytes of channel `channel` in the 16-byte vector `vector` of a run of
// pixels of `pixelBytes` bytes that starts at a pixel boundary.
__m128i ChannelMask(int pixelBytes, int vector, int channel) {
    alignas(16) uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) {
        // Channels are placed by the byte's position in the whole run, because a 3-byte pixel can
        // straddle two vectors. For pixelBytes 3, vector 1, channel 0, the run offsets are 18, 21,
        // 24, 27 and 30, so bytes 2, 5, 8, 11 and 14 are set.
        bytes[i] = ((vector * 16 + i) % pixelBytes == channel) ? 0xFF : 0x00;
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

uint64_t HorizontalSum64(__m128i v) {
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return lanes[0] + lanes[1];
}
#endif

}  // namespace

int HistogramRange_8u_C1R(const uint8_t* src, int srcStep, int width, int height, int* hist,
                          const int* levels, int nLevels) {
    int status = CheckRegion(src, srcStep, width, height, 1);
    if (status == StatusOk) {
        status = CheckLevels(hist, levels, nLevels);
    }
    if (status != StatusOk) {
        return status;
    }
    // Four partial tables, so neighbouring equal pixels increment different counters and one
    // increment need not wait for the previous one to the same address. Only their sum means
    // anything.
    uint32_t counts[4][256] = {};
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = Row(src, srcStep, y);
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            uint64_t q;
            // memcpy allows a row to start at any address. The byte order of q does not matter
            // either, since it only changes which partial table a pixel lands in.
            std::memcpy(&q, p + x, sizeof(q));
            counts[0][q & 0xFF]++;
            counts[1][(q >> 8) & 0xFF]++;
            counts[2][(q >> 16) & 0xFF]++;
            counts[3][(q >> 24) & 0xFF]++;
            counts[0][(q >> 32) & 0xFF]++;
            counts[1][(q >> 40) & 0xFF]++;
            counts[2][(q >> 48) & 0xFF]++;
            counts[3][q >> 56]++;
        }
        for (; x < width; ++x) {
            counts[0][p[x]]++;
        }
    }
    for (int v = 0; v < 256; ++v) {
        // Table 0 also took the row tails, and becomes the complete count that FoldCounts reads.
        counts[0][v] += counts[1][v] + counts[2][v] + counts[3][v];
    }
    FoldCounts(counts[0], 256, hist, levels, nLevels);
    return StatusOk;
}

int HistogramRange_16u_C1R(const uint16_t* src, int srcStep, int width, int height, int* hist,
                           const int* levels, int nLevels) {
    int status = CheckRegion(src, srcStep, width, height, 2);
    if (status == StatusOk) {
        status = CheckLevels(hist, levels, nLevels);
    }
    if (status != StatusOk) {
        return status;
    }
    // Two tables of 65536 counters take 512 KB, which is why they live on the heap rather than the
    // stack as in the 8-bit version.
    std::vector<uint32_t> table(2 * 65536, 0);
    uint32_t* even = table.data();
    uint32_t* odd = even + 65536;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = Row(src, srcStep, y);
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            uint64_t q;
            // p is a byte pointer, so sample x sits at 2 * x. Each 16-bit piece of q is a sample
            // in host order, the same value the tail loop loads.
            std::memcpy(&q, p + 2 * x, sizeof(q));
            even[q & 0xFFFF]++;
            odd[(q >> 16) & 0xFFFF]++;
            even[(q >> 32) & 0xFFFF]++;
            odd[q >> 48]++;
        }
        for (; x < width; ++x) {
            even[platform::LoadHost<uint16_t>(p + 2 * x)]++;
        }
    }
    for (int v = 0; v < 65536; ++v) {
        even[v] += odd[v];
    }
    FoldCounts(even, 65536, hist, levels, nLevels);
    return StatusOk;
}

int HistogramRange_8u_C3R(const uint8_t* src, int srcStep, int width, int height, int* hist[3],
                          const int* levels[3], const int nLevels[3]) {
    return HistogramThreeChannels<3>(src, srcStep, width, height, hist, levels, nLevels);
}

// The step is checked against four bytes per pixel, though only three channels have histograms.
int HistogramRange_8u_AC4R(const uint8_t* src, int srcStep, int width, int height, int* hist[3],
                           const int* levels[3], const int nLevels[3]) {
    return HistogramThreeChannels<4>(src, srcStep, width, height, hist, levels, nLevels);
}

int Mean_8u_C1R(const uint8_t* src, int srcStep, int width, int height, double* mean) {
    const int status = CheckRegion(src, srcStep, width, height, 1);
    if (status != StatusOk) {
        return status;
    }
    if (mean == nullptr) {
        return StatusNullPtrErr;
    }
    uint64_t total = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = Row(src, srcStep, y);
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = zero;
        for (; x + 16 <= width; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
            // The sum of absolute differences from zero adds eight bytes into each 64-bit lane.
            // Sixteen pixels of 255 add 2040 to each lane, 4080 in total, so a row cannot come
            // near overflowing a lane.
            acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
        }
        total += HorizontalSum64(acc);
#endif
        // Takes the last width % 16 pixels, or the whole row when SSE2 is not compiled in.
        for (; x < width; ++x) {
            total += p[x];
        }
    }
    *mean = static_cast<double>(total) / (static_cast<double>(width) * static_cast<double>(height));
    return StatusOk;
}

int Mean_16u_C1R(const uint16_t* src, int srcStep, int width, int height, double* mean) {
    const int status = CheckRegion(src, srcStep, width, height, 2);
    if (status != StatusOk) {
        return status;
    }
    if (mean == nullptr) {
        return StatusNullPtrErr;
    }
    uint64_t total = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = Row(src, srcStep, y);
        int x = 0;
#if defined(__SSE2__)
        // Samples biased into signed range, summed in pairs by madd; 32-bit lanes are widened
        // before they can overflow.
        const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
        // madd multiplies signed 16-bit values, so a raw sample of 32768 or more would count as
        // negative. After the bias each sample is v - 32768, and multiplying by one leaves just
        // the sum of each pair.
        const __m128i ones = _mm_set1_epi16(1);
        while (x + 8 <= width) {
            __m128i acc = _mm_setzero_si128();
            // width - 7 stops x where fewer than eight samples remain. The second limit allows
            // 8192 vectors per block: each adds at most 65536 in magnitude to a lane, so a lane
            // stays within 2^29. The addition fits in an int because CheckRegion bounds 2 x width
            // by the step.
            const int end = std::min(width - 7, x + 8 * 8192);
            int n = 0;
            for (; x < end; x += 8, n += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * x));
                acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_xor_si128(v, bias), ones));
            }
            alignas(16) int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
            // Widening the first lane makes the whole sum 64-bit; four 32-bit lanes added as int
            // could overflow.
            const int64_t biased = static_cast<int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
            // Gives back the 32768 taken from each of the n samples. Eight zero samples leave
            // -65536 in each lane, -262144 together, and 32768 x 8 brings the sum to 0.
            total += static_cast<uint64_t>(biased + 32768LL * n);
        }
#endif
        for (; x < width; ++x) {
            total += platform::LoadHost<uint16_t>(p + 2 * x);
        }
    }
    *mean = static_cast<double>(total) / (static_cast<double>(width) * static_cast<double>(height));
    return StatusOk;
}

namespace {

template <int kPixelBytes>
int MeanThreeChannels(const uint8_t* src, int srcStep, int width, int height, double mean[3]) {
    const int status = CheckRegion(src, srcStep, width, height, kPixelBytes);
    if (status != StatusOk) {
        return status;
    }
    if (mean == nullptr) {
        return StatusNullPtrErr;
    }
    uint64_t total[3] = {0, 0, 0};
    // A block of 16 pixels is a whole number of 16-byte vectors for 3- and 4-byte pixels.
    static const int kVectors = kPixelBytes;
#if defined(__SSE2__)
    // Built once per call: every block starts at a pixel boundary, so vector k has the same
    // channel layout in each block.
    __m128i masks[3][kVectors];
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < kVectors; ++k) {
            masks[c][k] = ChannelMask(kPixelBytes, k, c);
        }
    }
    const __m128i zero = _mm_setzero_si128();
#endif
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = Row(src, srcStep, y);
        int x = 0;
#if defined(__SSE2__)
        __m128i acc[3] = {zero, zero, zero};
        for (; x + 16 <= width; x += 16) {
            const uint8_t* block = p + x * kPixelBytes;
            for (int k = 0; k < kVectors; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
                for (int c = 0; c < 3; ++c) {
                    // Masking zeroes the other channels' bytes before the sum, so each accumulator
                    // gathers one channel. With 4-byte pixels no mask selects the fourth byte, and
                    // it drops out.
                    acc[c] =
                        _mm_add_epi64(acc[c], _mm_sad_epu8(_mm_and_si128(v, masks[c][k]), zero));
                }
            }
        }
        for (int c = 0; c < 3; ++c) {
            total[c] += HorizontalSum64(acc[c]);
        }
#endif
        for (; x < width; ++x) {
            const uint8_t* px = p + x * kPixelBytes;
            total[0] += px[0];
            total[1] += px[1];
            total[2] += px[2];
        }
    }
    const double count = static_cast<double>(width) * static_cast<double>(height);
    for (int c = 0; c < 3; ++c) {
        mean[c] = static_cast<double>(total[c]) / count;
    }
    return StatusOk;
}

template <int kPixelBytes>
int MinMaxThreeChannels(const uint8_t* src, int srcStep, int width, int height, uint8_t min[3],
                        uint8_t max[3]) {
    const int status = CheckRegion(src, srcStep, width, height, kPixelBytes);
    if (status != StatusOk) {
        return status;
    }
    if (min == nullptr || max == nullptr) {
        return StatusNullPtrErr;
    }
    // Seeds that any sample replaces or equals: the highest value for the minimum and the lowest
    // for the maximum.
    uint8_t lo[3] = {0xFF, 0xFF, 0xFF};
    uint8_t hi[3] = {0, 0, 0};
    static const int kVectors = kPixelBytes;
#if defined(__SSE2__)
    // One running minimum and maximum per vector position rather than per channel. The channels
    // can stay interleaved in the loop because a given byte position holds the same channel in
    // every block.
    __m128i vlo[kVectors];
    __m128i vhi[kVectors];
    for (int k = 0; k < kVectors; ++k) {
        vlo[k] = _mm_set1_epi8(static_cast<char>(0xFF));
        vhi[k] = _mm_setzero_si128();
    }
#endif
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = Row(src, srcStep, y);
        int x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= width; x += 16) {
            const uint8_t* block = p + x * kPixelBytes;
            for (int k = 0; k < kVectors; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
                vlo[k] = _mm_min_epu8(vlo[k], v);
                vhi[k] = _mm_max_epu8(vhi[k], v);
            }
        }
#endif
        for (; x < width; ++x) {
            const uint8_t* px = p + x * kPixelBytes;
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], px[c]);
                hi[c] = std::max(hi[c], px[c]);
            }
        }
    }
#if defined(__SSE2__)
    alignas(16) uint8_t los[16 * kVectors];
    alignas(16) uint8_t his[16 * kVectors];
    for (int k = 0; k < kVectors; ++k) {
        _mm_store_si128(reinterpret_cast<__m128i*>(los + 16 * k), vlo[k]);
        _mm_store_si128(reinterpret_cast<__m128i*>(his + 16 * k), vhi[k]);
    }
    // Every row has the same width, so either all rows fed the vectors or none did. Below 16
    // pixels they still hold their seeds and have nothing to add.
    if (width >= 16) {
        for (int i = 0; i < 16 * kVectors; ++i) {
            // Position in the block gives the channel: with 3-byte pixels byte 17 is channel 2,
            // with 4-byte pixels it is channel 1. The c < 3 test discards the fourth channel,
            // which the vectors did track.
            const int c = i % kPixelBytes;
            if (c < 3) {
                lo[c] = std::min(lo[c], los[i]);
                hi[c] = std::max(hi[c], his[i]);
            }
        }
    }
#endif
    for (int c = 0; c < 3; ++c) {
        min[c] = lo[c];
        max[c] = hi[c];
    }
    return StatusOk;
}

}  // namespace

int Mean_8u_C3R(const uint8_t* src, int srcStep, int width, int height, double mean[3]) {
    return MeanThreeChannels<3>(src, srcStep, width, height, mean);
}

int Mean_8u_AC4R(const uint8_t* src, int srcStep, int width, int height, double mean[3]) {
    return MeanThreeChannels<4>(src, srcStep, width, height, mean);
}

int MinMax_8u_C1R(const uint8_t* src, int srcStep, int width, int height, uint8_t* min,
                  uint8_t* max) {
    const int status = CheckRegion(src, srcStep, width, height, 1);
    if (status != StatusOk) {
        return status;
    }
    if (min == nullptr || max == nullptr) {
        return StatusNullPtrErr;
    }
    uint8_t lo = 0xFF;
    uint8_t hi = 0;
#if defined(__SSE2__)
    __m128i vlo = _mm_set1_epi8(static_cast<char>(0xFF));
    __m128i vhi = _mm_setzero_si128();
#endif
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = Row(src, srcStep, y);
        int x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= width; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
            vlo = _mm_min_epu8(vlo, v);
            vhi = _mm_max_epu8(vhi, v);
        }
#endif
        for (; x < width; ++x) {
            lo = std::min(lo, p[x]);
            hi = std::max(hi, p[x]);
        }
    }
#if defined(__SSE2__)
    alignas(16) uint8_t los[16];
    alignas(16) uint8_t his[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(los), vlo);
    _mm_store_si128(reinterpret_cast<__m128i*>(his), vhi);
    // Needs no width test: if no row reached 16 pixels the lanes are still 0xFF and 0, which
    // cannot change lo or hi.
    for (int i = 0; i < 16; ++i) {
        lo = std::min(lo, los[i]);
        hi = std::max(hi, his[i]);
    }
#endif
    *min = lo;
    *max = hi;
    return StatusOk;
}

int MinMax_16u_C1R(const uint16_t* src, int srcStep, int width, int height, uint16_t* min,
                   uint16_t* max) {
    const int status = CheckRegion(src, srcStep, width, height, 2);
    if (status != StatusOk) {
        return status;
    }
    if (min == nullptr || max == nullptr) {
        return StatusNullPtrErr;
    }
    uint16_t lo = 0xFFFF;
    uint16_t hi = 0;
#if defined(__SSE2__)
    // Unsigned 16-bit order is signed order after flipping the top bit.
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    // The seeds are in biased form: 0x7FFF stands for 65535 and 0x8000 for 0. SSE2 has only signed
    // 16-bit minimum and maximum, hence the bias: 1 becomes -32767 and 65535 becomes 32767, in the
    // right order.
    __m128i vlo = _mm_set1_epi16(0x7FFF);
    __m128i vhi = _mm_set1_epi16(static_cast<short>(0x8000));
#endif
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = Row(src, srcStep, y);
        int x = 0;
#if defined(__SSE2__)
        for (; x + 8 <= width; x += 8) {
            const __m128i v =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * x)), bias);
            vlo = _mm_min_epi16(vlo, v);
            vhi = _mm_max_epi16(vhi, v);
        }
#endif
        for (; x < width; ++x) {
            const uint16_t v = platform::LoadHost<uint16_t>(p + 2 * x);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
#if defined(__SSE2__)
    alignas(16) uint16_t los[8];
    alignas(16) uint16_t his[8];
    // The same flip undoes the bias, and must come before the lanes are compared with lo and hi,
    // which hold plain unsigned samples from the row tails.
    _mm_store_si128(reinterpret_cast<__m128i*>(los), _mm_xor_si128(vlo, bias));
    _mm_store_si128(reinterpret_cast<__m128i*>(his), _mm_xor_si128(vhi, bias));
    for (int i = 0; i < 8; ++i) {
        lo = std::min(lo, los[i]);
        hi = std::max(hi, his[i]);
    }
#endif
    *min = lo;
    *max = hi;
    return StatusOk;
}

int MinMax_8u_C3R(const uint8_t* src, int srcStep, int width, int height, uint8_t min[3],
                  uint8_t max[3]) {
    return MinMaxThreeChannels<3>(src, srcStep, width, height, min, max);
}

int MinMax_8u_AC4R(const uint8_t* src, int srcStep, int width, int height, uint8_t min[3],
                   uint8_t max[3]) {
    return MinMaxThreeChannels<4>(src, srcStep, width, height, min, max);
}

}  // namespace primitives
}  // namespace Vantrel2
