#include "demosaic/BayerAlgorithm4.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "demosaic/BayerImageView.h"
#include "demosaic/BayerKernelTable.h"
#include "demosaic/BayerToColor.h"

namespace {

template <typename Pixel>
using PixelSample = std::remove_reference_t<decltype(Pixel{}.sample[0])>;

// How an integer result becomes an output sample, and how a stored green is read back.
template <typename Sample, typename Pixel>
struct Mapping {
    static constexpr bool kNarrowing = sizeof(Sample) == 2 && sizeof(PixelSample<Pixel>) == 1;
    static constexpr std::int32_t kMax = sizeof(PixelSample<Pixel>) == 1 ? 255 : 65535;

    static PixelSample<Pixel> Store(std::int32_t x) {
        if (kNarrowing) {
            x = (x + 128) >> 8;
        }
        return static_cast<PixelSample<Pixel>>(x < 0 ? 0 : (x > kMax ? kMax : x));
    }
    static std::int32_t Load(PixelSample<Pixel> stored) {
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
          m_bluePlace(3 - std::int32_t(tile)) {}

    void Run() {
        for (std::int32_t r = 0; r < m_rows; ++r) {
            for (std::int32_t c = 0; c < m_cols; ++c) {
                Pixel& pixel = Out(r, c);
                pixel.sample[1] = Map::Store(IsGreen(r, c) ? S(r, c) : SensedGreen(r, c));
            }
        }
        for (std::int32_t r = 0; r < m_rows; ++r) {
            for (std::int32_t c = 0; c < m_cols; ++c) {
                Chroma(r, c);
            }
        }
    }

  private:
    using Map = Mapping<Sample, Pixel>;

    std::int32_t Place(std::int32_t r, std::int32_t c) const { return (r % 2) * 2 + c % 2; }
    bool IsGreen(std::int32_t r, std::int32_t c) const {
        const std::int32_t place = Place(r, c);
        return place != m_redPlace && place != m_bluePlace;
    }
    // Source and green plane at reflected indices.
    std::int32_t S(std::int32_t r, std::int32_t c) const {
        return m_source.Row(std::uint32_t(Reflect(r, m_rows)))[Reflect(c, m_cols)];
    }
    std::int32_t G(std::int32_t r, std::int32_t c) const {
        return Map::Load(
            m_destination.Row(std::uint32_t(Reflect(r, m_rows)))[Reflect(c, m_cols)].sample[1]);
    }
    Pixel& Out(std::int32_t r, std::int32_t c) const { return m_destination.Row(r)[c]; }

    // Green at a red or blue site. Every operation is one single-precision operation in the
    // order written; the absolute values are exact.
    std::int32_t SensedGreen(std::int32_t r, std::int32_t c) const {
        const float cc = float(S(r, c));
        const float n = float(S(r - 1, c)), s = float(S(r + 1, c));
        const float w = float(S(r, c - 1)), e = float(S(r, c + 1));
        const float nn = float(S(r - 2, c)), ss = float(S(r + 2, c));
        const float ww = float(S(r, c - 2)), ee = float(S(r, c + 2));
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

    void Chroma(std::int32_t r, std::int32_t c) const {
        Pixel& pixel = Out(r, c);
        const std::int32_t place = Place(r, c);
        const std::int32_t g = G(r, c);
        if (place == m_redPlace || place == m_bluePlace) {
            const std::int32_t diagonal =
                (S(r - 1, c - 1) - G(r - 1, c - 1)) + (S(r - 1, c + 1) - G(r - 1, c + 1)) +
                (S(r + 1, c - 1) - G(r + 1, c - 1)) + (S(r + 1, c + 1) - G(r + 1, c + 1));
            const std::int32_t other = (diagonal + 4 * g) / 4;
            const bool red = place == m_redPlace;
            pixel.sample[red ? 2 : 0] = Map::Store(S(r, c));
            pixel.sample[red ? 0 : 2] = Map::Store(other);
            return;
        }
        const std::int32_t h = (S(r, c - 1) + S(r, c + 1) - G(r, c + 1) - G(r, c - 1) + 2 * g) / 2;
        const std::int32_t v = (S(r + 1, c) + S(r - 1, c) - G(r + 1, c) - G(r - 1, c) + 2 * g) / 2;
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

BayerResult BayerToColorAlgorithm4Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm4Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm4Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm4Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm4Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x16* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm4Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x16* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm4(BayerSourceKind sourceKind, const void* source,
                                   unsigned int rows, unsigned int cols, BayerOutputKind outputKind,
                                   void* destination, BayerTileIndex tile) {
    static constexpr BayerKernelTable kKernels = {
        BayerToColorAlgorithm4Kernel, BayerToColorAlgorithm4Kernel, BayerToColorAlgorithm4Kernel,
        BayerToColorAlgorithm4Kernel, BayerToColorAlgorithm4Kernel, BayerToColorAlgorithm4Kernel,
    };
    return BayerDispatchToKernel(kKernels, sourceKind, source, rows, cols, outputKind, destination,
                                 tile);
}
