#include "demosaic/BayerAlgorithm4.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "demosaic/BayerAlgorithm4Vector.h"
#include "demosaic/BayerImageView.h"
#include "demosaic/BayerKernelTable.h"
#include "demosaic/BayerToColor.h"

namespace {

// How an integer result becomes an output sample, and how a stored green is read back.
template <typename Sample, typename Pixel>
struct Mapping {
    static constexpr bool kNarrowing = sizeof(Sample) == 2 && sizeof(BayerPixelSample<Pixel>) == 1;
    static constexpr std::int32_t kMax = kBayerPixelMax<Pixel>;

    static BayerPixelSample<Pixel> Store(std::int32_t x) {
        if (kNarrowing) {
            x = (x + 128) >> 8;
        }
        return static_cast<BayerPixelSample<Pixel>>(x < 0 ? 0 : (x > kMax ? kMax : x));
    }
    static std::int32_t Load(BayerPixelSample<Pixel> stored) {
        return kNarrowing ? std::int32_t(stored) * 256 : std::int32_t(stored);
    }
};

// Reflection about the edge sample without repeating it: -1 -> 1, -2 -> 2, n -> n - 2,
// n + 1 -> n - 3. Needs n >= 3.
inline std::int32_t Reflect(std::int32_t i, std::int32_t n) {
    return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i);
}

template <typename Sample, typename Pixel>
class Passes {
  public:
    Passes(const BayerImageView<Sample>& source, const BayerImageView<Pixel>& destination,
           BayerTileIndex tile)
        : m_source(source),
          m_destination(destination),
          m_rows(std::int32_t(source.Rows())),
          m_cols(std::int32_t(source.Cols())),
          m_redPlace(std::int32_t(tile)),
          m_bluePlace(3 - std::int32_t(tile)),
          m_vector(BayerAlgorithm4HasVectorPass()) {}

    // Red and blue of a row need the green of the rows beside it, nothing else of pass 1, and
    // pass 1 never reads what pass 2 writes; so each row's pass 2 follows the green of the row
    // below at once, while those rows are still in the cache.
    void Run() {
        GreenRow(0);
        for (std::int32_t r = 0; r < m_rows; ++r) {
            if (r + 1 < m_rows) {
                GreenRow(r + 1);
            }
            ChromaRow(r);
        }
    }

  private:
    using Map = Mapping<Sample, Pixel>;

    std::int32_t Place(std::int32_t r, std::int32_t c) const { return (r % 2) * 2 + c % 2; }
    bool IsGreen(std::int32_t r, std::int32_t c) const {
        const std::int32_t place = Place(r, c);
        return place != m_redPlace && place != m_bluePlace;
    }
    // Source and green plane; kReflect for neighbours that may lie beyond an edge, which the
    // interior (two pixels inside for pass 1, one for pass 2) never reaches.
    template <bool kReflect>
    std::int32_t S(std::int32_t r, std::int32_t c) const {
        if constexpr (kReflect) {
            r = Reflect(r, m_rows);
            c = Reflect(c, m_cols);
        }
        return m_source.Row(std::uint32_t(r))[c];
    }
    template <bool kReflect>
    std::int32_t G(std::int32_t r, std::int32_t c) const {
        if constexpr (kReflect) {
            r = Reflect(r, m_rows);
            c = Reflect(c, m_cols);
        }
        return Map::Load(m_destination.Row(std::uint32_t(r))[c].sample[1]);
    }
    Pixel& Out(std::int32_t r, std::int32_t c) const { return m_destination.Row(r)[c]; }

    template <bool kReflect>
    void Green(std::int32_t r, std::int32_t c) const {
        Out(r, c).sample[1] =
            Map::Store(IsGreen(r, c) ? S<false>(r, c) : SensedGreen<kReflect>(r, c));
    }

    void GreenRow(std::int32_t r) const {
        if (r < 2 || r + 2 >= m_rows) {
            for (std::int32_t c = 0; c < m_cols; ++c) {
                Green<true>(r, c);
            }
            return;
        }
        const std::int32_t innerEnd = m_cols - 2;
        std::int32_t c = 0;
        for (; c < 2 && c < m_cols; ++c) {
            Green<true>(r, c);
        }
        while (c < innerEnd) {
            if (m_vector && !IsGreen(r, c)) {
                const std::int32_t next = BayerAlgorithm4VectorGreens(
                    m_source.Row(std::uint32_t(r)), m_cols, m_destination.Row(std::uint32_t(r)), c);
                if (next != c) {
                    c = next;
                    continue;
                }
            }
            if (!IsGreen(r, c) && c + std::int32_t(2 * kLanes) + 2 <= m_cols) {
                SensedGreens(r, c);
                c += 2 * kLanes;
            } else {
                Green<false>(r, c);
                ++c;
            }
        }
        for (; c < m_cols; ++c) {
            Green<true>(r, c);
        }
    }

    void ChromaRow(std::int32_t r) const {
        if (r == 0 || r + 1 == m_rows) {
            for (std::int32_t c = 0; c < m_cols; ++c) {
                Chroma<true>(r, c);
            }
            return;
        }
        Chroma<true>(r, 0);
        ChromaInterior(r);
        Chroma<true>(r, m_cols - 1);
    }

    // Columns 1 to cols - 2 of a row of 1 to rows - 2: the integer arithmetic of Chroma on row
    // pointers, no neighbour beyond an edge.
    void ChromaInterior(std::int32_t r) const {
        const Sample* up = m_source.Row(std::uint32_t(r - 1));
        const Sample* at = m_source.Row(std::uint32_t(r));
        const Sample* down = m_source.Row(std::uint32_t(r + 1));
        const Pixel* greenUp = m_destination.Row(std::uint32_t(r - 1));
        Pixel* out = m_destination.Row(std::uint32_t(r));
        const Pixel* greenDown = m_destination.Row(std::uint32_t(r + 1));
        auto g = [](const Pixel& pixel) { return Map::Load(pixel.sample[1]); };
        // The row's red or blue sites lie in columns of parity chromaColumn.
        const std::int32_t chromaColumn = IsGreen(r, 0) ? 1 : 0;
        const bool redRow = (r % 2) == m_redPlace / 2;
        const int ownSample = redRow ? 2 : 0;  // where the row's chroma colour goes
        auto chromaSite = [&](std::int32_t c) {
            Pixel& pixel = out[c];
            const std::int32_t green = g(pixel);
            const std::int32_t diagonal =
                (up[c - 1] - g(greenUp[c - 1])) + (up[c + 1] - g(greenUp[c + 1])) +
                (down[c - 1] - g(greenDown[c - 1])) + (down[c + 1] - g(greenDown[c + 1]));
            pixel.sample[ownSample] = Map::Store(at[c]);
            pixel.sample[2 - ownSample] = Map::Store((diagonal + 4 * green) / 4);
        };
        auto greenSite = [&](std::int32_t c) {
            Pixel& pixel = out[c];
            const std::int32_t green = g(pixel);
            const std::int32_t h =
                (at[c - 1] + at[c + 1] - g(out[c + 1]) - g(out[c - 1]) + 2 * green) / 2;
            const std::int32_t v =
                (down[c] + up[c] - g(greenDown[c]) - g(greenUp[c]) + 2 * green) / 2;
            pixel.sample[ownSample] = Map::Store(h);
            pixel.sample[2 - ownSample] = Map::Store(v);
        };
        std::int32_t c = 1;
        if (m_vector) {
            if (chromaColumn != 1) {
                greenSite(c++);
            }
            c = BayerAlgorithm4VectorChroma(up, at, down, greenUp, out, greenDown, m_cols, c,
                                            ownSample);
        }
        // From column c on the sites alternate, starting with a red or blue one or not.
        const bool chromaFirst = (c & 1) == chromaColumn;
        for (; c + 2 < m_cols; c += 2) {
            if (chromaFirst) {
                chromaSite(c);
                greenSite(c + 1);
            } else {
                greenSite(c);
                chromaSite(c + 1);
            }
        }
        for (; c + 1 < m_cols; ++c) {
            if ((c & 1) == chromaColumn) {
                chromaSite(c);
            } else {
                greenSite(c);
            }
        }
    }

    // Green at a red or blue site. Every operation is one single-precision operation in the
    // order written; the absolute values are exact.
    template <bool kReflect>
    std::int32_t SensedGreen(std::int32_t r, std::int32_t c) const {
        const float cc = float(S<kReflect>(r, c));
        const float n = float(S<kReflect>(r - 1, c)), s = float(S<kReflect>(r + 1, c));
        const float w = float(S<kReflect>(r, c - 1)), e = float(S<kReflect>(r, c + 1));
        const float nn = float(S<kReflect>(r - 2, c)), ss = float(S<kReflect>(r + 2, c));
        const float ww = float(S<kReflect>(r, c - 2)), ee = float(S<kReflect>(r, c + 2));
        const float dV = std::fabs(n - s);
        const float dH = std::fabs(w - e);
        const float wN = 1.0f / ((std::fabs(cc - nn) + dV) + 1.0f);
        const float wS = 1.0f / ((std::fabs(cc - ss) + dV) + 1.0f);
        const float wW = 1.0f / ((std::fabs(cc - ww) + dH) + 1.0f);
        const float wE = 1.0f / ((std::fabs(cc - ee) + dH) + 1.0f);
        const float eN = (cc - nn) * 0.5f + n;
        const float eS = (cc - ss) * 0.5f + s;
        const float eW = (cc - ww) * 0.5f + w;
        const float eE = (cc - ee) * 0.5f + e;
        const float sum = ((eS * wS + eN * wN) + eW * wW) + eE * wE;
        const float weight = ((wS + wN) + wW) + wE;
        return static_cast<std::int32_t>(std::roundf(sum / weight));
    }

    // The same at kLanes red or blue sites c, c + 2, ... of an interior row, lane by lane the
    // same single-precision operations in the same order (vector division and multiplication
    // are rounded exactly as the scalar ones), with the green sites between them.
    void SensedGreens(std::int32_t r, std::int32_t c) const {
        const Sample* p = m_source.Row(std::uint32_t(r)) + c;
        const std::ptrdiff_t row = std::ptrdiff_t(m_cols);
        Floats cc, e, ww, w, ee, unused;
        LoadPairs(p, &cc, &e);
        LoadPairs(p - 2, &ww, &w);
        LoadPairs(p + 2, &ee, &unused);
        const Floats n = LoadEven(p - row), s = LoadEven(p + row);
        const Floats nn = LoadEven(p - 2 * row), ss = LoadEven(p + 2 * row);
        const Floats one = Floats{} + 1.0f, half = Floats{} + 0.5f;
        const Floats dV = Abs(n - s);
        const Floats dH = Abs(w - e);
        const Floats wN = one / ((Abs(cc - nn) + dV) + one);
        const Floats wS = one / ((Abs(cc - ss) + dV) + one);
        const Floats wW = one / ((Abs(cc - ww) + dH) + one);
        const Floats wE = one / ((Abs(cc - ee) + dH) + one);
        const Floats eN = (cc - nn) * half + n;
        const Floats eS = (cc - ss) * half + s;
        const Floats eW = (cc - ww) * half + w;
        const Floats eE = (cc - ee) * half + e;
        const Floats sum = ((eS * wS + eN * wN) + eW * wW) + eE * wE;
        const Floats weight = ((wS + wN) + wW) + wE;
        const Ints green = RoundHalfAwayFromZero(sum / weight);
        Pixel* out = m_destination.Row(std::uint32_t(r)) + c;
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            out[2 * lane].sample[1] = Map::Store(green[lane]);
            out[2 * lane + 1].sample[1] = Map::Store(p[2 * lane + 1]);
        }
    }

    static constexpr std::size_t kLanes = 4;
    typedef float Floats __attribute__((vector_size(16)));
    typedef std::int32_t Ints __attribute__((vector_size(16)));
    using Pair = std::conditional_t<sizeof(Sample) == 1, std::uint16_t, std::uint32_t>;
    typedef Pair Pairs __attribute__((vector_size(kLanes * sizeof(Pair))));

    // Samples p[0], p[2], ... into even and p[1], p[3], ... into odd, as floats (exact).
    static void LoadPairs(const Sample* p, Floats* even, Floats* odd) {
        Pairs pairs;
        std::memcpy(&pairs, p, sizeof(pairs));
        constexpr int kBits = 8 * sizeof(Sample);
        *even = __builtin_convertvector(
            __builtin_convertvector(pairs & Pair((1u << kBits) - 1), Ints), Floats);
        *odd = __builtin_convertvector(__builtin_convertvector(pairs >> kBits, Ints), Floats);
    }
    static Floats LoadEven(const Sample* p) {
        Floats even, odd;
        LoadPairs(p, &even, &odd);
        return even;
    }
    static Floats Abs(Floats v) {
        return reinterpret_cast<Floats>(reinterpret_cast<Ints>(v) & 0x7FFFFFFF);
    }
    // roundf lane by lane: truncation, then one step away from zero when the dropped fraction
    // (exact) is a half or more. Exact for every value below 2^31 in magnitude.
    static Ints RoundHalfAwayFromZero(Floats v) {
        const Ints truncated = __builtin_convertvector(v, Ints);
        const Floats fraction = v - __builtin_convertvector(truncated, Floats);
        const Floats half = Floats{} + 0.5f;
        return truncated + (fraction >= half ? 1 : 0) - (fraction <= -half ? 1 : 0);
    }

    template <bool kReflect>
    void Chroma(std::int32_t r, std::int32_t c) const {
        Pixel& pixel = Out(r, c);
        const std::int32_t place = Place(r, c);
        const std::int32_t g = G<false>(r, c);
        if (place == m_redPlace || place == m_bluePlace) {
            const std::int32_t diagonal = (S<kReflect>(r - 1, c - 1) - G<kReflect>(r - 1, c - 1)) +
                                          (S<kReflect>(r - 1, c + 1) - G<kReflect>(r - 1, c + 1)) +
                                          (S<kReflect>(r + 1, c - 1) - G<kReflect>(r + 1, c - 1)) +
                                          (S<kReflect>(r + 1, c + 1) - G<kReflect>(r + 1, c + 1));
            const std::int32_t other = (diagonal + 4 * g) / 4;
            const bool red = place == m_redPlace;
            pixel.sample[red ? 2 : 0] = Map::Store(S<false>(r, c));
            pixel.sample[red ? 0 : 2] = Map::Store(other);
            return;
        }
        const std::int32_t h = (S<kReflect>(r, c - 1) + S<kReflect>(r, c + 1) -
                                G<kReflect>(r, c + 1) - G<kReflect>(r, c - 1) + 2 * g) /
                               2;
        const std::int32_t v = (S<kReflect>(r + 1, c) + S<kReflect>(r - 1, c) -
                                G<kReflect>(r + 1, c) - G<kReflect>(r - 1, c) + 2 * g) /
                               2;
        // The row holds red sites when the place beside this green is the red one.
        const bool redRow = (place ^ 1) == m_redPlace;
        pixel.sample[2] = Map::Store(redRow ? h : v);
        pixel.sample[0] = Map::Store(redRow ? v : h);
    }

    const BayerImageView<Sample>& m_source;
    const BayerImageView<Pixel>& m_destination;
    std::int32_t m_rows;
    std::int32_t m_cols;
    std::int32_t m_redPlace;
    std::int32_t m_bluePlace;
    bool m_vector;
};

template <typename Sample, typename Pixel>
BayerResult Kernel(const Sample* source, unsigned int rows, unsigned int cols, Pixel* destination,
                   BayerTileIndex tile) {
    const auto signedRows = static_cast<std::int32_t>(rows);
    const auto signedCols = static_cast<std::int32_t>(cols);
    if (signedCols < 3 || signedRows < 3 || source == nullptr || destination == nullptr) {
        return BayerResultUnsupported;
    }
    const BayerImageView<Sample> sourceView(rows, cols, const_cast<Sample*>(source));
    const BayerImageView<Pixel> destinationView(rows, cols, destination);
    if (tile > BayerTileBggr) {
        return BayerResultUnknownTile;  // the views release themselves
    }
    Passes<Sample, Pixel>(sourceView, destinationView, tile).Run();
    return BayerResultSuccess;
}

}  // namespace

VT2_BAYER_KERNELS_AND_DISPATCHER(BayerToColorAlgorithm4Kernel, BayerToColorAlgorithm4)
