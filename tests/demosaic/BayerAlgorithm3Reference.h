#ifndef VANTREL2_TESTS_DEMOSAIC_BAYERALGORITHM3REFERENCE_H
#define VANTREL2_TESTS_DEMOSAIC_BAYERALGORITHM3REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "demosaic/BayerAlgorithm3.h"
#include "demosaic/BayerImageView.h"

// The directional colour-difference demosaic written stage by stage over whole planes, pixel
// by pixel, exactly as the method reads: the library's kernel must give the same bytes.
namespace vt2test {
namespace algorithm3 {

template <typename Pixel>
using PixelSample = std::remove_reference_t<decltype(Pixel{}.sample[0])>;

// Directions of the direction map.
inline constexpr std::uint8_t kVertical = 0;
inline constexpr std::uint8_t kHorizontal = 1;
inline constexpr std::uint8_t kBoth = 2;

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

    // The final colours at (y, x) in sample x 16.
    std::int32_t Green(std::int32_t y, std::int32_t x) const { return At(m_green, y, x); }
    std::int32_t Red(std::int32_t y, std::int32_t x) const {
        return m_redIsEven ? At(m_even, y, x) : At(m_verticalOrOdd, y, x);
    }
    std::int32_t Blue(std::int32_t y, std::int32_t x) const {
        return m_redIsEven ? At(m_verticalOrOdd, y, x) : At(m_even, y, x);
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
    for (std::int32_t y = 0; y < m_rows; ++y) {
        for (std::int32_t x = 0; x < m_cols; ++x) {
            const std::int32_t s = S(y, x);
            std::int32_t gh = s;
            std::int32_t gv = s;
            if (!IsGreen(y, x)) {
                gh = (2 * (S(y, Reflect(x - 1, m_cols)) + s + S(y, Reflect(x + 1, m_cols))) -
                      S(y, Reflect(x - 2, m_cols)) - S(y, Reflect(x + 2, m_cols))) /
                     4;
                gv = (2 * (S(Reflect(y - 1, m_rows), x) + s + S(Reflect(y + 1, m_rows), x)) -
                      S(Reflect(y - 2, m_rows), x) - S(Reflect(y + 2, m_rows), x)) /
                     4;
            }
            At(m_green, y, x) = static_cast<Value>(gh);
            At(m_verticalOrOdd, y, x) = static_cast<Value>(gv);
            At(m_diffH, y, x) = static_cast<Value>(s - gh);
            At(m_diffV, y, x) = static_cast<Value>(s - gv);
        }
    }
}

template <typename Sample>
void Planes<Sample>::Gradients() {
    for (std::int32_t y = 0; y < m_rows; ++y) {
        const std::int32_t y2 = y + 2 < m_rows ? y + 2 : y - 2;
        for (std::int32_t x = 0; x < m_cols; ++x) {
            const std::int32_t x2 = x + 2 < m_cols ? x + 2 : x - 2;
            At(m_gradH, y, x) = static_cast<Value>(Abs(At(m_diffH, y, x) - At(m_diffH, y, x2)));
            At(m_gradV, y, x) = static_cast<Value>(Abs(At(m_diffV, y, x) - At(m_diffV, y2, x)));
        }
    }
}

template <typename Sample>
void Planes<Sample>::Decide() {
    const std::int32_t lastRow = m_rows - 2;
    const std::int32_t lastCol = m_cols - 2;
    for (std::int32_t y = 1; y <= lastRow; ++y) {
        // Two steps beyond the edge, the row or column two steps the other way.
        const std::int32_t ym = y == 1 ? y + 2 : y - 2;
        const std::int32_t yp = y == lastRow ? y - 2 : y + 2;
        const bool edgeRow = y == 1 || y == lastRow;
        for (std::int32_t x = 1; x <= lastCol; ++x) {
            const std::int32_t xm = x == 1 ? x + 2 : x - 2;
            const std::int32_t xp = x == lastCol ? x - 2 : x + 2;
            const bool edgeCol = x == 1 || x == lastCol;
            const auto& th = m_gradH;
            const auto& tv = m_gradV;
            const std::int32_t costH = 3 * (At(th, y, xm) + At(th, y, x)) + At(th, y - 1, x - 1) +
                                       At(th, y + 1, x - 1) + At(th, ym, xm) + At(th, ym, x) +
                                       At(th, yp, xm) + At(th, yp, x);
            const std::int32_t costV = 3 * (At(tv, ym, x) + At(tv, y, x)) + At(tv, y - 1, x - 1) +
                                       At(tv, y - 1, x + 1) + At(tv, ym, xm) + At(tv, ym, xp) +
                                       At(tv, y, xm) + At(tv, y, xp);
            if (edgeRow && edgeCol) {
                // No rule decides these four; the mean serves the missing chroma, and the
                // green stays the horizontal estimate.
                At(m_direction, y, x) = kBoth;
                continue;
            }
            const std::uint8_t direction =
                BayerAlgorithm3Direction(costH, costV, !edgeRow && !edgeCol);
            At(m_direction, y, x) = direction;
            const std::int32_t gh = At(m_green, y, x);
            const std::int32_t gv = At(m_verticalOrOdd, y, x);
            const std::int32_t g = direction == kHorizontal ? gh
                                   : direction == kVertical ? gv
                                                            : (gh + gv) / 2;
            At(m_green, y, x) = static_cast<Value>(g);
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
        for (std::int32_t x = 0; x < m_cols; ++x) {
            if (!IsGreen(y, x)) {
                At(Chroma(x), y, x) = static_cast<Value>(S(y, x));
            }
        }
    }
}

template <typename Sample>
void Planes<Sample>::ChromaAtInnerGreens() {
    for (std::int32_t y = 1; y <= m_rows - 2; ++y) {
        for (std::int32_t x = 1; x <= m_cols - 2; ++x) {
            if (!IsGreen(y, x)) {
                continue;
            }
            const std::int32_t g = At(m_green, y, x);
            // The chroma of the other column parity lies left and right, this parity's above
            // and below.
            const auto& horizontal = OtherChroma(x);
            const auto& vertical = Chroma(x);
            At(horizontal, y, x) = static_cast<Value>(
                g + (Diff(horizontal, y, x - 1) + Diff(horizontal, y, x + 1)) / 2);
            At(vertical, y, x) =
                static_cast<Value>(g + (Diff(vertical, y - 1, x) + Diff(vertical, y + 1, x)) / 2);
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
        for (std::int32_t x = 1; x <= m_cols - 2; ++x) {
            if (IsGreen(y, x)) {
                continue;
            }
            const auto& own = Chroma(x);
            const auto& other = OtherChroma(x);
            // (Q - P) at a neighbour: the site's own chroma is the reference, not green.
            auto qp = [&](std::int32_t ny, std::int32_t nx) {
                return std::int32_t(At(other, ny, nx)) - At(own, ny, nx);
            };
            const std::int32_t p = At(own, y, x);
            std::int32_t q;
            switch (At(m_direction, y, x)) {
                case kHorizontal:
                    q = p + (qp(y, x - 1) + qp(y, x + 1)) / 2;
                    break;
                case kVertical:
                    q = p + (qp(y - 1, x) + qp(y + 1, x)) / 2;
                    break;
                default:
                    q = p + (qp(y, x - 1) + qp(y, x + 1) + qp(y - 1, x) + qp(y + 1, x)) / 4;
                    break;
            }
            At(other, y, x) = static_cast<Value>(q);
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
        Pixel* row = destination + std::size_t(y) * cols;
        for (std::int32_t x = 0; x < cols; ++x) {
            row[x].sample[0] = store(planes.Blue(y, x));
            row[x].sample[1] = store(planes.Green(y, x));
            row[x].sample[2] = store(planes.Red(y, x));
        }
    }
}

}  // namespace algorithm3

// Even rows and cols of at least 4, tile 0..3.
template <typename Sample, typename Pixel>
void ReferenceAlgorithm3(const Sample* source, std::uint32_t rows, std::uint32_t cols,
                         Pixel* destination, BayerTileIndex tile) {
    algorithm3::Planes<Sample> planes(source, rows, cols, tile);
    planes.Run();
    algorithm3::Output(planes, rows, cols, destination);
}

}  // namespace vt2test

#endif  // VANTREL2_TESTS_DEMOSAIC_BAYERALGORITHM3REFERENCE_H
