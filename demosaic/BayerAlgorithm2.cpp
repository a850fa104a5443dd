#include "demosaic/BayerAlgorithm2.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "demosaic/BayerKernelTable.h"
#include "demosaic/BayerToColor.h"

namespace {

template <typename Pixel>
using PixelSample = std::remove_reference_t<decltype(Pixel{}.sample[0])>;

// How a value becomes an output sample: kShift 8 when 16-bit samples go into 8-bit pixels (the
// high byte, never rounded), and a clamp to the output range.
template <typename Sample, typename Pixel>
struct Mapping {
    static constexpr int kShift = (sizeof(Sample) == 2 && sizeof(PixelSample<Pixel>) == 1) ? 8 : 0;
    static constexpr std::int32_t kMax = sizeof(PixelSample<Pixel>) == 1 ? 255 : 65535;

    static PixelSample<Pixel> Value(std::int32_t v) {
        v >>= kShift;
        return static_cast<PixelSample<Pixel>>(v < 0 ? 0 : (v > kMax ? kMax : v));
    }
    static PixelSample<Pixel> Own(std::int32_t sample) {
        return static_cast<PixelSample<Pixel>>(sample >> kShift);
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
    using Out = PixelSample<Pixel>;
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

// The interior a row at a time, kLanes pixels per step: every filter is evaluated in every
// lane and each lane keeps the ones of its site. 8-bit samples run in 16-bit lanes (every
// intermediate stays within -3060..7140), 16-bit samples in 32-bit lanes. A right shift stands
// for the division: the two differ only for negative values, which the clamp makes 0 either
// way. Pixels past the last whole step go through InterpolatePixel.
template <typename Sample>
struct Lanes {
    using Value = std::conditional_t<sizeof(Sample) == 1, std::int16_t, std::int32_t>;
    // One 128-bit register of lanes, which every x86-64 processor has.
    static constexpr std::size_t kCount = 16 / sizeof(Value);
    typedef Value Vector __attribute__((vector_size(kCount * sizeof(Value))));
    typedef Sample Loaded __attribute__((vector_size(kCount * sizeof(Sample))));

    __attribute__((always_inline)) static Vector Load(const Sample* samples) {
        Loaded loaded;
        std::memcpy(&loaded, samples, sizeof(loaded));
        return __builtin_convertvector(loaded, Vector);
    }
    __attribute__((always_inline)) static Vector Clamp(Vector v, Value maxValue) {
        const Vector zero = {};
        v = v < zero ? zero : v;
        return v > maxValue + zero ? maxValue + zero : v;
    }
};

// Stores whole pixels given as words (blue in the lowest bytes) at `stride` bytes apart. A
// 3-sample pixel takes the whole word, 8-bit pixels two to one 64-bit store: their spare top
// bytes land in the next pixel, which is written after it (the frame after the whole interior).
// A 4-sample pixel keeps its fourth sample, so only its three samples are stored.
template <bool kWholeWord, typename Word, typename Words>
__attribute__((always_inline)) inline void StorePixels(const Words& words, unsigned char* bytes,
                                                       std::size_t stride,
                                                       std::size_t sampleBytes) {
    constexpr std::size_t kCount = sizeof(Words) / sizeof(Word);
    if constexpr (kWholeWord && sizeof(Word) == 4) {
        for (std::size_t half = 0; half < kCount / 4; ++half) {
            // Four pixels: words p0 p1 p2 p3 become the 6-byte pairs p0 p1 and p2 p3.
            __m128i four;
            std::memcpy(&four, reinterpret_cast<const unsigned char*>(&words) + 16 * half, 16);
            const __m128i pairs = _mm_or_si128(
                _mm_and_si128(four, _mm_set1_epi64x(0xFFFFFF)),
                _mm_and_si128(_mm_srli_epi64(four, 8), _mm_set1_epi64x(0xFFFFFF000000)));
            unsigned char* at = bytes + 4 * half * stride;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), pairs);
            _mm_storeh_pd(reinterpret_cast<double*>(at + 2 * stride), _mm_castsi128_pd(pairs));
        }
    } else {
        for (std::size_t lane = 0; lane < kCount; ++lane) {
            const Word word = words[lane];
            std::memcpy(bytes + lane * stride, &word, kWholeWord ? sizeof(Word) : sampleBytes);
        }
    }
}

template <int kTile, typename Sample, typename Pixel>
void InterpolateRow(const Sample* source, std::size_t cols, Pixel* destination, std::size_t y) {
    using L = Lanes<Sample>;
    using Vector = typename L::Vector;
    using Value = typename L::Value;
    using Map = Mapping<Sample, Pixel>;
    using Out = PixelSample<Pixel>;
    constexpr std::size_t kLanes = L::kCount;
    // Clamped to the 16-bit range here; Map::kShift then takes the high byte for 8-bit pixels.
    constexpr Value kMax = sizeof(Sample) == 1 ? 255 : 65535;
    using Word = std::conditional_t<sizeof(Out) == 1, std::uint32_t, std::uint64_t>;
    typedef Word Words __attribute__((vector_size(kLanes * sizeof(Word))));
    constexpr bool kWholeWord = sizeof(Pixel) == 3 * sizeof(Out);

    const int evenColour = ColourAt<kTile>(int(y % 2) * 2);
    const bool chromaEven = evenColour != 1;
    const int rowColour = chromaEven ? evenColour : ColourAt<kTile>(int(y % 2) * 2 + 1);
    Vector chromaLane;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        chromaLane[lane] = ((lane % 2 == 0) == chromaEven) ? -1 : 0;
    }
    const Vector zero = {};
    const std::ptrdiff_t r = std::ptrdiff_t(cols);
    const Sample* row = source + y * cols;
    Pixel* out = destination + y * cols;
    std::size_t x = 2;
    for (; x + kLanes + 2 <= cols; x += kLanes) {
        const Sample* p = row + x;
        const Vector c = L::Load(p);
        const Vector vs = L::Load(p - r) + L::Load(p + r);
        const Vector hs = L::Load(p - 1) + L::Load(p + 1);
        const Vector vss = L::Load(p - 2 * r) + L::Load(p + 2 * r);
        const Vector hss = L::Load(p - 2) + L::Load(p + 2);
        const Vector d =
            (L::Load(p - r - 1) + L::Load(p - r + 1)) + (L::Load(p + r - 1) + L::Load(p + r + 1));
        const Vector greenAtChroma = (4 * c + 2 * (vs + hs) - (vss + hss)) >> 3;
        const Vector otherAtChroma = (12 * c + 4 * d - 3 * (vss + hss)) >> 4;
        const Vector rowAtGreen = (5 * c + 4 * hs - hss - d + (vss >> 1)) >> 3;
        const Vector columnAtGreen = (5 * c + 4 * vs - vss - d + (hss >> 1)) >> 3;
        const Vector greens = L::Clamp(chromaLane != zero ? greenAtChroma : c, kMax);
        const Vector rows = L::Clamp(chromaLane != zero ? c : rowAtGreen, kMax);
        const Vector others = L::Clamp(chromaLane != zero ? otherAtChroma : columnAtGreen, kMax);
        const Vector blue = (rowColour == 2 ? rows : others) >> Map::kShift;
        const Vector red = (rowColour == 2 ? others : rows) >> Map::kShift;
        // Whole pixels as words, blue in the lowest bytes.
        constexpr int kBits = 8 * sizeof(Out);
        const Words words = __builtin_convertvector(blue, Words) |
                            (__builtin_convertvector(greens >> Map::kShift, Words) << kBits) |
                            (__builtin_convertvector(red, Words) << (2 * kBits));
        StorePixels<kWholeWord, Word>(words, reinterpret_cast<unsigned char*>(out + x),
                                      sizeof(Pixel), 3 * sizeof(Out));
    }
    for (; x + 2 < cols; ++x) {
        InterpolatePixel<kTile>(source, cols, destination, y, x);
    }
}

template <int kTile, typename Sample, typename Pixel>
void Interpolate(const Sample* source, std::size_t rows, std::size_t cols, Pixel* destination) {
    for (std::size_t y = 2; y + 2 < rows; ++y) {
        InterpolateRow<kTile>(source, cols, destination, y);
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

template <typename Sample, typename Pixel>
BayerResult ForTile(BayerTileIndex tile, const void* source, unsigned int rows, unsigned int cols,
                    void* destination) {
    const auto* samples = static_cast<const Sample*>(source);
    auto* pixels = static_cast<Pixel*>(destination);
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
    if (BayerIsRedFirst(outputKind)) {
        tile = MirrorBayerTile(tile);
    }
    switch (BayerSelectKernelRow(sourceKind, outputKind)) {
        case BayerKernelRow::Source8ToBgr8:
            return ForTile<std::uint8_t, BayerPixel3x8>(tile, source, rows, cols, destination);
        case BayerKernelRow::Source8ToBgru8:
            return ForTile<std::uint8_t, BayerPixel4x8>(tile, source, rows, cols, destination);
        case BayerKernelRow::Source16ToBgr8:
            return ForTile<std::uint16_t, BayerPixel3x8>(tile, source, rows, cols, destination);
        case BayerKernelRow::Source16ToBgru8:
            return ForTile<std::uint16_t, BayerPixel4x8>(tile, source, rows, cols, destination);
        case BayerKernelRow::Source16ToBgr16:
            return ForTile<std::uint16_t, BayerPixel3x16>(tile, source, rows, cols, destination);
        case BayerKernelRow::Source16ToBgru16:
            return ForTile<std::uint16_t, BayerPixel4x16>(tile, source, rows, cols, destination);
        case BayerKernelRow::Unsupported:
            break;
    }
    return BayerResultUnsupported;
}
