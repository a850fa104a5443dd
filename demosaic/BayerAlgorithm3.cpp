#include "demosaic/BayerAlgorithm3.h"

#include <cstddef>
#include <type_traits>

#include "demosaic/BayerImageView.h"
#include "demosaic/BayerKernelTable.h"
#include "demosaic/BayerToColor.h"

namespace {

template <typename Pixel>
using PixelSample = std::remove_reference_t<decltype(Pixel{}.sample[0])>;

// Directions of the direction map.
constexpr std::uint8_t kVertical = 0;
constexpr std::uint8_t kHorizontal = 1;
constexpr std::uint8_t kBoth = 2;

inline std::int32_t Abs(std::int32_t v) {
    return v < 0 ? -v : v;
}

// Reflection about the edge sample without repeating it: -1 -> 1, -2 -> 2, n -> n - 2.
inline std::int32_t Reflect(std::int32_t i, std::int32_t n) {
    return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i);
}

// One call's planes and geometry. Values are sample x 16; 8-bit sources fit every stored value
// in 16 bits, 16-bit sources need 32. Sums are formed in 32 bits: with 16-bit samples the
// largest, a direction cost, stays below 14 x 3 x 2^20.
template <typename Sample>
class Planes {
  public:
    using Value = std::conditional_t<sizeof(Sample) == 1, std::int16_t, std::int32_t>;

    Planes(const Sample* source, std::int32_t rows, std::int32_t cols, BayerTileIndex tile)
        : m_rows(rows),
          m_cols(cols),
          m_source(rows, cols, const_cast<Sample*>(source)),
          m_direction(rows, cols),
          m_green(rows, cols),
          m_verticalOrOdd(rows, cols),
          m_even(rows, cols),
          m_diffH(rows, cols),
          m_diffV(rows, cols),
          m_gradH(rows, cols),
          m_gradV(rows, cols),
          m_greenParity((tile == BayerTileGrbg || tile == BayerTileGbrg) ? 0 : 1),
          m_redIsEven(tile == BayerTileRggb || tile == BayerTileGbrg) {}

    void Run();

    // The final colours of row y in sample x 16.
    const Value* GreenRow(std::int32_t y) const { return m_green.Row(y); }
    const Value* RedRow(std::int32_t y) const {
        return m_redIsEven ? m_even.Row(y) : m_verticalOrOdd.Row(y);
    }
    const Value* BlueRow(std::int32_t y) const {
        return m_redIsEven ? m_verticalOrOdd.Row(y) : m_even.Row(y);
    }

  private:
    template <typename Element>
    static Element& At(const BayerImageView<Element>& plane, std::int32_t y, std::int32_t x) {
        return plane.Data()[std::size_t(y) * plane.Stride() + x];
    }
    std::int32_t S(std::int32_t y, std::int32_t x) const {
        return std::int32_t(At(m_source, y, x)) * 16;
    }
    bool IsGreen(std::int32_t y, std::int32_t x) const { return ((y + x) & 1) == m_greenParity; }
    // The column parity of the green sites of row y.
    std::int32_t GreenColumnParity(std::int32_t y) const { return (m_greenParity ^ y) & 1; }
    // The chroma plane whose sites lie in column x's parity, and the other one.
    const BayerImageView<Value>& Chroma(std::int32_t x) const {
        return (x & 1) == 0 ? m_even : m_verticalOrOdd;
    }
    const BayerImageView<Value>& OtherChroma(std::int32_t x) const {
        return (x & 1) == 0 ? m_verticalOrOdd : m_even;
    }
    // (C - G) at (y, x) for a chroma plane.
    std::int32_t Diff(const BayerImageView<Value>& plane, std::int32_t y, std::int32_t x) const {
        return std::int32_t(At(plane, y, x)) - At(m_green, y, x);
    }

    void Estimate();
    void Gradients();
    void Decide();
    void FillOwnChroma();
    void ChromaAtInnerGreens();
    void ChromaAtBorder(std::int32_t y, std::int32_t x, std::int32_t ny, std::int32_t nx);
    void ChromaAtBorders();
    void ChromaAtInnerSites();

    std::int32_t m_rows;
    std::int32_t m_cols;
    BayerImageView<Sample> m_source;
    BayerImageView<std::uint8_t> m_direction;
    BayerImageView<Value> m_green;          // GH, then the final green
    BayerImageView<Value> m_verticalOrOdd;  // GV, then the chroma of the odd columns
    BayerImageView<Value> m_even;           // the chroma of the even columns
    BayerImageView<Value> m_diffH;
    BayerImageView<Value> m_diffV;
    BayerImageView<Value> m_gradH;
    BayerImageView<Value> m_gradV;
    std::int32_t m_greenParity;
    bool m_redIsEven;
};

template <typename Sample>
void Planes<Sample>::Estimate() {
    const std::int32_t cols = m_cols;
    for (std::int32_t y = 0; y < m_rows; ++y) {
        const Sample* s = m_source.Row(y);
        const Sample* up1 = m_source.Row(Reflect(y - 1, m_rows));
        const Sample* up2 = m_source.Row(Reflect(y - 2, m_rows));
        const Sample* down1 = m_source.Row(Reflect(y + 1, m_rows));
        const Sample* down2 = m_source.Row(Reflect(y + 2, m_rows));
        Value* gh = m_green.Row(y);
        Value* gv = m_verticalOrOdd.Row(y);
        Value* dh = m_diffH.Row(y);
        Value* dv = m_diffV.Row(y);
        const std::int32_t firstGreen = GreenColumnParity(y);
        for (std::int32_t x = firstGreen; x < cols; x += 2) {
            gh[x] = gv[x] = static_cast<Value>(std::int32_t(s[x]) * 16);
            dh[x] = dv[x] = 0;
        }
        // The estimates are formed on the samples and scaled once: 16 x (2 (a + b + c) - d - e)
        // / 4 is (2 (a + b + c) - d - e) x 4, exactly.
        auto site = [&](std::int32_t x, std::int32_t horizontal) {
            const std::int32_t centre = std::int32_t(s[x]) * 16;
            const std::int32_t vertical =
                (2 * (std::int32_t(up1[x]) + s[x] + down1[x]) - up2[x] - down2[x]) * 4;
            gh[x] = static_cast<Value>(horizontal);
            gv[x] = static_cast<Value>(vertical);
            dh[x] = static_cast<Value>(centre - horizontal);
            dv[x] = static_cast<Value>(centre - vertical);
        };
        auto reflected = [&](std::int32_t x) {
            return (2 * (std::int32_t(s[Reflect(x - 1, cols)]) + s[x] + s[Reflect(x + 1, cols)]) -
                    s[Reflect(x - 2, cols)] - s[Reflect(x + 2, cols)]) *
                   4;
        };
        std::int32_t x = 1 - firstGreen;
        for (; x < 2; x += 2) {
            site(x, reflected(x));
        }
        for (; x < cols - 2; x += 2) {
            site(x, (2 * (std::int32_t(s[x - 1]) + s[x] + s[x + 1]) - s[x - 2] - s[x + 2]) * 4);
        }
        for (; x < cols; x += 2) {
            site(x, reflected(x));
        }
    }
}

template <typename Sample>
void Planes<Sample>::Gradients() {
    const std::int32_t cols = m_cols;
    for (std::int32_t y = 0; y < m_rows; ++y) {
        const Value* dh = m_diffH.Row(y);
        const Value* dv = m_diffV.Row(y);
        const Value* dv2 = m_diffV.Row(y + 2 < m_rows ? y + 2 : y - 2);
        Value* th = m_gradH.Row(y);
        Value* tv = m_gradV.Row(y);
        for (std::int32_t x = 0; x < cols - 2; ++x) {
            th[x] = static_cast<Value>(Abs(std::int32_t(dh[x]) - dh[x + 2]));
        }
        for (std::int32_t x = cols - 2; x < cols; ++x) {
            th[x] = static_cast<Value>(Abs(std::int32_t(dh[x]) - dh[x - 2]));
        }
        for (std::int32_t x = 0; x < cols; ++x) {
            tv[x] = static_cast<Value>(Abs(std::int32_t(dv[x]) - dv2[x]));
        }
    }
}

// Only red and blue sites need a direction: a green site's green is its sample whatever is
// chosen, and the chroma at green sites never looks at it.
template <typename Sample>
void Planes<Sample>::Decide() {
    const std::int32_t lastRow = m_rows - 2;
    const std::int32_t lastCol = m_cols - 2;
    for (std::int32_t y = 1; y <= lastRow; ++y) {
        // Two steps beyond the edge, the row or column two steps the other way.
        const std::int32_t ym = y == 1 ? y + 2 : y - 2;
        const std::int32_t yp = y == lastRow ? y - 2 : y + 2;
        const bool edgeRow = y == 1 || y == lastRow;
        const Value* th = m_gradH.Row(y);
        const Value* thUp = m_gradH.Row(y - 1);
        const Value* thDown = m_gradH.Row(y + 1);
        const Value* thM = m_gradH.Row(ym);
        const Value* thP = m_gradH.Row(yp);
        const Value* tv = m_gradV.Row(y);
        const Value* tvUp = m_gradV.Row(y - 1);
        const Value* tvM = m_gradV.Row(ym);
        Value* green = m_green.Row(y);
        const Value* vertical = m_verticalOrOdd.Row(y);
        std::uint8_t* direction = m_direction.Row(y);
        auto decide = [&](std::int32_t x, std::int32_t xm, std::int32_t xp, bool edgeCol) {
            if (edgeRow && edgeCol) {
                // No rule decides these four; the mean serves the missing chroma, and the
                // green stays the horizontal estimate.
                direction[x] = kBoth;
                return;
            }
            const std::int32_t costH = 3 * (std::int32_t(th[xm]) + th[x]) + thUp[x - 1] +
                                       thDown[x - 1] + thM[xm] + thM[x] + thP[xm] + thP[x];
            const std::int32_t costV = 3 * (std::int32_t(tvM[x]) + tv[x]) + tvUp[x - 1] +
                                       tvUp[x + 1] + tvM[xm] + tvM[xp] + tv[xm] + tv[xp];
            const std::uint8_t d = BayerAlgorithm3Direction(costH, costV, !edgeRow && !edgeCol);
            direction[x] = d;
            const std::int32_t gh = green[x];
            const std::int32_t gv = vertical[x];
            green[x] = static_cast<Value>(d == kHorizontal ? gh
                                          : d == kVertical ? gv
                                                           : (gh + gv) / 2);
        };
        std::int32_t x = 1 - GreenColumnParity(y);
        if (x == 0) {
            x = 2;
        } else {
            decide(1, 3, 3, true);
            x = 3;
        }
        for (; x < lastCol; x += 2) {
            decide(x, x - 2, x + 2, false);
        }
        if (x == lastCol) {
            decide(x, x - 2, x - 2, true);
        }
    }
    // Rows 0 and rows - 1 keep the horizontal estimate; columns 0 and cols - 1 take the
    // vertical one.
    for (std::int32_t y = 0; y < m_rows; ++y) {
        At(m_green, y, 0) = At(m_verticalOrOdd, y, 0);
        At(m_green, y, m_cols - 1) = At(m_verticalOrOdd, y, m_cols - 1);
    }
}

template <typename Sample>
void Planes<Sample>::FillOwnChroma() {
    for (std::int32_t y = 0; y < m_rows; ++y) {
        const Sample* s = m_source.Row(y);
        for (std::int32_t x = 1 - GreenColumnParity(y); x < m_cols; x += 2) {
            Chroma(x).Row(y)[x] = static_cast<Value>(std::int32_t(s[x]) * 16);
        }
    }
}

template <typename Sample>
void Planes<Sample>::ChromaAtInnerGreens() {
    for (std::int32_t y = 1; y <= m_rows - 2; ++y) {
        const std::int32_t firstGreen = GreenColumnParity(y);
        // The chroma of the other column parity lies left and right, this parity's above and
        // below; in one row every green has the same column parity.
        const BayerImageView<Value>& horizontal = OtherChroma(firstGreen);
        const BayerImageView<Value>& vertical = Chroma(firstGreen);
        Value* h = horizontal.Row(y);
        Value* v = vertical.Row(y);
        const Value* vUp = vertical.Row(y - 1);
        const Value* vDown = vertical.Row(y + 1);
        const Value* g = m_green.Row(y);
        const Value* gUp = m_green.Row(y - 1);
        const Value* gDown = m_green.Row(y + 1);
        for (std::int32_t x = firstGreen == 0 ? 2 : 1; x <= m_cols - 2; x += 2) {
            const std::int32_t centre = g[x];
            h[x] = static_cast<Value>(
                centre +
                ((std::int32_t(h[x - 1]) - g[x - 1]) + (std::int32_t(h[x + 1]) - g[x + 1])) / 2);
            v[x] = static_cast<Value>(
                centre +
                ((std::int32_t(vUp[x]) - gUp[x]) + (std::int32_t(vDown[x]) - gDown[x])) / 2);
        }
    }
}

// One border pixel; (ny, nx) is its neighbour one step into the image.
template <typename Sample>
void Planes<Sample>::ChromaAtBorder(std::int32_t y, std::int32_t x, std::int32_t ny,
                                    std::int32_t nx) {
    const std::int32_t g = At(m_green, y, x);
    if (IsGreen(y, x)) {
        // Both chroma sites of its own 2 x 2 block are adjacent to it.
        const std::int32_t by = y & ~1;
        const std::int32_t bx = x & ~1;
        for (std::int32_t cx = bx; cx <= bx + 1; ++cx) {
            const std::int32_t cy = IsGreen(by, cx) ? by + 1 : by;
            const auto& plane = Chroma(cx);
            At(plane, y, x) = static_cast<Value>(g + Diff(plane, cy, cx));
        }
        return;
    }
    const auto& other = OtherChroma(x);
    At(other, y, x) = static_cast<Value>(g + Diff(other, ny, nx));
}

template <typename Sample>
void Planes<Sample>::ChromaAtBorders() {
    for (std::int32_t x = 1; x <= m_cols - 2; ++x) {
        ChromaAtBorder(0, x, 1, x);
        ChromaAtBorder(m_rows - 1, x, m_rows - 2, x);
    }
    for (std::int32_t y = 0; y < m_rows; ++y) {
        ChromaAtBorder(y, 0, y, 1);
        ChromaAtBorder(y, m_cols - 1, y, m_cols - 2);
    }
}

template <typename Sample>
void Planes<Sample>::ChromaAtInnerSites() {
    for (std::int32_t y = 1; y <= m_rows - 2; ++y) {
        const std::int32_t firstSite = 1 - GreenColumnParity(y);
        const BayerImageView<Value>& ownPlane = Chroma(firstSite);
        const BayerImageView<Value>& otherPlane = OtherChroma(firstSite);
        const Value* own = ownPlane.Row(y);
        const Value* ownUp = ownPlane.Row(y - 1);
        const Value* ownDown = ownPlane.Row(y + 1);
        Value* other = otherPlane.Row(y);
        const Value* otherUp = otherPlane.Row(y - 1);
        const Value* otherDown = otherPlane.Row(y + 1);
        const std::uint8_t* direction = m_direction.Row(y);
        for (std::int32_t x = firstSite == 0 ? 2 : 1; x <= m_cols - 2; x += 2) {
            // (Q - P) at a neighbour: the site's own chroma is the reference, not green.
            const std::int32_t left = std::int32_t(other[x - 1]) - own[x - 1];
            const std::int32_t right = std::int32_t(other[x + 1]) - own[x + 1];
            const std::int32_t up = std::int32_t(otherUp[x]) - ownUp[x];
            const std::int32_t down = std::int32_t(otherDown[x]) - ownDown[x];
            const std::int32_t p = own[x];
            std::int32_t q;
            switch (direction[x]) {
                case kHorizontal:
                    q = p + (left + right) / 2;
                    break;
                case kVertical:
                    q = p + (up + down) / 2;
                    break;
                default:
                    q = p + (left + right + up + down) / 4;
                    break;
            }
            other[x] = static_cast<Value>(q);
        }
    }
}

template <typename Sample>
void Planes<Sample>::Run() {
    Estimate();
    Gradients();
    Decide();
    FillOwnChroma();
    ChromaAtInnerGreens();
    ChromaAtBorders();
    ChromaAtInnerSites();
}

template <typename Sample, typename Pixel>
void Output(const Planes<Sample>& planes, std::int32_t rows, std::int32_t cols,
            Pixel* destination) {
    using Out = PixelSample<Pixel>;
    // Four fraction bits, and 16-bit samples into 8-bit pixels drop eight more.
    constexpr int kShift = (sizeof(Sample) == 2 && sizeof(Out) == 1) ? 12 : 4;
    constexpr std::int32_t kMax = sizeof(Out) == 1 ? 255 : 65535;
    auto store = [](std::int32_t value) {
        value >>= kShift;
        return static_cast<Out>(value < 0 ? 0 : value > kMax ? kMax : value);
    };
    for (std::int32_t y = 0; y < rows; ++y) {
        const auto* blue = planes.BlueRow(y);
        const auto* green = planes.GreenRow(y);
        const auto* red = planes.RedRow(y);
        Pixel* row = destination + std::size_t(y) * cols;
        for (std::int32_t x = 0; x < cols; ++x) {
            row[x].sample[0] = store(blue[x]);
            row[x].sample[1] = store(green[x]);
            row[x].sample[2] = store(red[x]);
        }
    }
}

template <typename Sample, typename Pixel>
BayerResult Kernel(const Sample* source, unsigned int rows, unsigned int cols, Pixel* destination,
                   BayerTileIndex tile) {
    if (tile > BayerTileBggr) {
        return BayerResultInvalidTile;
    }
    // Every stage reads two pixels beyond the one it computes.
    if (source == nullptr || destination == nullptr || rows < 4 || cols < 4 || rows % 2 != 0 ||
        cols % 2 != 0 || rows > 0x7FFFFFFFu || cols > 0x7FFFFFFFu) {
        return BayerResultUnsupported;
    }
    const BayerImageView<Pixel> destinationView(rows, cols, destination);
    Planes<Sample> planes(source, rows, cols, tile);
    planes.Run();
    Output(planes, rows, cols, destinationView.Data());
    return BayerResultSuccess;
}

}  // namespace

std::uint8_t BayerAlgorithm3Direction(std::int32_t costH, std::int32_t costV, bool innerPixel) {
    if (innerPixel) {
        return costV > 2 * costH ? kHorizontal : costH > 2 * costV ? kVertical : kBoth;
    }
    return costH < costV ? kHorizontal : kVertical;
}

BayerResult BayerToColorAlgorithm3Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm3Kernel(const std::uint8_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm3Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x8* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm3Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x8* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm3Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel3x16* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm3Kernel(const std::uint16_t* source, unsigned int rows,
                                         unsigned int cols, BayerPixel4x16* destination,
                                         BayerTileIndex tile) {
    return Kernel(source, rows, cols, destination, tile);
}

BayerResult BayerToColorAlgorithm3(BayerSourceKind sourceKind, const void* source,
                                   unsigned int rows, unsigned int cols, BayerOutputKind outputKind,
                                   void* destination, BayerTileIndex tile) {
    static constexpr BayerKernelTable kKernels = {
        BayerToColorAlgorithm3Kernel, BayerToColorAlgorithm3Kernel, BayerToColorAlgorithm3Kernel,
        BayerToColorAlgorithm3Kernel, BayerToColorAlgorithm3Kernel, BayerToColorAlgorithm3Kernel,
    };
    return BayerDispatchToKernel(kKernels, sourceKind, source, rows, cols, outputKind, destination,
                                 tile);
}
