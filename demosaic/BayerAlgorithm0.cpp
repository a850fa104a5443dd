#include "demosaic/BayerAlgorithm0.h"

#include <cstddef>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "demosaic/BayerKernelTable.h"
#include "demosaic/BayerToColor.h"

namespace {

// Sites of a tile: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
struct TileRoles {
    int r;
    int b;
    int upperGreen;
    int lowerGreen;
};

constexpr TileRoles kRoles[4] = {
    {0, 3, 1, 2},  // RGGB
    {1, 2, 0, 3},  // GRBG
    {2, 1, 0, 3},  // GBRG
    {3, 0, 1, 2},  // BGGR
};

template <typename Pixel>
inline void Store(Pixel& pixel, unsigned int b, unsigned int g, unsigned int r) {
    using Sample = BayerPixelSample<Pixel>;
    pixel.sample[0] = static_cast<Sample>(b);
    pixel.sample[1] = static_cast<Sample>(g);
    pixel.sample[2] = static_cast<Sample>(r);
}

// The four output pixels of one tile from its four site samples. kShift is 8 when 16-bit
// samples go into 8-bit pixels (the high byte, no rounding), else 0.
template <int kTile, int kShift>
struct TileColours {
    unsigned int r, b, mean, upper, lower;

    template <typename Sample>
    explicit TileColours(const Sample (&site)[4]) {
        constexpr TileRoles roles = kRoles[kTile];
        // In at least 17 bits, so two full-scale greens never overflow.
        const unsigned int greens =
            unsigned(site[roles.upperGreen]) + unsigned(site[roles.lowerGreen]);
        r = unsigned(site[roles.r]) >> kShift;
        b = unsigned(site[roles.b]) >> kShift;
        mean = greens >> (1 + kShift);
        upper = unsigned(site[roles.upperGreen]) >> kShift;
        lower = unsigned(site[roles.lowerGreen]) >> kShift;
    }

    unsigned int GreenAt(int siteIndex) const {
        constexpr TileRoles roles = kRoles[kTile];
        return siteIndex == roles.upperGreen ? upper : siteIndex == roles.lowerGreen ? lower : mean;
    }
};

// The index that a half tile reads for its missing row or column n (== size): the same
// colour two back, or for a size of 1 the only line there is.
inline std::size_t Completed(std::size_t n, std::size_t size) {
    return n < size ? n : (size >= 2 ? n - 2 : 0);
}

// Whole tiles of every row pair from column 2 x firstTile on.
template <int kTile, int kShift, typename Sample, typename Pixel>
void RunWholeTiles(const Sample* source, std::size_t rows, std::size_t cols, Pixel* destination,
                   std::size_t firstTile) {
    const std::size_t pairs = rows / 2;
    const std::size_t tiles = cols / 2;
    for (std::size_t pair = 0; pair < pairs; ++pair) {
        const Sample* top = source + 2 * pair * cols;
        const Sample* bottom = top + cols;
        Pixel* outTop = destination + 2 * pair * cols;
        Pixel* outBottom = outTop + cols;
        for (std::size_t tileIndex = firstTile; tileIndex < tiles; ++tileIndex) {
            const std::size_t x = 2 * tileIndex;
            const Sample site[4] = {top[x], top[x + 1], bottom[x], bottom[x + 1]};
            const TileColours<kTile, kShift> colours(site);
            Store(outTop[x], colours.b, colours.GreenAt(0), colours.r);
            Store(outTop[x + 1], colours.b, colours.GreenAt(1), colours.r);
            Store(outBottom[x], colours.b, colours.GreenAt(2), colours.r);
            Store(outBottom[x + 1], colours.b, colours.GreenAt(3), colours.r);
        }
    }
}

// One tile at (y, x) of which some sites lie beyond the image: missing sites are read from
// their completion, only pixels inside the image are written.
template <int kTile, int kShift, typename Sample, typename Pixel>
void RunPartialTile(const Sample* source, std::size_t rows, std::size_t cols, Pixel* destination,
                    std::size_t y, std::size_t x) {
    const std::size_t y0 = y, y1 = Completed(y + 1, rows);
    const std::size_t x0 = x, x1 = Completed(x + 1, cols);
    const Sample site[4] = {source[y0 * cols + x0], source[y0 * cols + x1], source[y1 * cols + x0],
                            source[y1 * cols + x1]};
    const TileColours<kTile, kShift> colours(site);
    for (int siteIndex = 0; siteIndex < 4; ++siteIndex) {
        const std::size_t row = y + siteIndex / 2;
        const std::size_t col = x + siteIndex % 2;
        if (row < rows && col < cols) {
            Store(destination[row * cols + col], colours.b, colours.GreenAt(siteIndex), colours.r);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) inline void Store16(const __m128i (&shuffle)[3][3],
                                                     std::uint8_t* out, __m128i blue, __m128i green,
                                                     __m128i red) {
    for (int k = 0; k < 3; ++k) {
        const __m128i packed = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(blue, shuffle[k][0]),
                                                         _mm_shuffle_epi8(green, shuffle[k][1])),
                                            _mm_shuffle_epi8(red, shuffle[k][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), packed);
    }
}

// The low bytes of the 16-bit lanes of a and b into even, their high bytes into odd.
__attribute__((target("ssse3"))) inline void EvenOdd(__m128i a, __m128i b, __m128i* even,
                                                     __m128i* odd) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    *even = _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes));
    *odd = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
}

// (g1 + g2) >> 1 per byte without widening: the common bits plus half the differing ones.
__attribute__((target("ssse3"))) inline __m128i FloorMean(__m128i g1, __m128i g2) {
    return _mm_add_epi8(
        _mm_and_si128(g1, g2),
        _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(g1, g2), 1), _mm_set1_epi8(0x7F)));
}

// The four sites of 16 tiles (top-left, top-right, bottom-left, bottom-right) from 32 columns
// of a row pair, as 8-bit values, and the tiles' mean green, (g1 + g2) >> 1 in 8 bits.
__attribute__((target("ssse3"))) inline void LoadSites(const std::uint8_t* top,
                                                       const std::uint8_t* bottom,
                                                       const TileRoles& roles, __m128i site[4],
                                                       __m128i* mean) {
    const __m128i* t = reinterpret_cast<const __m128i*>(top);
    const __m128i* b = reinterpret_cast<const __m128i*>(bottom);
    EvenOdd(_mm_loadu_si128(t), _mm_loadu_si128(t + 1), &site[0], &site[1]);
    EvenOdd(_mm_loadu_si128(b), _mm_loadu_si128(b + 1), &site[2], &site[3]);
    *mean = FloorMean(site[roles.upperGreen], site[roles.lowerGreen]);
}

// 16-bit samples into 8-bit pixels: the sites' high bytes; the mean (g1 + g2) >> 9 is the
// floor mean of the high bytes plus the carry out of the low bytes.
__attribute__((target("ssse3"))) inline void LoadSites(const std::uint16_t* top,
                                                       const std::uint16_t* bottom,
                                                       const TileRoles& roles, __m128i site[4],
                                                       __m128i* mean) {
    __m128i high[4], low[4];
    for (int row = 0; row < 2; ++row) {
        const __m128i* v = reinterpret_cast<const __m128i*>(row == 0 ? top : bottom);
        __m128i lowA, highA, lowB, highB;
        EvenOdd(_mm_loadu_si128(v), _mm_loadu_si128(v + 1), &lowA, &highA);
        EvenOdd(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3), &lowB, &highB);
        EvenOdd(highA, highB, &high[2 * row], &high[2 * row + 1]);
        EvenOdd(lowA, lowB, &low[2 * row], &low[2 * row + 1]);
    }
    for (int p = 0; p < 4; ++p) {
        site[p] = high[p];
    }
    const __m128i h1 = high[roles.upperGreen], h2 = high[roles.lowerGreen];
    const __m128i l1 = low[roles.upperGreen], l2 = low[roles.lowerGreen];
    // l1 + l2 >= 256 exactly when l1 > 255 - l2, compared unsigned.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i carry = _mm_cmpgt_epi8(_mm_xor_si128(l1, flip),
                                         _mm_xor_si128(_mm_xor_si128(l2, _mm_set1_epi8(-1)), flip));
    const __m128i odd = _mm_and_si128(_mm_xor_si128(h1, h2), _mm_set1_epi8(1));
    *mean = _mm_add_epi8(FloorMean(h1, h2), _mm_and_si128(carry, odd));
}

// The common case, 8-bit pixels of three samples, 32 columns of a row pair at a time with byte
// shuffles. Only 3-sample pixels are written this way: a 4-sample pixel's fourth byte may be
// written by another thread meanwhile, so wide stores must never cover it.
template <int kTile, typename Sample>
__attribute__((target("ssse3"))) std::size_t RunWholeTilesSsse3(const Sample* source,
                                                                std::size_t rows, std::size_t cols,
                                                                BayerPixel3x8* destination) {
    constexpr TileRoles roles = kRoles[kTile];
    const std::size_t done = cols / 32 * 32;
    if (done == 0) {
        return 0;
    }
    // Planar blue, green, red of 16 pixels into 48 packed bytes: for output vector k and
    // channel c, byte i takes pixel (16 k + i) / 3 when (16 k + i) % 3 == c.
    alignas(16) static const std::int8_t kShuffle[3][3][16] = {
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
    for (std::size_t pair = 0; pair < rows / 2; ++pair) {
        const Sample* top = source + 2 * pair * cols;
        const Sample* bottom = top + cols;
        std::uint8_t* outTop = reinterpret_cast<std::uint8_t*>(destination + 2 * pair * cols);
        std::uint8_t* outBottom = outTop + 3 * cols;
        for (std::size_t x = 0; x < done; x += 32) {
            __m128i site[4], mean;
            LoadSites(top + x, bottom + x, roles, site, &mean);
            const __m128i r = site[roles.r], b = site[roles.b];
            const __m128i g1 = site[roles.upperGreen], g2 = site[roles.lowerGreen];
            auto green = [&](int siteIndex) {
                return siteIndex == roles.upperGreen   ? g1
                       : siteIndex == roles.lowerGreen ? g2
                                                       : mean;
            };
            const __m128i reds[2] = {_mm_unpacklo_epi8(r, r), _mm_unpackhi_epi8(r, r)};
            const __m128i blues[2] = {_mm_unpacklo_epi8(b, b), _mm_unpackhi_epi8(b, b)};
            const __m128i greensTop[2] = {_mm_unpacklo_epi8(green(0), green(1)),
                                          _mm_unpackhi_epi8(green(0), green(1))};
            const __m128i greensBottom[2] = {_mm_unpacklo_epi8(green(2), green(3)),
                                             _mm_unpackhi_epi8(green(2), green(3))};
            for (int half = 0; half < 2; ++half) {
                Store16(shuffle, outTop + 3 * (x + 16 * half), blues[half], greensTop[half],
                        reds[half]);
                Store16(shuffle, outBottom + 3 * (x + 16 * half), blues[half], greensBottom[half],
                        reds[half]);
            }
        }
    }
    return done;
}

// 16-bit mosaics into 3 x 16-bit pixels, 16 columns of a row pair at a time.
template <int kTile>
__attribute__((target("ssse3"))) std::size_t RunWholeTilesSsse3(const std::uint16_t* source,
                                                                std::size_t rows, std::size_t cols,
                                                                BayerPixel3x16* destination) {
    constexpr TileRoles roles = kRoles[kTile];
    const std::size_t done = cols / 16 * 16;
    if (done == 0) {
        return 0;
    }
    // Even columns' samples to the low half of a vector, odd columns' to the high half.
    const __m128i split = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    // Planar to packed: output vector k, sample slot j is sample 8 k + j of the packed row,
    // pixel (8 k + j) / 3, channel (8 k + j) % 3.
    __m128i shuffle[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            alignas(16) std::int8_t mask[16];
            for (int j = 0; j < 8; ++j) {
                const int g = 8 * k + j;
                const bool mine = g % 3 == c;
                mask[2 * j] = mine ? std::int8_t(2 * (g / 3)) : std::int8_t(-1);
                mask[2 * j + 1] = mine ? std::int8_t(2 * (g / 3) + 1) : std::int8_t(-1);
            }
            shuffle[k][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
        }
    }
    for (std::size_t pair = 0; pair < rows / 2; ++pair) {
        const std::uint16_t* rowsOfPair[2] = {source + 2 * pair * cols,
                                              source + (2 * pair + 1) * cols};
        std::uint16_t* out[2] = {
            reinterpret_cast<std::uint16_t*>(destination + 2 * pair * cols),
            reinterpret_cast<std::uint16_t*>(destination + (2 * pair + 1) * cols)};
        for (std::size_t x = 0; x < done; x += 16) {
            __m128i site[4];
            for (int row = 0; row < 2; ++row) {
                const __m128i* v = reinterpret_cast<const __m128i*>(rowsOfPair[row] + x);
                const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(v), split);
                const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(v + 1), split);
                site[2 * row] = _mm_unpacklo_epi64(a, b);
                site[2 * row + 1] = _mm_unpackhi_epi64(a, b);
            }
            const __m128i r = site[roles.r], b = site[roles.b];
            const __m128i g1 = site[roles.upperGreen], g2 = site[roles.lowerGreen];
            const __m128i mean =
                _mm_add_epi16(_mm_and_si128(g1, g2), _mm_srli_epi16(_mm_xor_si128(g1, g2), 1));
            __m128i green[4];
            for (int p = 0; p < 4; ++p) {
                green[p] = p == roles.upperGreen ? g1 : p == roles.lowerGreen ? g2 : mean;
            }
            const __m128i reds[2] = {_mm_unpacklo_epi16(r, r), _mm_unpackhi_epi16(r, r)};
            const __m128i blues[2] = {_mm_unpacklo_epi16(b, b), _mm_unpackhi_epi16(b, b)};
            for (int row = 0; row < 2; ++row) {
                const __m128i greens[2] = {_mm_unpacklo_epi16(green[2 * row], green[2 * row + 1]),
                                           _mm_unpackhi_epi16(green[2 * row], green[2 * row + 1])};
                for (int half = 0; half < 2; ++half) {
                    std::uint16_t* o = out[row] + 3 * (x + 8 * half);
                    for (int k = 0; k < 3; ++k) {
                        const __m128i packed = _mm_or_si128(
                            _mm_or_si128(_mm_shuffle_epi8(blues[half], shuffle[k][0]),
                                         _mm_shuffle_epi8(greens[half], shuffle[k][1])),
                            _mm_shuffle_epi8(reds[half], shuffle[k][2]));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8 * k), packed);
                    }
                }
            }
        }
    }
    return done;
}

bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

// The columns of every row pair that a vector routine has done; the scalar loop does the rest.
template <int kTile, int kShift, typename Sample, typename Pixel>
std::size_t RunVectorTiles(const Sample* source, std::size_t rows, std::size_t cols,
                           Pixel* destination) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (std::is_same_v<Pixel, BayerPixel3x8> || (std::is_same_v<Sample, std::uint16_t> &&
                                                           std::is_same_v<Pixel, BayerPixel3x16>)) {
        if (HaveSsse3()) {
            return RunWholeTilesSsse3<kTile>(source, rows, cols, destination);
        }
    }
#endif
    (void)source, (void)rows, (void)cols, (void)destination;
    return 0;
}

template <int kTile, int kShift, typename Sample, typename Pixel>
void Run(const Sample* source, std::size_t rows, std::size_t cols, Pixel* destination) {
    const std::size_t vectorCols = RunVectorTiles<kTile, kShift>(source, rows, cols, destination);
    RunWholeTiles<kTile, kShift>(source, rows, cols, destination, vectorCols / 2);
    if (cols % 2 != 0) {
        for (std::size_t y = 0; y + 1 < rows; y += 2) {
            RunPartialTile<kTile, kShift>(source, rows, cols, destination, y, cols - 1);
        }
    }
    if (rows % 2 != 0) {
        for (std::size_t x = 0; x < cols; x += 2) {
            RunPartialTile<kTile, kShift>(source, rows, cols, destination, rows - 1, x);
        }
    }
}

template <typename Sample, typename Pixel>
BayerResult Kernel(const Sample* source, unsigned int rows, unsigned int cols, Pixel* destination,
                   BayerTileIndex tile) {
    constexpr int kShift = kBayerHighByteShift<Sample, Pixel>;
    if (tile > BayerTileBggr) {
        return BayerResultInvalidTile;
    }
    // Counts are taken as signed: a count that is negative that way is an empty image.
    if (static_cast<int>(rows) < 1 || static_cast<int>(cols) < 1) {
        return BayerResultSuccess;
    }
    switch (tile) {
        case BayerTileRggb:
            Run<0, kShift>(source, rows, cols, destination);
            break;
        case BayerTileGrbg:
            Run<1, kShift>(source, rows, cols, destination);
            break;
        case BayerTileGbrg:
            Run<2, kShift>(source, rows, cols, destination);
            break;
        default:
            Run<3, kShift>(source, rows, cols, destination);
            break;
    }
    return BayerResultSuccess;
}

}  // namespace

VT2_BAYER_KERNELS_AND_DISPATCHER(BayerToColorAlgorithm0Kernel, BayerToColorAlgorithm0)
