#ifndef VANTREL2_DEMOSAIC_BAYERALGORITHM5KERNELS_H
#define VANTREL2_DEMOSAIC_BAYERALGORITHM5KERNELS_H

#include <cstdint>

#include "demosaic/BayerImageView.h"
#include "demosaic/BayerTypes.h"

// The per-pixel core of the gradient-weighted demosaic (algorithm 5): eight directional
// gradients over the 5 x 5 neighbourhood of a pixel, a threshold from the smallest and the
// largest, and each missing colour as the centre sample plus the weighted mean colour
// difference of the directions below the threshold.
//
// Every function reads only the 5 x 5 square around (row, col); the caller keeps it inside
// the image (2 <= row < rows - 2, 2 <= col < cols - 2). Source and destination are different
// buffers. 8-bit sources work in 32-bit integers, 16-bit sources in 64-bit ones wherever a
// product or a sum could pass 32 bits.
//
// Instantiated for std::uint8_t and std::uint16_t samples; the interpolators for the six
// output groups (8-bit source into BayerPixel3x8 or BayerPixel4x8, 16-bit source into any of
// the four pixels).

// 128 x (2|a| + 2|b| + |c| + |d| + |e| + |f|) along one axis.
template <typename Sample>
std::int32_t GradientNorth(const BayerImageView<Sample>& source, std::uint32_t row,
                           std::uint32_t col);
template <typename Sample>
std::int32_t GradientSouth(const BayerImageView<Sample>& source, std::uint32_t row,
                           std::uint32_t col);
template <typename Sample>
std::int32_t GradientEast(const BayerImageView<Sample>& source, std::uint32_t row,
                          std::uint32_t col);
template <typename Sample>
std::int32_t GradientWest(const BayerImageView<Sample>& source, std::uint32_t row,
                          std::uint32_t col);

// 181 x the sum of four absolute differences, at green sites.
template <typename Sample>
std::int32_t GreenGradientNorthEast(const BayerImageView<Sample>& source, std::uint32_t row,
                                    std::uint32_t col);
template <typename Sample>
std::int32_t GreenGradientSouthWest(const BayerImageView<Sample>& source, std::uint32_t row,
                                    std::uint32_t col);
template <typename Sample>
std::int32_t GreenGradientSouthEast(const BayerImageView<Sample>& source, std::uint32_t row,
                                    std::uint32_t col);
template <typename Sample>
std::int32_t GreenGradientNorthWest(const BayerImageView<Sample>& source, std::uint32_t row,
                                    std::uint32_t col);

// 181 x the sum of six absolute differences, at red and blue sites. Each holds one green pair
// that does not lie along its direction; that pair is part of the method's results.
template <typename Sample>
std::int32_t ChromaGradientNorthEast(const BayerImageView<Sample>& source, std::uint32_t row,
                                     std::uint32_t col);
template <typename Sample>
std::int32_t ChromaGradientSouthWest(const BayerImageView<Sample>& source, std::uint32_t row,
                                     std::uint32_t col);
template <typename Sample>
std::int32_t ChromaGradientSouthEast(const BayerImageView<Sample>& source, std::uint32_t row,
                                     std::uint32_t col);
template <typename Sample>
std::int32_t ChromaGradientNorthWest(const BayerImageView<Sample>& source, std::uint32_t row,
                                     std::uint32_t col);

// At a green site: sample 0 = the colour of the horizontal neighbours, 1 = the centre, 2 =
// the colour of the vertical neighbours. Returns the pixel written.
template <typename Sample, typename Pixel>
Pixel* InterpolateGreenSite(const BayerImageView<Pixel>& destination,
                            const BayerImageView<Sample>& source, std::uint32_t row,
                            std::uint32_t col);

// At a red or blue site: sample 0 = the other chroma colour, 1 = green, 2 = the centre.
// Returns the pixel written.
template <typename Sample, typename Pixel>
Pixel* InterpolateChromaSite(const BayerImageView<Pixel>& destination,
                             const BayerImageView<Sample>& source, std::uint32_t row,
                             std::uint32_t col);

#endif  // VANTREL2_DEMOSAIC_BAYERALGORITHM5KERNELS_H
