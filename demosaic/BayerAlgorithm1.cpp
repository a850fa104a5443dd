#include "demosaic/BayerAlgorithm1.h"

#include <cstddef>
#include <type_traits>

#include "demosaic/BayerKernelTable.h"
#include "demosaic/BayerToColor.h"

namespace {

// kShift is 8 when 16-bit samples go into 8-bit pixels: the whole computation runs on the
// 16-bit values and only the store takes the high byte.
template <int kShift, typename Pixel>
inline void Store(Pixel& pixel, unsigned int b, unsigned int g, unsigned int r) {
    using Sample = BayerPixelSample<Pixel>;
    pixel.sample[0] = static_cast<Sample>(b >> kShift);
    pixel.sample[1] = static_cast<Sample>(g >> kShift);
    pixel.sample[2] = static_cast<Sample>(r >> kShift);
}

// Where one chroma colour of an output row comes from. Rows 1 to rows - 2 take the nearest
// site above and to the left (a site row of 1 to rows - 2 only); the others keep the site of
// their own 2 x 2 tile.
template <typename Sample>
struct ChromaRow {
    const Sample* sites;
    bool fromTile;
    std::size_t siteColumn;  // the column parity of the colour's sites

    ChromaRow(const Sample* source, std::size_t rows, std::size_t cols, std::size_t y,
              std::size_t siteRow, std::size_t siteCol)
        : siteColumn(siteCol) {
        // The row of the site on or above row y (-1 for row 0 of an odd site row).
        const long sy = (y & 1) == siteRow ? long(y) : long(y) - 1;
        fromTile = !(rows >= 3 && sy >= 1 && sy <= long(rows) - 2);
        sites = source + (fromTile ? (y & ~std::size_t(1)) + siteRow : std::size_t(sy)) * cols;
    }

    // Where pixels x and x + 1 (x even, at least 2) take the colour, relative to sites + x.
    std::ptrdiff_t LeftOffset() const {
        return fromTile || siteColumn == 0 ? std::ptrdiff_t(siteColumn) : -1;
    }
    std::ptrdiff_t RightOffset() const { return std::ptrdiff_t(siteColumn); }

    // The colour of pixels x and x + 1 (x even).
    void At(std::size_t x, unsigned int* left, unsigned int* right) const {
        if (fromTile || siteColumn == 0) {
            *left = *right = sites[x + siteColumn];
        } else {
            // Column 0 has no site to its left and takes the one to its right.
            *left = sites[x == 0 ? 1 : x - 1];
            *right = sites[x + 1];
        }
    }
};

// Green at the red or blue site x of row `row`: the mean of the smoother pair, the vertical one
// on a tie. The horizontal neighbours beyond the row ends are reflected into the row.
template <typename Sample>
inline unsigned int SensedGreen(const Sample* row, std::size_t cols, std::size_t x) {
    const int a = row[x == 0 ? 1 : x - 1];
    const int b = row[x + 1 == cols ? x - 1 : x + 1];
    // Signed offsets: the row above lies before row, which an unsigned index cannot reach.
    const std::ptrdiff_t stride = std::ptrdiff_t(cols);
    const int c = row[std::ptrdiff_t(x) - stride];
    const int d = row[std::ptrdiff_t(x) + stride];
    const int h = a > b ? a - b : b - a;
    const int v = c > d ? c - d : d - c;
    return v > h ? unsigned(a + b) >> 1 : unsigned(c + d) >> 1;
}

// Pixels x and x + 1 (x even) of any row, edges included.
template <int kShift, typename Sample, typename Pixel>
inline void PixelPair(const Sample* row, std::size_t cols, Pixel* out, std::size_t x,
                      std::size_t chromaCol, bool sensed, const ChromaRow<Sample>& red,
                      const ChromaRow<Sample>& blue) {
    unsigned int green[2];
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t col = x + i;
        if (i != chromaCol) {
            green[i] = row[col];
        } else if (sensed) {
            green[i] = SensedGreen(row, cols, col);
        } else {
            green[i] = row[col ^ 1];  // the tile's green of the same row
        }
    }
    unsigned int r[2], b[2];
    red.At(x, &r[0], &r[1]);
    blue.At(x, &b[0], &b[1]);
    Store<kShift>(out[x], b[0], green[0], r[0]);
    Store<kShift>(out[x + 1], b[1], green[1], r[1]);
}

// The pairs of columns 2 to cols - 3 of a row of 1 to rows - 2, where no neighbour lies beyond
// a row end: kChromaCol is the column parity of the row's red or blue sites.
template <int kShift, std::size_t kChromaCol, typename Sample, typename Pixel>
void SensedInterior(const Sample* row, std::size_t cols, Pixel* out, const ChromaRow<Sample>& red,
                    const ChromaRow<Sample>& blue) {
    const std::ptrdiff_t up = -std::ptrdiff_t(cols), down = std::ptrdiff_t(cols);
    // Where pixels x and x + 1 take each colour from, relative to x.
    const std::ptrdiff_t redLeft = red.LeftOffset(), redRight = red.RightOffset();
    const std::ptrdiff_t blueLeft = blue.LeftOffset(), blueRight = blue.RightOffset();
    for (std::size_t x = 2; x + 2 < cols; x += 2) {
        const Sample* site = row + x + kChromaCol;
        const int a = site[-1], b = site[1], c = site[up], d = site[down];
        const int h = a > b ? a - b : b - a;
        const int v = c > d ? c - d : d - c;
        const unsigned int horizontal = unsigned(a + b) >> 1, vertical = unsigned(c + d) >> 1;
        const unsigned int sensed = v > h ? horizontal : vertical;
        const unsigned int own = row[x + 1 - kChromaCol];
        const Sample* redSites = red.sites + x;
        const Sample* blueSites = blue.sites + x;
        Store<kShift>(out[x], blueSites[blueLeft], kChromaCol == 0 ? sensed : own,
                      redSites[redLeft]);
        Store<kShift>(out[x + 1], blueSites[blueRight], kChromaCol == 0 ? own : sensed,
                      redSites[redRight]);
    }
}

template <int kShift, typename Sample, typename Pixel>
void Run(const Sample* source, std::size_t rows, std::size_t cols, Pixel* destination,
         BayerTileIndex tile) {
    const std::size_t redRow = tile >> 1, redCol = tile & 1;
    const std::size_t blueRow = 1 - redRow, blueCol = 1 - redCol;
    for (std::size_t y = 0; y < rows; ++y) {
        const Sample* row = source + y * cols;
        Pixel* out = destination + y * cols;
        const ChromaRow<Sample> red(source, rows, cols, y, redRow, redCol);
        const ChromaRow<Sample> blue(source, rows, cols, y, blueRow, blueCol);
        const bool sensed = rows >= 3 && y >= 1 && y + 1 < rows;
        // The column parity of this row's red or blue sites.
        const std::size_t chromaCol = (y & 1) == redRow ? redCol : blueCol;
        if (!sensed || cols < 6) {
            for (std::size_t x = 0; x < cols; x += 2) {
                PixelPair<kShift>(row, cols, out, x, chromaCol, sensed, red, blue);
            }
            continue;
        }
        PixelPair<kShift>(row, cols, out, 0, chromaCol, true, red, blue);
        if (chromaCol == 0) {
            SensedInterior<kShift, 0>(row, cols, out, red, blue);
        } else {
            SensedInterior<kShift, 1>(row, cols, out, red, blue);
        }
        PixelPair<kShift>(row, cols, out, cols - 2, chromaCol, true, red, blue);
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
    // Half tiles have no site of some colour to copy.
    if (rows % 2 != 0 || cols % 2 != 0 || source == nullptr || destination == nullptr) {
        return BayerResultUnsupported;
    }
    Run<kShift>(source, rows, cols, destination, tile);
    return BayerResultSuccess;
}

}  // namespace

VT2_BAYER_KERNELS_AND_DISPATCHER(BayerToColorAlgorithm1Kernel, BayerToColorAlgorithm1)
