#include "demosaic/BayerAlgorithm3.h"

#include <cstddef>
#include <type_traits>

#include "demosaic/BayerImageView.h"
#include "demosaic/BayerKernelTable.h"
#include "demosaic/BayerToColor.h"

namespace {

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

// One call's eight planes, each holding the last kRingRows rows of its stage, and the
// geometry. Values are sample x 16; 8-bit sources fit every stored value in 16 bits, 16-bit
// sources need 32. Sums are formed in 32 bits: with 16-bit samples the largest, a direction
// cost, stays below 14 x 3 x 2^20.
template <typename Sample>
class Planes {
  public:
    using Value = std::conditional_t<sizeof(Sample) == 1, std::int16_t, std::int32_t>;

    Planes(const Sample* source, std::int32_t rows, std::int32_t cols, BayerTileIndex tile)
        : m_rows(rows),
          m_cols(cols),
          m_ring(rows < kRingRows ? rows : kRingRows),
          m_source(rows, cols, const_cast<Sample*>(source)),
          m_direction(m_ring, cols),
          m_green(m_ring, cols),
          m_verticalOrOdd(m_ring, cols),
          m_even(m_ring, cols),
          m_diffH(m_ring, cols),
          m_diffV(m_ring, cols),
          m_gradH(m_ring, cols),
          m_gradV(m_ring, cols),
          m_greenParity((tile == BayerTileGrbg || tile == BayerTileGbrg) ? 0 : 1),
          m_redIsEven(tile == BayerTileRggb || tile == BayerTileGbrg) {}

    // Runs every stage and hands each finished row to output(y, blue, green, red).
    template <typename Output>
    void Run(const Output& output);

  private:
    // Rows of the planes in use at once: a stage reads at most two rows beyond the one it
    // writes, the first stage runs six rows ahead of the last, so eight rows are live.
    static constexpr std::int32_t kRingRows = 16;

    // Row y of a plane; the planes hold the last m_ring rows, row y in line y mod m_ring.
    template <typename Element>
    Element* Line(const BayerImageView<Element>& plane, std::int32_t y) const {
        return plane.Data() + std::size_t(y % m_ring) * m_cols;
    }
    template <typename Element>
    Element& At(const BayerImageView<Element>& plane, std::int32_t y, std::int32_t x) const {
        return Line(plane, y)[x];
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

    // Each stage for one row.
    void Estimate(std::int32_t y);
    void Gradients(std::int32_t y);
    void Decide(std::int32_t y);
    void FillOwnChroma(std::int32_t y);
    void ChromaAtInnerGreens(std::int32_t y);
    void ChromaAtBorder(std::int32_t y, std::int32_t x, std::int32_t ny, std::int32_t nx);
    void ChromaAtBorderRow(std::int32_t y);
    void ChromaAtBorderColumns(std::int32_t y);
    void ChromaAtInnerSites(std::int32_t y);

    std::int32_t m_rows;
    std::int32_t m_cols;
    std::int32_t m_ring;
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
void Planes<Sample>::Estimate(std::int32_t y) {
    const std::int32_t cols = m_cols;
    const Sample* s = m_source.Row(y);
    const Sample* up1 = m_source.Row(Reflect(y - 1, m_rows));
    const Sample* up2 = m_source.Row(Reflect(y - 2, m_rows));
    const Sample* down1 = m_source.Row(Reflect(y + 1, m_rows));
    const Sample* down2 = m_source.Row(Reflect(y + 2, m_rows));
    Value* gh = Line(m_green, y);
    Value* gv = Line(m_verticalOrOdd, y);
    Value* dh = Line(m_diffH, y);
    Value* dv = Line(m_diffV, y);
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

template <typename Sample>
void Planes<Sample>::Gradients(std::int32_t y) {
    const std::int32_t cols = m_cols;
    const Value* dh = Line(m_diffH, y);
    const Value* dv = Line(m_diffV, y);
    const Value* dv2 = Line(m_diffV, y + 2 < m_rows ? y + 2 : y - 2);
    Value* th = Line(m_gradH, y);
    Value* tv = Line(m_gradV, y);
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

// Only red and blue sites need a direction: a green site's green is its sample whatever is
// chosen, and the chroma at green sites never looks at it.
template <typename Sample>
void Planes<Sample>::Decide(std::int32_t y) {
    const std::int32_t lastRow = m_rows - 2;
    const std::int32_t lastCol = m_cols - 2;
    if (y >= 1 && y <= lastRow) {
        // Two steps beyond the edge, the row or column two steps the other way.
        const std::int32_t ym = y == 1 ? y + 2 : y - 2;
        const std::int32_t yp = y == lastRow ? y - 2 : y + 2;
        const bool edgeRow = y == 1 || y == lastRow;
        const Value* th = Line(m_gradH, y);
        const Value* thUp = Line(m_gradH, y - 1);
        const Value* thDown = Line(m_gradH, y + 1);
        const Value* thM = Line(m_gradH, ym);
        const Value* thP = Line(m_gradH, yp);
        const Value* tv = Line(m_gradV, y);
        const Value* tvUp = Line(m_gradV, y - 1);
        const Value* tvM = Line(m_gradV, ym);
        Value* green = Line(m_green, y);
        const Value* verticalEstimate = Line(m_verticalOrOdd, y);
        std::uint8_t* direction = Line(m_direction, y);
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
            const std::int32_t gv = verticalEstimate[x];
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
        if (edgeRow) {
            for (; x < lastCol; x += 2) {
                decide(x, x - 2, x + 2, false);
            }
        } else {
            // The inner pixels of inner rows, the bulk of the image, without substitutions.
            for (; x < lastCol; x += 2) {
                const std::int32_t costH = 3 * (std::int32_t(th[x - 2]) + th[x]) + thUp[x - 1] +
                                           thDown[x - 1] + thM[x - 2] + thM[x] + thP[x - 2] +
                                           thP[x];
                const std::int32_t costV = 3 * (std::int32_t(tvM[x]) + tv[x]) + tvUp[x - 1] +
                                           tvUp[x + 1] + tvM[x - 2] + tvM[x + 2] + tv[x - 2] +
                                           tv[x + 2];
                const bool horizontal = costV > 2 * costH;
                const bool vertical = !horizontal && costH > 2 * costV;
                const std::int32_t gh = green[x];
                const std::int32_t gv = verticalEstimate[x];
                const std::int32_t mean = (gh + gv) / 2;
                direction[x] = horizontal ? kHorizontal : vertical ? kVertical : kBoth;
                green[x] = static_cast<Value>(horizontal ? gh : vertical ? gv : mean);
            }
        }
        if (x == lastCol) {
            decide(x, x - 2, x - 2, true);
        }
    }
    // Rows 0 and rows - 1 keep the horizontal estimate; columns 0 and cols - 1 take the
    // vertical one.
    At(m_green, y, 0) = At(m_verticalOrOdd, y, 0);
    At(m_green, y, m_cols - 1) = At(m_verticalOrOdd, y, m_cols - 1);
}

template <typename Sample>
void Planes<Sample>::FillOwnChroma(std::int32_t y) {
    const Sample* s = m_source.Row(y);
    for (std::int32_t x = 1 - GreenColumnParity(y); x < m_cols; x += 2) {
        Line(Chroma(x), y)[x] = static_cast<Value>(std::int32_t(s[x]) * 16);
    }
}

template <typename Sample>
void Planes<Sample>::ChromaAtInnerGreens(std::int32_t y) {
    const std::int32_t firstGreen = GreenColumnParity(y);
    // The chroma of the other column parity lies left and right, this parity's above and
    // below; in one row every green has the same column parity.
    const BayerImageView<Value>& horizontal = OtherChroma(firstGreen);
    const BayerImageView<Value>& vertical = Chroma(firstGreen);
    Value* h = Line(horizontal, y);
    Value* v = Line(vertical, y);
    const Value* vUp = Line(vertical, y - 1);
    const Value* vDown = Line(vertical, y + 1);
    const Value* g = Line(m_green, y);
    const Value* gUp = Line(m_green, y - 1);
    const Value* gDown = Line(m_green, y + 1);
    for (std::int32_t x = firstGreen == 0 ? 2 : 1; x <= m_cols - 2; x += 2) {
        const std::int32_t centre = g[x];
        h[x] = static_cast<Value>(
            centre +
            ((std::int32_t(h[x - 1]) - g[x - 1]) + (std::int32_t(h[x + 1]) - g[x + 1])) / 2);
        v[x] = static_cast<Value>(
            centre + ((std::int32_t(vUp[x]) - gUp[x]) + (std::int32_t(vDown[x]) - gDown[x])) / 2);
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

// Rows 0 and rows - 1, columns 1 to cols - 2.
template <typename Sample>
void Planes<Sample>::ChromaAtBorderRow(std::int32_t y) {
    const std::int32_t inward = y == 0 ? 1 : y - 1;
    for (std::int32_t x = 1; x <= m_cols - 2; ++x) {
        ChromaAtBorder(y, x, inward, x);
    }
}

// Columns 0 and cols - 1 of row y (the corners are column pixels).
template <typename Sample>
void Planes<Sample>::ChromaAtBorderColumns(std::int32_t y) {
    ChromaAtBorder(y, 0, y, 1);
    ChromaAtBorder(y, m_cols - 1, y, m_cols - 2);
}

template <typename Sample>
void Planes<Sample>::ChromaAtInnerSites(std::int32_t y) {
    const std::int32_t firstSite = 1 - GreenColumnParity(y);
    const BayerImageView<Value>& ownPlane = Chroma(firstSite);
    const BayerImageView<Value>& otherPlane = OtherChroma(firstSite);
    const Value* own = Line(ownPlane, y);
    const Value* ownUp = Line(ownPlane, y - 1);
    const Value* ownDown = Line(ownPlane, y + 1);
    Value* other = Line(otherPlane, y);
    const Value* otherUp = Line(otherPlane, y - 1);
    const Value* otherDown = Line(otherPlane, y + 1);
    const std::uint8_t* direction = Line(m_direction, y);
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

// The stages run row by row, each as far behind the one before as the rows it reads need:
// estimates six rows ahead of the finished row, gradients four, directions and own chroma
// two, chroma at green and border pixels one. Every stage sees exactly the values the same
// stage over the whole image would, so the result is that of one pass per stage.
template <typename Sample>
template <typename Output>
void Planes<Sample>::Run(const Output& output) {
    const std::int32_t rows = m_rows;
    auto inside = [rows](std::int32_t y) { return y >= 0 && y < rows; };
    for (std::int32_t y = -6; y < rows; ++y) {
        if (inside(y + 6)) {
            Estimate(y + 6);
        }
        if (inside(y + 4)) {
            Gradients(y + 4);
        }
        if (inside(y + 2)) {
            Decide(y + 2);
            FillOwnChroma(y + 2);
        }
        const std::int32_t next = y + 1;
        if (next >= 1 && next <= rows - 2) {
            ChromaAtInnerGreens(next);
            ChromaAtBorderColumns(next);
            // The border rows take their chroma from the row inside them.
            if (next == 1) {
                ChromaAtBorderRow(0);
                ChromaAtBorderColumns(0);
            }
            if (next == rows - 2) {
                ChromaAtBorderRow(rows - 1);
                ChromaAtBorderColumns(rows - 1);
            }
        }
        if (y >= 1 && y <= rows - 2) {
            ChromaAtInnerSites(y);
        }
        if (y >= 0) {
            const Value* red = Line(m_redIsEven ? m_even : m_verticalOrOdd, y);
            const Value* blue = Line(m_redIsEven ? m_verticalOrOdd : m_even, y);
            output(y, blue, Line(m_green, y), red);
        }
    }
}

// Writes one finished row: four fraction bits dropped, and for 16-bit samples into 8-bit
// pixels eight more, then clamped.
template <typename Sample, typename Pixel>
struct RowWriter {
    using Out = BayerPixelSample<Pixel>;
    using Value = typename Planes<Sample>::Value;
    static constexpr int kShift = (sizeof(Sample) == 2 && sizeof(Out) == 1) ? 12 : 4;
    static constexpr std::int32_t kMax = sizeof(Out) == 1 ? 255 : 65535;

    Pixel* destination;
    std::int32_t cols;

    static Out Store(std::int32_t value) {
        value >>= kShift;
        return static_cast<Out>(value < 0 ? 0 : value > kMax ? kMax : value);
    }

    void operator()(std::int32_t y, const Value* blue, const Value* green, const Value* red) const {
        Pixel* row = destination + std::size_t(y) * cols;
        for (std::int32_t x = 0; x < cols; ++x) {
            row[x].sample[0] = Store(blue[x]);
            row[x].sample[1] = Store(green[x]);
            row[x].sample[2] = Store(red[x]);
        }
    }
};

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
    planes.Run(RowWriter<Sample, Pixel>{destinationView.Data(), std::int32_t(cols)});
    return BayerResultSuccess;
}

}  // namespace

std::uint8_t BayerAlgorithm3Direction(std::int32_t costH, std::int32_t costV, bool innerPixel) {
    if (innerPixel) {
        return costV > 2 * costH ? kHorizontal : costH > 2 * costV ? kVertical : kBoth;
    }
    return costH < costV ? kHorizontal : kVertical;
}

VT2_BAYER_KERNELS_AND_DISPATCHER(BayerToColorAlgorithm3Kernel, BayerToColorAlgorithm3)
