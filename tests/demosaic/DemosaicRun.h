#ifndef VANTREL2_TESTS_DEMOSAIC_DEMOSAICRUN_H
#define VANTREL2_TESTS_DEMOSAIC_DEMOSAICRUN_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "demosaic/BayerToColor.h"

// Runs of the demosaic entry into a destination of the output kind, read back sample by
// sample whatever the pixel layout.
namespace vt2test {

inline unsigned int ChannelsOf(BayerOutputKind kind) {
    return (kind == BayerOutputBgru8 || kind == BayerOutputBgru16 || kind == BayerOutputRgbu8 ||
            kind == BayerOutputRgbu16)
               ? 4
               : 3;
}

inline unsigned int SampleBytesOf(BayerOutputKind kind) {
    return (kind == BayerOutputBgr16 || kind == BayerOutputBgru16 || kind == BayerOutputRgb16 ||
            kind == BayerOutputRgbu16)
               ? 2
               : 1;
}

struct DemosaicOutput {
    BayerResult result = BayerResultUnsupported;
    BayerOutputKind kind = BayerOutputBgr8;
    unsigned int rows = 0;
    unsigned int cols = 0;
    std::vector<std::uint8_t> bytes;

    unsigned int Sample(unsigned int row, unsigned int col, unsigned int channel) const {
        const std::size_t index = (std::size_t(row) * cols + col) * ChannelsOf(kind) + channel;
        if (SampleBytesOf(kind) == 1) {
            return bytes[index];
        }
        std::uint16_t value;
        std::memcpy(&value, bytes.data() + 2 * index, 2);
        return value;
    }
};

// The destination starts filled with `fill`, so untouched samples can be told.
inline DemosaicOutput RunDemosaic(BayerAlgorithm algorithm, BayerSourceKind sourceKind,
                                  const void* source, unsigned int rows, unsigned int cols,
                                  BayerOutputKind kind, BayerTileIndex tile,
                                  std::uint8_t fill = 0xA5) {
    DemosaicOutput out;
    out.kind = kind;
    out.rows = rows;
    out.cols = cols;
    out.bytes.assign(std::size_t(rows) * cols * ChannelsOf(kind) * SampleBytesOf(kind) + 1, fill);
    out.result =
        BayerToColor(sourceKind, source, rows, cols, kind, out.bytes.data(), algorithm, tile);
    return out;
}

inline bool AllBytesAre(const DemosaicOutput& out, std::uint8_t fill) {
    for (std::uint8_t byte : out.bytes) {
        if (byte != fill) {
            return false;
        }
    }
    return true;
}

// Random samples; `binary` draws only 0 and the maximum, which drives every estimate of the
// gradient and colour-difference methods to its extremes.
template <typename Sample>
std::vector<Sample> RandomMosaic(unsigned int rows, unsigned int cols, std::uint32_t maxValue,
                                 std::uint32_t seed, bool binary = false) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint32_t> draw(0, maxValue);
    std::vector<Sample> mosaic(std::size_t(rows) * cols);
    for (Sample& sample : mosaic) {
        const std::uint32_t value = draw(random);
        sample = static_cast<Sample>(binary ? (value > maxValue / 2 ? maxValue : 0) : value);
    }
    return mosaic;
}

// The red-first kind of a tile is the blue-first result of the same tile with samples 0 and 2
// exchanged, on a random 16-bit mosaic for every tile and pixel layout; neither writes a
// fourth sample.
inline void ExpectRedFirstIsBlueFirstExchanged(BayerAlgorithm algorithm) {
    constexpr unsigned int kRows = 14, kCols = 18;
    const auto mosaic = RandomMosaic<std::uint16_t>(kRows, kCols, 0xFFFF, 5);
    const BayerOutputKind kPairs[][2] = {{BayerOutputBgr8, BayerOutputRgb8},
                                         {BayerOutputBgru8, BayerOutputRgbu8},
                                         {BayerOutputBgr16, BayerOutputRgb16},
                                         {BayerOutputBgru16, BayerOutputRgbu16}};
    for (BayerTileIndex tile = 0; tile < 4; ++tile) {
        for (const auto& pair : kPairs) {
            SCOPED_TRACE(testing::Message()
                         << "algorithm " << algorithm << " tile " << tile << " kind " << pair[1]);
            const DemosaicOutput blue = RunDemosaic(algorithm, BayerSource16Bit, mosaic.data(),
                                                    kRows, kCols, pair[0], tile);
            const DemosaicOutput red = RunDemosaic(algorithm, BayerSource16Bit, mosaic.data(),
                                                   kRows, kCols, pair[1], tile);
            ASSERT_EQ(blue.result, BayerResultSuccess);
            ASSERT_EQ(red.result, BayerResultSuccess);
            const unsigned int untouched = SampleBytesOf(pair[0]) == 1 ? 0xA5u : 0xA5A5u;
            for (unsigned int row = 0; row < kRows; ++row) {
                for (unsigned int col = 0; col < kCols; ++col) {
                    ASSERT_EQ(blue.Sample(row, col, 0), red.Sample(row, col, 2));
                    ASSERT_EQ(blue.Sample(row, col, 1), red.Sample(row, col, 1));
                    ASSERT_EQ(blue.Sample(row, col, 2), red.Sample(row, col, 0));
                    if (ChannelsOf(pair[0]) == 4) {
                        ASSERT_EQ(blue.Sample(row, col, 3), untouched);
                        ASSERT_EQ(red.Sample(row, col, 3), untouched);
                    }
                }
            }
        }
    }
}

// An 8-bit mosaic gives what the 16-bit kernels give for the same sample values, clamped to
// 255, on binary mosaics of `seeds` seeds in every tile phase. *overshoot tells whether any
// 16-bit result went above 255; one that wrapped below 0 would show as a huge value.
inline void ExpectEightBitIsClampedSixteenBit(BayerAlgorithm algorithm, std::uint32_t seeds,
                                              bool* overshoot) {
    constexpr unsigned int kRows = 24, kCols = 30;
    *overshoot = false;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        const auto mosaic8 = RandomMosaic<std::uint8_t>(kRows, kCols, 255, seed, true);
        const std::vector<std::uint16_t> mosaic16(mosaic8.begin(), mosaic8.end());
        for (BayerTileIndex tile = 0; tile < 4; ++tile) {
            SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << " tile " << tile);
            const DemosaicOutput out8 = RunDemosaic(algorithm, BayerSource8Bit, mosaic8.data(),
                                                    kRows, kCols, BayerOutputBgr8, tile);
            const DemosaicOutput out16 = RunDemosaic(algorithm, BayerSource16Bit, mosaic16.data(),
                                                     kRows, kCols, BayerOutputBgr16, tile);
            ASSERT_EQ(out8.result, BayerResultSuccess);
            for (unsigned int row = 0; row < kRows; ++row) {
                for (unsigned int col = 0; col < kCols; ++col) {
                    for (unsigned int channel = 0; channel < 3; ++channel) {
                        const unsigned int wide = out16.Sample(row, col, channel);
                        ASSERT_LT(wide, 1024u) << row << "," << col;
                        ASSERT_EQ(out8.Sample(row, col, channel), wide > 255 ? 255 : wide)
                            << row << "," << col;
                        *overshoot = *overshoot || wide > 255;
                    }
                }
            }
        }
    }
}

// A kernel against its pixel-by-pixel reference on random and binary mosaics of one size in
// every tile phase, byte for byte; both destinations start filled alike, so a sample the
// reference leaves alone must be left alone by the kernel too.
template <typename Sample, typename Pixel>
void ExpectKernelMatchesReference(BayerResult (*kernel)(const Sample*, unsigned int, unsigned int,
                                                        Pixel*, BayerTileIndex),
                                  void (*reference)(const Sample*, std::uint32_t, std::uint32_t,
                                                    Pixel*, BayerTileIndex),
                                  std::uint32_t rows, std::uint32_t cols, std::uint32_t seed) {
    const std::uint32_t maxValue = sizeof(Sample) == 1 ? 255 : 0xFFFF;
    for (bool binary : {false, true}) {
        const auto mosaic = RandomMosaic<Sample>(rows, cols, maxValue, seed, binary);
        for (BayerTileIndex tile = 0; tile < 4; ++tile) {
            std::vector<Pixel> expected(std::size_t(rows) * cols);
            std::vector<Pixel> actual(std::size_t(rows) * cols);
            std::memset(expected.data(), 0x3C, expected.size() * sizeof(Pixel));
            std::memset(actual.data(), 0x3C, actual.size() * sizeof(Pixel));
            reference(mosaic.data(), rows, cols, expected.data(), tile);
            ASSERT_EQ(kernel(mosaic.data(), rows, cols, actual.data(), tile), BayerResultSuccess);
            for (std::size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(std::memcmp(&expected[i], &actual[i], sizeof(Pixel)), 0)
                    << rows << "x" << cols << " tile " << tile << " binary " << binary << " pixel "
                    << i / cols << "," << i % cols;
            }
        }
    }
}

constexpr BayerOutputKind kAllOutputKinds[] = {
    BayerOutputBgr8, BayerOutputBgru8, BayerOutputBgr16, BayerOutputBgru16,
    BayerOutputRgb8, BayerOutputRgbu8, BayerOutputRgb16, BayerOutputRgbu16,
};

}  // namespace vt2test

#endif  // VANTREL2_TESTS_DEMOSAIC_DEMOSAICRUN_H
