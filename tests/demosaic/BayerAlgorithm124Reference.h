/*
 * Plain scalar demosaics that turn a mosaic into a ReferenceImage of integers, to be checked
 * against faster kernels. ReferenceColour decides which colour a site holds, and ReferenceSampleOf
 * turns that colour into the index where the result is stored. Algorithms 1 and 2 fill a pixel
 * completely in one visit, reading only the mosaic. Algorithm 4 needs two passes, because its red
 * and blue are built from the green already written to the output. The three share no state, and
 * nothing checks the dimensions against the size of the mosaic.
 */
#ifndef VANTREL2_TESTS_DEMOSAIC_BAYERALGORITHM124REFERENCE_H
#define VANTREL2_TESTS_DEMOSAIC_BAYERALGORITHM124REFERENCE_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "demosaic/BayerTypes.h"

// Algorithms 1, 2 and 4 told pixel by pixel in the plainest form, for comparison with the
// library's kernels, which are organised for speed. Each takes the mosaic as plain values and
// returns the three written samples of every pixel (sample 0, 1, 2: blue, green, red for the
// given tile), with `narrow` for 16-bit samples into 8-bit pixels and `maxValue` the output
// range.
namespace vt2test {

struct ReferenceImage {
    int rows = 0;
    int cols = 0;
    std::vector<std::int32_t> samples;  // rows x cols x 3

    std::int32_t& At(int row, int col, int sample) {
        return samples[(std::size_t(row) * cols + col) * 3 + sample];
    }
};

// 0 red, 1 green, 2 blue at (row, col) of a tile index, and its output sample.
inline int ReferenceColour(BayerTileIndex tile, int row, int col) {
    // The tile index is the place of red in the 2 x 2 tile, counted row by row, and blue sits
    // diagonally opposite at 3 - tile. With tile 1, red is at place 1, blue at place 2, and places
    // 0 and 3 are green. Coordinates must not be negative, since % would then give a negative
    // remainder.
    const int place = (row % 2) * 2 + col % 2;
    return place == int(tile) ? 0 : (place == 3 - int(tile) ? 2 : 1);
}
inline int ReferenceSampleOf(int colour) {
    return 2 - colour;
}

// Counts are taken to be even here: x ^ 1 and the second row or column of a tile would otherwise
// step outside the image.
template <typename Sample>
ReferenceImage ReferenceAlgorithm1(const std::vector<Sample>& mosaic, int rows, int cols,
                                   BayerTileIndex tile, bool narrow) {
    ReferenceImage out{rows, cols, std::vector<std::int32_t>(std::size_t(rows) * cols * 3)};
    auto s = [&](int row, int col) { return std::int32_t(mosaic[std::size_t(row) * cols + col]); };
    const int shift = narrow ? 8 : 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const int colour = ReferenceColour(tile, y, x);
            std::int32_t green;
            if (colour == 1) {
                green = s(y, x);
            } else if (rows >= 3 && y >= 1 && y <= rows - 2) {
                // At the row ends the missing neighbour is replaced by the one on the other side,
                // so a equals b, their difference is 0, and the horizontal pair wins unless the
                // vertical pair is equal too.
                const std::int32_t a = s(y, x == 0 ? 1 : x - 1);
                const std::int32_t b = s(y, x == cols - 1 ? x - 1 : x + 1);
                const std::int32_t c = s(y - 1, x), d = s(y + 1, x);
                green = std::abs(c - d) > std::abs(a - b) ? (a + b) >> 1 : (c + d) >> 1;
            } else {
                green = s(y, x ^ 1);
            }
            // Narrowing comes after averaging, so the low bytes still count: 0x12FF and 0x1301
            // average to 0x1300 and give 0x13.
            out.At(y, x, 1) = green >> shift;
            for (int chroma : {0, 2}) {
                // The colour's site on or above-left of the pixel, inside rows 1 .. rows - 2.
                int sy = ReferenceColour(tile, y, x ^ 1) == chroma || colour == chroma ? y : y - 1;
                // Row -1 is looked up as row 1, which has the same colours, to keep the remainder
                // valid. Likewise a column of -1 becomes 1. For RGGB, the blue of pixel (2,0)
                // starts at (1,-1) and ends at (1,1).
                int sx = ReferenceColour(tile, sy < 0 ? 1 : sy, x) == chroma ? x : x - 1;
                if (sx < 0) {
                    sx = 1;
                }
                // Sites in the first or last row are not used this way; the pixel takes the chroma
                // of its own tile instead, and both coordinates found above are replaced.
                if (!(rows >= 3 && sy >= 1 && sy <= rows - 2)) {
                    // The site of the pixel's own tile.
                    const int top = y & ~1, left = x & ~1;
                    sy = ReferenceColour(tile, top, left) == chroma ||
                                 ReferenceColour(tile, top, left + 1) == chroma
                             ? top
                             : top + 1;
                    sx = ReferenceColour(tile, sy, left) == chroma ? left : left + 1;
                }
                out.At(y, x, ReferenceSampleOf(chroma)) = s(sy, sx) >> shift;
            }
        }
    }
    return out;
}

template <typename Sample>
ReferenceImage ReferenceAlgorithm2(const std::vector<Sample>& mosaic, int rows, int cols,
                                   BayerTileIndex tile, bool narrow, std::int32_t maxValue) {
    ReferenceImage out{rows, cols, std::vector<std::int32_t>(std::size_t(rows) * cols * 3)};
    auto s = [&](int row, int col) { return std::int32_t(mosaic[std::size_t(row) * cols + col]); };
    const int shift = narrow ? 8 : 0;
    // Callers divide first, which rounds toward zero; the shift then drops the low byte. Negative
    // values stay negative through the shift, so the clamp still catches them.
    auto map = [&](std::int32_t v) {
        v >>= shift;
        return v < 0 ? 0 : (v > maxValue ? maxValue : v);
    };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const int colour = ReferenceColour(tile, y, x);
            // The filters reach two pixels in each direction, so this band is filled from its own
            // tile and the reads further down need no bounds checks.
            const bool frame = y < 2 || y >= rows - 2 || x < 2 || x >= cols - 2;
            if (frame) {
                const int top = y & ~1, left = x & ~1;
                std::int32_t greens = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const int c = ReferenceColour(tile, top + dy, left + dx);
                        if (c == 1) {
                            greens += s(top + dy, left + dx);
                        } else {
                            out.At(y, x, ReferenceSampleOf(c)) = s(top + dy, left + dx) >> shift;
                        }
                    }
                }
                // A green site keeps its own sample, while red and blue sites take the mean of the
                // tile's two greens, halved and narrowed in one shift: (0x12FF + 0x1300) >> 9 is
                // 0x12.
                out.At(y, x, 1) = colour == 1 ? s(y, x) >> shift : greens >> (1 + shift);
                continue;
            }
            const std::int32_t c = s(y, x), n = s(y - 1, x), so = s(y + 1, x), w = s(y, x - 1),
                               e = s(y, x + 1), nn = s(y - 2, x), ss = s(y + 2, x),
                               ww = s(y, x - 2), ee = s(y, x + 2);
            const std::int32_t d =
                s(y - 1, x - 1) + s(y - 1, x + 1) + s(y + 1, x - 1) + s(y + 1, x + 1);
            if (colour != 1) {
                out.At(y, x, ReferenceSampleOf(colour)) = c >> shift;
                // The weights add up to the divisor, 4 + 8 - 4 = 8 here and 12 + 16 - 12 = 16
                // below, so a flat area keeps its value.
                out.At(y, x, 1) = map((4 * c + 2 * (n + so + w + e) - (nn + ss + ww + ee)) / 8);
                out.At(y, x, ReferenceSampleOf(2 - colour)) =
                    map((12 * c + 4 * d - 3 * (nn + ss + ww + ee)) / 16);
            } else {
                const int rowColour = ReferenceColour(tile, y, x + 1);
                out.At(y, x, 1) = c >> shift;
                // The half-weight pair is truncated by its own shift before the division, so
                // folding it into one larger fraction could change results. On a flat 100 the sum
                // is 500 + 800 - 200 - 400 + 100 = 800, giving 100.
                out.At(y, x, ReferenceSampleOf(rowColour)) =
                    map((5 * c + 4 * (w + e) - (ww + ee) - d + ((nn + ss) >> 1)) / 8);
                out.At(y, x, ReferenceSampleOf(2 - rowColour)) =
                    map((5 * c + 4 * (so + n) - (nn + ss) - d + ((ww + ee) >> 1)) / 8);
            }
        }
    }
    return out;
}

template <typename Sample>
ReferenceImage ReferenceAlgorithm4(const std::vector<Sample>& mosaic, int rows, int cols,
                                   BayerTileIndex tile, bool narrow, std::int32_t maxValue) {
    ReferenceImage out{rows, cols, std::vector<std::int32_t>(std::size_t(rows) * cols * 3)};
    // Mirrors about the edge pixel without repeating it: -1 becomes 1 and n becomes n - 2. Parity
    // is kept, so a mirrored site has the same colour. It folds only once, so the reach of two
    // pixels needs at least 3 rows and 3 columns.
    auto reflect = [](int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); };
    auto s = [&](int row, int col) {
        return std::int32_t(mosaic[std::size_t(reflect(row, rows)) * cols + reflect(col, cols)]);
    };
    // Narrowing rounds to nearest here, unlike the plain shift of the other two. The clamp must
    // follow it, as 65535 rounds up to 256.
    auto map = [&](std::int32_t x) {
        if (narrow) {
            x = (x + 128) >> 8;
        }
        return x < 0 ? 0 : (x > maxValue ? maxValue : x);
    };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (ReferenceColour(tile, r, c) == 1) {
                out.At(r, c, 1) = map(s(r, c));
                continue;
            }
            const float C = float(s(r, c)), N = float(s(r - 1, c)), S = float(s(r + 1, c)),
                        W = float(s(r, c - 1)), E = float(s(r, c + 1)), NN = float(s(r - 2, c)),
                        SS = float(s(r + 2, c)), WW = float(s(r, c - 2)), EE = float(s(r, c + 2));
            // Each direction's weight falls as the samples along it differ more, and the added 1
            // prevents division by zero. With C = 100, NN = 80, N = 50 and S = 60, wN is 1 / (20 +
            // 10 + 1) and the estimate eN is 10 + 50 = 60.
            const float dV = std::fabs(N - S), dH = std::fabs(W - E);
            const float wN = 1.0f / ((std::fabs(C - NN) + dV) + 1.0f);
            const float wS = 1.0f / ((std::fabs(C - SS) + dV) + 1.0f);
            const float wW = 1.0f / ((std::fabs(C - WW) + dH) + 1.0f);
            const float wE = 1.0f / ((std::fabs(C - EE) + dH) + 1.0f);
            const float eN = (C - NN) * 0.5f + N, eS = (C - SS) * 0.5f + S;
            const float eW = (C - WW) * 0.5f + W, eE = (C - EE) * 0.5f + E;
            // Float addition is not associative, so regrouping these sums can tip a mean near a
            // half to another integer.
            const float mean =
                (((eS * wS + eN * wN) + eW * wW) + eE * wE) / (((wS + wN) + wW) + wE);
            out.At(r, c, 1) = map(std::int32_t(std::roundf(mean)));
        }
    }
    // Reads green back as stored, after rounding and clamping, and scales it up to match the
    // 16-bit mosaic. A narrowed 0x12FF is stored as 0x13 and returns as 0x1300. The first pass
    // must be complete, because neighbours below and to the right are read too.
    auto g = [&](int row, int col) {
        const std::int32_t stored = out.At(reflect(row, rows), reflect(col, cols), 1);
        return narrow ? stored * 256 : stored;
    };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int colour = ReferenceColour(tile, r, c);
            if (colour != 1) {
                // Adds the mean chroma-minus-green difference of the four diagonal sites to this
                // pixel's green, with one division at the end. For green 100 and differences 10,
                // 10, 20 and 21, the result is 461 / 4 = 115.
                std::int32_t sum = 4 * g(r, c);
                for (int dr : {-1, 1}) {
                    for (int dc : {-1, 1}) {
                        sum += s(r + dr, c + dc) - g(r + dr, c + dc);
                    }
                }
                out.At(r, c, ReferenceSampleOf(colour)) = map(s(r, c));
                out.At(r, c, ReferenceSampleOf(2 - colour)) = map(sum / 4);
                continue;
            }
            // The same colour-difference step with two neighbours: h uses the chroma found along
            // the row, v the other chroma, found along the column.
            const std::int32_t h =
                (s(r, c - 1) + s(r, c + 1) - g(r, c + 1) - g(r, c - 1) + 2 * g(r, c)) / 2;
            const std::int32_t v =
                (s(r + 1, c) + s(r - 1, c) - g(r + 1, c) - g(r - 1, c) + 2 * g(r, c)) / 2;
            // Only the parity of c ^ 1 matters, as no sample is read there, so it may pass the
            // last column when the count is odd.
            const int rowColour = ReferenceColour(tile, r, c ^ 1);
            out.At(r, c, ReferenceSampleOf(rowColour)) = map(h);
            out.At(r, c, ReferenceSampleOf(2 - rowColour)) = map(v);
        }
    }
    return out;
}

}  // namespace vt2test

#endif  // VANTREL2_TESTS_DEMOSAIC_BAYERALGORITHM124REFERENCE_H
