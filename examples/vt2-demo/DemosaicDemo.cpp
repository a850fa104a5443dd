/*
 * Measures how fast and how faithfully each colour processing method rebuilds a picture from a
 * Bayer mosaic. A computed scene is kept in full colour as the reference, while the mosaic
 * receives just one of the three channels at each pixel. Every method converts that same mosaic,
 * and the result is compared with the reference as a peak signal-to-noise ratio. The scene and the
 * results must agree in size and in blue, green, red order for the comparison to mean anything.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <vantrel2/Vantrel2.h>
#include "Demos.h"

namespace {

constexpr unsigned int kRows = 480;
constexpr unsigned int kCols = 640;

// Smooth colour gradients under a pattern of light and shade (a hard-edged disc, fine stripes
// near the bottom), as real scenes have: edges fall on all colours at once.
void SceneColour(unsigned int row, unsigned int col, unsigned char bgr[3]) {
    const double x = static_cast<double>(col) / kCols;
    const double y = static_cast<double>(row) / kRows;
    // A disc and oblique stripes: edges at every angle and phase, never aligned to the tiles.
    const double dx = col - 0.5 * kCols;
    const double dy = row - 0.5 * kRows;
    // Full brightness within 150 pixels of the centre, compared as squares to avoid a root. A
    // point exactly 150 away is already outside.
    double shade = dx * dx + dy * dy < 150.0 * 150.0 ? 1.0 : 0.55;
    if (row > 400) {
        // Stripes five pixels wide along a row: at row 401, column 0 gives 80 (even, dark) and
        // column 4 gives 81 (odd, unchanged). The disc does not reach these rows, so the shades
        // here are 0.55 and 0.22.
        shade *= static_cast<int>((col + row) / 5.0) % 2 ? 1.0 : 0.4;
    }
    // With shade at most 1, no channel exceeds 240, so the narrowing cast cannot overflow. Blue
    // falls and red rises from left to right, and green rises downwards.
    bgr[0] = static_cast<unsigned char>(shade * (60 + 180 * (1 - x)));
    bgr[1] = static_cast<unsigned char>(shade * (60 + 180 * y));
    bgr[2] = static_cast<unsigned char>(shade * (60 + 180 * x));
}

// The result is stepped through by its own stride, as its rows may be padded, while the scene is
// packed at 1920 bytes a row.
double Psnr(const Vantrel2::Image& result, const std::vector<unsigned char>& scene) {
    double squared = 0;
    const unsigned char* data = result.GetData();
    for (unsigned int row = 0; row < kRows; ++row) {
        for (unsigned int k = 0; k < kCols * 3; ++k) {
            const double d =
                double(data[row * result.GetStride() + k]) - scene[row * kCols * 3 + k];
            squared += d * d;
        }
    }
    const double mse = squared / (kRows * kCols * 3.0);
    // Identical pictures would divide by zero, so 99 stands for a perfect match. A mean squared
    // error of 1 gives about 48.13 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

void RunDemosaicDemo() {
    std::printf("\nColour processing of a Bayer mosaic (%u x %u, RGGB) into Bgr\n", kCols, kRows);
    std::vector<unsigned char> scene(kRows * kCols * 3);
    Vantrel2::Image mosaic(kRows, kCols, Vantrel2::Raw8, Vantrel2::BayerRggb);
    for (unsigned int row = 0; row < kRows; ++row) {
        for (unsigned int col = 0; col < kCols; ++col) {
            unsigned char* bgr = &scene[(row * kCols + col) * 3];
            SceneColour(row, col, bgr);
            // RGGB: red at even row and column, blue at odd row and column, green elsewhere.
            const int channel = (row % 2 == 0 && col % 2 == 0) ? 2 : (row % 2 && col % 2) ? 0 : 1;
            mosaic.GetData()[row * mosaic.GetStride() + col] = bgr[channel];
        }
    }
    struct Method {
        Vantrel2::ColorProcessingAlgorithm algorithm;
        const char* name;
    };
    const Method methods[] = {
        {Vantrel2::ColorProcessingBlockReplicate, "block replication"},
        {Vantrel2::ColorProcessingDemosaic1, "edge-sensing green"},
        {Vantrel2::ColorProcessingDemosaic2, "5x5 gradient-corrected"},
        {Vantrel2::ColorProcessingDemosaic3, "directional estimates"},
        {Vantrel2::ColorProcessingDemosaic4, "inverse-gradient weights"},
        {Vantrel2::ColorProcessingDemosaic5, "variable number of gradients"},
        {Vantrel2::ColorProcessingIpp, "bilinear"},
    };
    for (const Method& method : methods) {
        // Set on the source, since Convert is called on the mosaic.
        mosaic.SetColorProcessing(method.algorithm);
        // An empty destination each round, so no method profits from a buffer left by the one
        // before.
        Vantrel2::Image colour;
        const auto start = std::chrono::steady_clock::now();
        const Vantrel2::Error error = mosaic.Convert(Vantrel2::Bgr, &colour);
        // The clock is read right after the conversion, which keeps the comparison with the scene
        // out of the time.
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (error != Vantrel2::ErrorOk) {
            std::printf("  method %d %-30s %s\n", method.algorithm, method.name,
                        error.GetDescription());
            continue;
        }
        std::printf("  method %d %-30s %6.2f ms  PSNR %5.2f dB\n", method.algorithm, method.name,
                    ms, Psnr(colour, scene));
    }
}
