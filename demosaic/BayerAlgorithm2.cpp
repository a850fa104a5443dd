#include "demosaic/BayerAlgorithm2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "demosaic/BayerKernelTable.h"
#include "demosaic/BayerToColor.h"

namespace {

// How a value becomes an output sample: kShift 8 when 16-bit samples go into 8-bit pixels (the
// high byte, never rounded), and a clamp to the output range.
template <typename Sample, typename Pixel>
struct Mapping {
    static constexpr int kShift = kBayerHighByteShift<Sample, Pixel>;
    static constexpr std::int32_t kMax = kBayerPixelMax<Pixel>;

    static BayerPixelSample<Pixel> Value(std::int32_t v) {
        v >>= kShift;
        return static_cast<BayerPixelSample<Pixel>>(v < 0 ? 0 : (v > kMax ? kMax : v));
    }
    static BayerPixelSample<Pixel> Own(std::int32_t sample) {
        return static_cast<BayerPixelSample<Pixel>>(sample >> kShift);
    }
};

// The colour at each place of a tile (0 top-left .. 3 bottom-right): 0 red, 1 green, 2 blue.
template <int kTile>
constexpr int ColourAt(int place) {
    constexpr int kRed = kTile;
    constexpr int kBlue = 3 - kTile;
    return place == kRed ? 0 : (place == kBlue ? 2 : 1);
}

// Output sample of a colour: red goes to sample 2, blue to sample 0.
constexpr int SampleOf(int colour) {
    return colour == 0 ? 2 : (colour == 2 ? 0 : 1);
}

// One frame tile (top-left pixel at y, x) from its own four samples.
template <int kTile, typename Sample, typename Pixel>
void FillTile(const Sample* source, std::size_t cols, Pixel* destination, std::size_t y,
              std::size_t x) {
    using Map = Mapping<Sample, Pixel>;
    const Sample* top = source + y * cols + x;
    const std::int32_t site[4] = {top[0], top[1], top[cols], top[cols + 1]};
    std::int32_t red = 0, blue = 0, greens = 0;
    for (int place = 0; place < 4; ++place) {
        const int colour = ColourAt<kTile>(place);
        red = colour == 0 ? site[place] : red;
        blue = colour == 2 ? site[place] : blue;
        greens += colour == 1 ? site[place] : 0;
    }
    using Out = BayerPixelSample<Pixel>;
    const Out mean = static_cast<Out>(greens >> (1 + Map::kShift));
    for (int place = 0; place < 4; ++place) {
        Pixel& pixel = destination[(y + place / 2) * cols + x + place % 2];
        pixel.sample[0] = Map::Own(blue);
        pixel.sample[1] = ColourAt<kTile>(place) == 1 ? Map::Own(site[place]) : mean;
        pixel.sample[2] = Map::Own(red);
    }
}

template <int kTile, typename Sample, typename Pixel>
void FillFrame(const Sample* source, std::size_t rows, std::size_t cols, Pixel* destination) {
    for (std::size_t y = 0; y < rows; y += 2) {
        const bool wholeRow = y == 0 || y + 2 == rows;
        // Inner block rows have frame blocks only at their two ends.
        const std::size_t step = wholeRow || cols <= 2 ? 2 : cols - 2;
        for (std::size_t x = 0; x < cols; x += step) {
            FillTile<kTile>(source, cols, destination, y, x);
        }
    }
}

// The 5 x 5 filters at one pixel at least two pixels inside the image.
template <int kTile, typename Sample, typename Pixel>
void InterpolatePixel(const Sample* source, std::size_t cols, Pixel* destination, std::size_t y,
                      std::size_t x) {
    using Map = Mapping<Sample, Pixel>;
    const Sample* p = source + y * cols + x;
    const std::ptrdiff_t row = std::ptrdiff_t(cols);
    const std::int32_t c = p[0];
    const std::int32_t n = p[-row], s = p[row], w = p[-1], e = p[1];
    const std::int32_t nn = p[-2 * row], ss = p[2 * row], ww = p[-2], ee = p[2];
    const std::int32_t d = p[-row - 1] + p[-row + 1] + p[row - 1] + p[row + 1];
    const int place = int(y % 2) * 2 + int(x % 2);
    const int colour = ColourAt<kTile>(place);
    Pixel& pixel = destination[y * cols + x];
    if (colour != 1) {
        const std::int32_t green = (4 * c + 2 * (n + s + w + e) - (nn + ss + ww + ee)) / 8;
        const std::int32_t other = (12 * c + 4 * d - 3 * (nn + ss + ww + ee)) / 16;
        pixel.sample[SampleOf(colour)] = Map::Own(c);
        pixel.sample[1] = Map::Value(green);
        pixel.sample[SampleOf(2 - colour)] = Map::Value(other);
        return;
    }
    // The colour of the row's chroma sites is the one left and right of this green.
    const int rowColour = ColourAt<kTile>(place ^ 1);
    const std::int32_t rowChroma = (5 * c + 4 * (w + e) - (ww + ee) - d + ((nn + ss) >> 1)) / 8;
    const std::int32_t columnChroma = (5 * c + 4 * (n + s) - (nn + ss) - d + ((ww + ee) >> 1)) / 8;
    pixel.sample[1] = Map::Own(c);
    pixel.sample[SampleOf(rowColour)] = Map::Value(rowChroma);
    pixel.sample[SampleOf(2 - rowColour)] = Map::Value(columnChroma);
}

// The interior a row at a time, 2 x kCount pixels per step, split by column parity into two
// vectors of kCount lanes: one parity holds the row's red or blue sites, the other its green
// sites, so each vector evaluates only the two filters of its sites. One unaligned load of
// 2 x kCount samples gives both parities (the low and high half of each double-width lane).
// 8-bit samples run in 16-bit lanes (every intermediate stays within -3060..7140), 16-bit
// samples in 32-bit lanes. A right shift stands for the division: the two differ only for
// negative values, which the clamp makes 0 either way. Pixels past the last whole step go
// through InterpolatePixel.
template <typename Sample>
struct Lanes {
    using Value = std::conditional_t<sizeof(Sample) == 1, std::int16_t, std::int32_t>;
    using Pair = std::conditional_t<sizeof(Sample) == 1, std::uint16_t, std::uint32_t>;
    // One 128-bit register of lanes, which every x86-64 processor has.
    static constexpr std::size_t kCount = 16 / sizeof(Value);
    typedef Value Vector __attribute__((vector_size(16)));
    typedef Pair Pairs __attribute__((vector_size(16)));

    // The samples at p[0], p[2], ... into even and at p[1], p[3], ... into odd.
    __attribute__((always_inline)) static void Load(const Sample* p, Vector* even, Vector* odd) {
        Pairs pairs;
        std::memcpy(&pairs, p, sizeof(pairs));
        *even = reinterpret_cast<Vector>(pairs & Pair((1u << (8 * sizeof(Sample))) - 1));
        *odd = reinterpret_cast<Vector>(pairs >> (8 * sizeof(Sample)));
    }
    __attribute__((always_inline)) static Vector Clamp(Vector v, Value maxValue) {
        const Vector zero = {};
        v = v < zero ? zero : v;
        return v > maxValue + zero ? maxValue + zero : v;
    }
};

// The 5 x 5 window of one parity: the sums the filters use.
template <typename Vector>
struct Window {
    Vector c, vertical, horizontal, vertical2, horizontal2, diagonal;

    // A red or blue site: green, and the other chroma colour.
    Vector GreenAtChroma() const {
        return (4 * c + 2 * (vertical + horizontal) - (vertical2 + horizontal2)) >> 3;
    }
    Vector OtherAtChroma() const {
        return (12 * c + 4 * diagonal - 3 * (vertical2 + horizontal2)) >> 4;
    }
    // A green site: the chroma of its row, and that of its column.
    Vector RowAtGreen() const {
        return (5 * c + 4 * horizontal - horizontal2 - diagonal + (vertical2 >> 1)) >> 3;
    }
    Vector ColumnAtGreen() const {
        return (5 * c + 4 * vertical - vertical2 - diagonal + (horizontal2 >> 1)) >> 3;
    }
};

// Stores 2 x kCount pixels given as words (blue in the lowest bytes), the even pixels from
// `even` and the odd ones from `odd`, in pixel order. A 3-sample pixel takes the whole word:
// its spare top bytes land in the next pixel, which is written after it (the frame after the
// whole interior). A 4-sample pixel keeps its fourth sample: only its three samples are stored.
template <bool kWholeWord, typename Word, typename Words>
__attribute__((always_inline)) inline void StorePixelPairs(const Words& even, const Words& odd,
                                                           unsigned char* bytes, std::size_t stride,
                                                           std::size_t sampleBytes) {
    constexpr std::size_t kCount = sizeof(Words) / sizeof(Word);
    constexpr std::size_t kBytes = kWholeWord ? sizeof(Word) : 0;
    for (std::size_t lane = 0; lane < kCount; ++lane) {
        const Word pair[2] = {even[lane], odd[lane]};
        std::memcpy(bytes + 2 * lane * stride, &pair[0], kWholeWord ? kBytes : sampleBytes);
        std::memcpy(bytes + (2 * lane + 1) * stride, &pair[1], kWholeWord ? kBytes : sampleBytes);
    }
}

#if defined(__SSE2__)
// The high 8 bytes of a register at any address.
__attribute__((always_inline)) inline void StoreHigh(unsigned char* at, __m128i value) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_unpackhi_epi64(value, value));
}

// 8 x kHalves pixels of 3 x 8 bits from the blue, green and red bytes of each, in pixel order.
// Every store but the last ends in two spare bytes that the next one overwrites.
template <int kHalves>
__attribute__((always_inline)) inline void StoreBytePixels(__m128i blue, __m128i green, __m128i red,
                                                           unsigned char* bytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i blueGreen[2] = {_mm_unpacklo_epi8(blue, green), _mm_unpackhi_epi8(blue, green)};
    const __m128i redZero[2] = {_mm_unpacklo_epi8(red, zero), _mm_unpackhi_epi8(red, zero)};
    for (int half = 0; half < kHalves; ++half) {
        const __m128i fours[2] = {_mm_unpacklo_epi16(blueGreen[half], redZero[half]),
                                  _mm_unpackhi_epi16(blueGreen[half], redZero[half])};
        for (int quarter = 0; quarter < 2; ++quarter) {
            // Words p0 p1 p2 p3 become the 6-byte pairs p0 p1 and p2 p3, stored 8 bytes each.
            const __m128i four = fours[quarter];
            const __m128i pairs = _mm_or_si128(
                _mm_and_si128(four, _mm_set1_epi64x(0xFFFFFF)),
                _mm_and_si128(_mm_srli_epi64(four, 8), _mm_set1_epi64x(0xFFFFFF000000)));
            unsigned char* at = bytes + 24 * half + 12 * quarter;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), pairs);
            StoreHigh(at + 6, pairs);
        }
    }
}

// 8 pixels of 3 x 16 bits from the blue, green and red samples of each, in pixel order, two
// pixels of 8 bytes (the last two spare) per store.
__attribute__((always_inline)) inline void StoreWidePixels(__m128i blue, __m128i green, __m128i red,
                                                           unsigned char* bytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i blueGreen[2] = {_mm_unpacklo_epi16(blue, green), _mm_unpackhi_epi16(blue, green)};
    const __m128i redZero[2] = {_mm_unpacklo_epi16(red, zero), _mm_unpackhi_epi16(red, zero)};
    for (int half = 0; half < 2; ++half) {
        const __m128i twos[2] = {_mm_unpacklo_epi32(blueGreen[half], redZero[half]),
                                 _mm_unpackhi_epi32(blueGreen[half], redZero[half])};
        for (int quarter = 0; quarter < 2; ++quarter) {
            unsigned char* at = bytes + 24 * half + 12 * quarter;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), twos[quarter]);
            StoreHigh(at + 6, twos[quarter]);
        }
    }
}
#endif

// kRowParity is y % 2, so that the colours of the row's sites are known at compile time.
template <int kTile, int kRowParity, typename Sample, typename Pixel>
void InterpolateRow(const Sample* source, std::size_t cols, Pixel* destination, std::size_t y) {
    using L = Lanes<Sample>;
    using Vector = typename L::Vector;
    using Value = typename L::Value;
    using Map = Mapping<Sample, Pixel>;
    using Out = BayerPixelSample<Pixel>;
    constexpr std::size_t kStep = 2 * L::kCount;
    // Clamped to the sample range here; Map::kShift then takes the high byte for 8-bit pixels.
    constexpr Value kMax = sizeof(Sample) == 1 ? 255 : 65535;
    using Word = std::conditional_t<sizeof(Out) == 1, std::uint32_t, std::uint64_t>;
    typedef Word Words __attribute__((vector_size(L::kCount * sizeof(Word))));
    constexpr bool kWholeWord = sizeof(Pixel) == 3 * sizeof(Out);
    constexpr int kBits = 8 * sizeof(Out);

    constexpr int kEvenColour = ColourAt<kTile>(kRowParity * 2);
    constexpr bool kChromaEven = kEvenColour != 1;
    // The colour of the row's red or blue sites.
    constexpr int kRowColour = kChromaEven ? kEvenColour : ColourAt<kTile>(kRowParity * 2 + 1);
    const std::ptrdiff_t r = std::ptrdiff_t(cols);
    const Sample* row = source + y * cols;
    Pixel* out = destination + y * cols;
    std::size_t x = 2;
    for (; x + kStep + 2 <= cols; x += kStep) {
        const Sample* p = row + x;
        // e* hold the samples at x + 2k + offset for even pixels, o* those for odd ones.
        Vector eWW, eW, c0, c1, eEE, oEE;  // same row: x + 2k - 2 .. x + 2k + 3
        L::Load(p - 2, &eWW, &eW);
        L::Load(p, &c0, &c1);
        L::Load(p + 2, &eEE, &oEE);
        Vector upOdd, upEven, upNextOdd, upNextEven, downOdd, downEven, downNextOdd, downNextEven;
        L::Load(p - r - 1, &upOdd, &upEven);          // x + 2k - 1, x + 2k
        L::Load(p - r + 1, &upNextOdd, &upNextEven);  // x + 2k + 1, x + 2k + 2
        L::Load(p + r - 1, &downOdd, &downEven);
        L::Load(p + r + 1, &downNextOdd, &downNextEven);
        Vector up2Even, up2Odd, down2Even, down2Odd;
        L::Load(p - 2 * r, &up2Even, &up2Odd);
        L::Load(p + 2 * r, &down2Even, &down2Odd);
        const Window<Vector> even = {c0,        upEven + downEven,
                                     eW + c1,   up2Even + down2Even,
                                     eWW + eEE, (upOdd + upNextOdd) + (downOdd + downNextOdd)};
        const Window<Vector> odd = {c1,       upNextOdd + downNextOdd,
                                    c0 + eEE, up2Odd + down2Odd,
                                    eW + oEE, (upEven + upNextEven) + (downEven + downNextEven)};
        const Window<Vector>& chroma = kChromaEven ? even : odd;
        const Window<Vector>& green = kChromaEven ? odd : even;
        // Blue, green and red at the chroma sites and at the green sites.
        const Vector chromaOwn = chroma.c;
        const Vector chromaOther = L::Clamp(chroma.OtherAtChroma(), kMax);
        const Vector greenRow = L::Clamp(green.RowAtGreen(), kMax);
        const Vector greenColumn = L::Clamp(green.ColumnAtGreen(), kMax);
        const Vector atChroma[3] = {kRowColour == 2 ? chromaOwn : chromaOther,
                                    L::Clamp(chroma.GreenAtChroma(), kMax),
                                    kRowColour == 0 ? chromaOwn : chromaOther};
        const Vector atGreen[3] = {kRowColour == 2 ? greenRow : greenColumn, green.c,
                                   kRowColour == 0 ? greenRow : greenColumn};
        const Vector* evenOut = kChromaEven ? atChroma : atGreen;
        const Vector* oddOut = kChromaEven ? atGreen : atChroma;
        auto* bytes = reinterpret_cast<unsigned char*>(out + x);
#if defined(__SSE2__)
        if constexpr (sizeof(Sample) == 1 && kWholeWord) {
            // Both parities of each colour in one register of 16 bytes in pixel order.
            __m128i planes[3];
            for (int colour = 0; colour < 3; ++colour) {
                planes[colour] = reinterpret_cast<__m128i>(evenOut[colour] | (oddOut[colour] << 8));
            }
            StoreBytePixels<2>(planes[0], planes[1], planes[2], bytes);
            continue;
        } else if constexpr (sizeof(Sample) == 2 && kWholeWord && sizeof(Out) == 2) {
            __m128i planes[3];
            for (int colour = 0; colour < 3; ++colour) {
                planes[colour] =
                    reinterpret_cast<__m128i>(evenOut[colour] | (oddOut[colour] << 16));
            }
            StoreWidePixels(planes[0], planes[1], planes[2], bytes);
            continue;
        } else if constexpr (sizeof(Sample) == 2 && kWholeWord) {
            // High bytes: each 32-bit lane holds the even and the odd pixel's byte; gathered
            // into the low 8 bytes of the register.
            __m128i planes[3];
            for (int colour = 0; colour < 3; ++colour) {
                const __m128i pairs = reinterpret_cast<__m128i>((evenOut[colour] >> 8) |
                                                                ((oddOut[colour] >> 8) << 8));
                const __m128i low = _mm_shufflehi_epi16(
                    _mm_shufflelo_epi16(pairs, _MM_SHUFFLE(3, 3, 2, 0)), _MM_SHUFFLE(3, 3, 2, 0));
                planes[colour] = _mm_shuffle_epi32(low, _MM_SHUFFLE(3, 3, 2, 0));
            }
            StoreBytePixels<1>(planes[0], planes[1], planes[2], bytes);
            continue;
        }
#endif
        Words words[2];
        for (int parity = 0; parity < 2; ++parity) {
            const Vector* colours = parity == 0 ? evenOut : oddOut;
            words[parity] =
                __builtin_convertvector(colours[0] >> Map::kShift, Words) |
                (__builtin_convertvector(colours[1] >> Map::kShift, Words) << kBits) |
                (__builtin_convertvector(colours[2] >> Map::kShift, Words) << (2 * kBits));
        }
        StorePixelPairs<kWholeWord, Word>(words[0], words[1], bytes, sizeof(Pixel),
                                          3 * sizeof(Out));
    }
    for (; x + 2 < cols; ++x) {
        InterpolatePixel<kTile>(source, cols, destination, y, x);
    }
}

template <int kTile, typename Sample, typename Pixel>
void Interpolate(const Sample* source, std::size_t rows, std::size_t cols, Pixel* destination) {
    for (std::size_t y = 2; y + 2 < rows; y += 2) {
        InterpolateRow<kTile, 0>(source, cols, destination, y);
        InterpolateRow<kTile, 1>(source, cols, destination, y + 1);
    }
}

template <int kTile, typename Sample, typename Pixel>
BayerResult Kernel(const Sample* source, std::int32_t rows, std::int32_t cols, Pixel* destination) {
    if (cols % 2 != 0) {
        return BayerResultOddColumnCount;
    }
    if (rows % 2 != 0) {
        return BayerResultOddRowCount;
    }
    if (cols < 1 || rows < 1 || source == nullptr || destination == nullptr) {
        return BayerResultUnsupported;
    }
    // The interior first: its stores may spill into the frame, which then overwrites them.
    if (rows >= 6 && cols >= 6) {
        Interpolate<kTile>(source, std::size_t(rows), std::size_t(cols), destination);
    }
    FillFrame<kTile>(source, std::size_t(rows), std::size_t(cols), destination);
    return BayerResultSuccess;
}

// The member for one source and pixel type: the tile picks the template.
template <typename Sample, typename Pixel>
BayerResult ForTile(const Sample* samples, unsigned int rows, unsigned int cols, Pixel* pixels,
                    BayerTileIndex tile) {
    const auto signedRows = static_cast<std::int32_t>(rows);
    const auto signedCols = static_cast<std::int32_t>(cols);
    switch (tile) {
        case BayerTileRggb:
            return BayerToColorAlgorithm2Kernel<0>(samples, signedRows, signedCols, pixels);
        case BayerTileGrbg:
            return BayerToColorAlgorithm2Kernel<1>(samples, signedRows, signedCols, pixels);
        case BayerTileGbrg:
            return BayerToColorAlgorithm2Kernel<2>(samples, signedRows, signedCols, pixels);
        case BayerTileBggr:
            return BayerToColorAlgorithm2Kernel<3>(samples, signedRows, signedCols, pixels);
        default:
            return BayerResultUnsupported;  // no code of its own for a bad tile
    }
}

}  // namespace

#define VT2_ALGORITHM2_MEMBER(SampleType, PixelType)                                      \
    template <int kTile>                                                                  \
    BayerResult BayerToColorAlgorithm2Kernel(const SampleType* source, std::int32_t rows, \
                                             std::int32_t cols, PixelType* destination) { \
        return Kernel<kTile>(source, rows, cols, destination);                            \
    }                                                                                     \
    template BayerResult BayerToColorAlgorithm2Kernel<0>(const SampleType*, std::int32_t, \
                                                         std::int32_t, PixelType*);       \
    template BayerResult BayerToColorAlgorithm2Kernel<1>(const SampleType*, std::int32_t, \
                                                         std::int32_t, PixelType*);       \
    template BayerResult BayerToColorAlgorithm2Kernel<2>(const SampleType*, std::int32_t, \
                                                         std::int32_t, PixelType*);       \
    template BayerResult BayerToColorAlgorithm2Kernel<3>(const SampleType*, std::int32_t, \
                                                         std::int32_t, PixelType*);

VT2_ALGORITHM2_MEMBER(std::uint8_t, BayerPixel3x8)
VT2_ALGORITHM2_MEMBER(std::uint8_t, BayerPixel4x8)
VT2_ALGORITHM2_MEMBER(std::uint16_t, BayerPixel3x8)
VT2_ALGORITHM2_MEMBER(std::uint16_t, BayerPixel4x8)
VT2_ALGORITHM2_MEMBER(std::uint16_t, BayerPixel3x16)
VT2_ALGORITHM2_MEMBER(std::uint16_t, BayerPixel4x16)

#undef VT2_ALGORITHM2_MEMBER

BayerResult BayerToColorAlgorithm2(BayerSourceKind sourceKind, const void* source,
                                   unsigned int rows, unsigned int cols, BayerOutputKind outputKind,
                                   void* destination, BayerTileIndex tile) {
    if (source == nullptr || destination == nullptr) {
        return BayerResultUnsupported;
    }
    static constexpr BayerKernelTable kKernels = {
        ForTile, ForTile, ForTile, ForTile, ForTile, ForTile,
    };
    return BayerDispatchToKernel(kKernels, sourceKind, source, rows, cols, outputKind, destination,
                                 tile);
}
