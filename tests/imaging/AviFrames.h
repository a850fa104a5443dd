#ifndef VANTREL2_TESTS_IMAGING_AVIFRAMES_H
#define VANTREL2_TESTS_IMAGING_AVIFRAMES_H

// Frames for the AVI tests and the expected bytes of their rows.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <vantrel2/Image.h>

namespace avitest {

// A Bgr frame of smooth gradients that shift with `seed`, so frames differ and JPEG keeps them
// close; `noise` adds a pseudo-random grain that changes the JPEG length from seed to seed.
inline Vantrel2::Image BgrFrame(uint32_t rows, uint32_t cols, int seed, bool noise = false) {
    Vantrel2::Image image(rows, cols, Vantrel2::Bgr, Vantrel2::BayerNone);
    uint8_t* data = image.GetData();
    const uint32_t stride = image.GetStride();
    uint32_t state = 12345u + static_cast<uint32_t>(seed) * 7919u;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            for (uint32_t ch = 0; ch < 3; ++ch) {
                int value = static_cast<int>(r * 2 + c * (ch + 1) + ch * 60) + seed * 9;
                if (noise) {
                    state = state * 1103515245u + 12345u;
                    value += static_cast<int>((state >> 16) % 64);
                }
                data[static_cast<size_t>(r) * stride + c * 3 + ch] =
                    static_cast<uint8_t>(value & 0xFF);
            }
        }
    }
    return image;
}

// Mean absolute difference between a decoded packed BGR frame and the image's pixels.
inline double MeanDifference(const Vantrel2::Image& image, const std::vector<uint8_t>& bgr) {
    const uint32_t rows = image.GetRows(), cols = image.GetCols(), stride = image.GetStride();
    const uint8_t* data = image.GetData();
    double sum = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t i = 0; i < cols * 3; ++i) {
            sum += std::abs(static_cast<int>(data[static_cast<size_t>(r) * stride + i]) -
                            static_cast<int>(bgr[static_cast<size_t>(r) * cols * 3 + i]));
        }
    }
    return sum / (static_cast<double>(rows) * cols * 3);
}

// The stored rows of an uncompressed chunk: bottom row first, each padded with zeros to
// `rowBytes`.
inline std::vector<uint8_t> StoredRows(const Vantrel2::Image& image, uint32_t rowBytes) {
    const uint32_t rows = image.GetRows(), cols = image.GetCols(), stride = image.GetStride();
    const uint8_t* data = image.GetData();
    std::vector<uint8_t> out;
    for (uint32_t r = rows; r > 0; --r) {
        const uint8_t* row = data + static_cast<size_t>(r - 1) * stride;
        out.insert(out.end(), row, row + cols * 3);
        out.insert(out.end(), rowBytes - cols * 3, 0);
    }
    return out;
}

}  // namespace avitest

#endif  // VANTREL2_TESTS_IMAGING_AVIFRAMES_H
