#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "demosaic/BayerAlgorithm5Kernels.h"

namespace {

// A 5 x 5 neighbourhood whose centre is the pixel interpolated, from a function of the offset.
template <typename Sample>
std::vector<Sample> Neighbourhood(const std::function<unsigned int(int dr, int dc)>& sample) {
    std::vector<Sample> samples(25);
    for (int dr = -2; dr <= 2; ++dr) {
        for (int dc = -2; dc <= 2; ++dc) {
            samples[(dr + 2) * 5 + dc + 2] = static_cast<Sample>(sample(dr, dc));
        }
    }
    return samples;
}

struct Result {
    unsigned int s0, s1, s2, s3;
};

template <typename Sample, typename Pixel>
Result Interpolate(std::vector<Sample> samples, bool greenSite) {
    std::vector<Pixel> pixels(25);
    for (Pixel& pixel : pixels) {
        for (auto& value : pixel.sample) {
            value = 0x5A;
        }
    }
    const BayerImageView<Sample> source(5, 5, samples.data());
    const BayerImageView<Pixel> destination(5, 5, pixels.data());
    Pixel* written = greenSite ? InterpolateGreenSite(destination, source, 2, 2)
                               : InterpolateChromaSite(destination, source, 2, 2);
    EXPECT_EQ(written, &pixels[12]);
    const auto& s = pixels[12].sample;
    return {s[0], s[1], s[2], sizeof(s) / sizeof(s[0]) == 4 ? unsigned(s[3]) : 0x5Au};
}

// Both interpolators at the centre for every output group, the same sample values given in
// 8-bit and in 16-bit samples.
void ExpectEveryGroup(const std::function<unsigned int(int, int)>& sample, bool greenSite,
                      unsigned int s0, unsigned int s1, unsigned int s2,
                      unsigned int highByteShift = 8) {
    const auto n8 = Neighbourhood<std::uint8_t>(sample);
    const auto n16 = Neighbourhood<std::uint16_t>(sample);
    const auto expect = [&](Result r, unsigned int shift, const char* group) {
        EXPECT_EQ(r.s0, s0 >> shift) << group;
        EXPECT_EQ(r.s1, s1 >> shift) << group;
        EXPECT_EQ(r.s2, s2 >> shift) << group;
        EXPECT_EQ(r.s3, 0x5Au) << group;
    };
    expect(Interpolate<std::uint8_t, BayerPixel3x8>(n8, greenSite), 0, "8 to 3x8");
    expect(Interpolate<std::uint8_t, BayerPixel4x8>(n8, greenSite), 0, "8 to 4x8");
    expect(Interpolate<std::uint16_t, BayerPixel3x16>(n16, greenSite), 0, "16 to 3x16");
    expect(Interpolate<std::uint16_t, BayerPixel4x16>(n16, greenSite), 0, "16 to 4x16");
    expect(Interpolate<std::uint16_t, BayerPixel3x8>(n16, greenSite), highByteShift, "16 to 3x8");
    expect(Interpolate<std::uint16_t, BayerPixel4x8>(n16, greenSite), highByteShift, "16 to 4x8");
}

}  // namespace

// The vertical grey step: 50 up to the centre column, 150 right of it. West's gradient equals
// the threshold and takes no part; north, south, south-west and north-west give 88 for the
// colour of the right-hand side and keep 50 for the other two.
TEST(BayerAlgorithm5Kernels, VerticalGreyStep) {
    const auto step = [](int, int dc) { return dc <= 0 ? 50u : 150u; };
    const auto n8 = Neighbourhood<std::uint8_t>(step);
    const BayerImageView<std::uint8_t> view(5, 5, const_cast<std::uint8_t*>(n8.data()));
    EXPECT_EQ(GradientNorth(view, 2, 2), 0);
    EXPECT_EQ(GradientSouth(view, 2, 2), 0);
    EXPECT_EQ(GradientEast(view, 2, 2), 128 * 800);
    EXPECT_EQ(GradientWest(view, 2, 2), 128 * 400);
    EXPECT_EQ(GreenGradientNorthEast(view, 2, 2), 181 * 400);
    EXPECT_EQ(GreenGradientSouthWest(view, 2, 2), 181 * 200);
    EXPECT_EQ(GreenGradientSouthEast(view, 2, 2), 181 * 400);
    EXPECT_EQ(GreenGradientNorthWest(view, 2, 2), 181 * 200);

    ExpectEveryGroup(step, true, 88, 50, 50);
    ExpectEveryGroup(step, false, 88, 50, 50);
}

// The chroma-site diagonals pair one green sample off their direction; a single sample set
// apart shows which pairs each one takes.
TEST(BayerAlgorithm5Kernels, ChromaDiagonalsTakeTheirOwnPairs) {
    struct Case {
        int dr, dc;
        std::int32_t ne, sw, se, nw;  // in units of 181 x |difference|
    };
    // With 10 at one position and 0 elsewhere, each gradient counts that position once per
    // term it appears in.
    const Case kCases[] = {
        {-1, 0, 1, 2, 1, 1},  // NE: (-1,0)-(0,-1); SW: (-1,0)-(0,-1), (2,-1)-(-1,0); SE, NW
        {1, 0, 2, 1, 1, 1},   // NE: (1,0)-(0,1), (-2,1)-(1,0); SW: (1,0)-(0,1); SE: (2,1)-(1,0)
        {0, 1, 2, 1, 3, 1},   // SE holds (0,1) three times, NW once
        {0, -1, 1, 2, 1, 3},  // NW holds (0,-1) three times
    };
    for (const Case& c : kCases) {
        auto samples = Neighbourhood<std::uint8_t>(
            [&](int dr, int dc) { return (dr == c.dr && dc == c.dc) ? 10u : 0u; });
        const BayerImageView<std::uint8_t> view(5, 5, samples.data());
        EXPECT_EQ(ChromaGradientNorthEast(view, 2, 2), 181 * 10 * c.ne) << c.dr << "," << c.dc;
        EXPECT_EQ(ChromaGradientSouthWest(view, 2, 2), 181 * 10 * c.sw) << c.dr << "," << c.dc;
        EXPECT_EQ(ChromaGradientSouthEast(view, 2, 2), 181 * 10 * c.se) << c.dr << "," << c.dc;
        EXPECT_EQ(ChromaGradientNorthWest(view, 2, 2), 181 * 10 * c.nw) << c.dr << "," << c.dc;
    }
}

// No gradient anywhere: the total weight is 0 and the fallbacks copy samples.
TEST(BayerAlgorithm5Kernels, FlatNeighbourhoodsTakeTheFallback) {
    ExpectEveryGroup([](int, int) { return 0x12u; }, true, 0x12, 0x12, 0x12);
    ExpectEveryGroup([](int, int) { return 0x12u; }, false, 0x12, 0x12, 0x12);
    // 16-bit samples into 8-bit pixels: the high byte.
    const auto flat = Neighbourhood<std::uint16_t>([](int, int) { return 0x1234u; });
    const Result green = Interpolate<std::uint16_t, BayerPixel3x8>(flat, true);
    const Result chroma = Interpolate<std::uint16_t, BayerPixel4x8>(flat, false);
    EXPECT_EQ(green.s0, 0x12u);
    EXPECT_EQ(green.s2, 0x12u);
    EXPECT_EQ(chroma.s0, 0x12u);
    EXPECT_EQ(chroma.s1, 0x12u);
    EXPECT_EQ(chroma.s3, 0x5Au);
}

// One colour per Bayer site: every gradient compares equal colours, so the fallback writes
// the exact colours (the horizontal neighbour's colour first at a green site, the diagonal
// colour first at a chroma site).
TEST(BayerAlgorithm5Kernels, OneColourPerSiteGivesTheExactColours) {
    // Centre green; B-role left and right (even rows), R-role above and below.
    const auto atGreen = [](int dr, int dc) {
        const bool rowOfB = dr % 2 == 0;
        const bool green = (dr + dc) % 2 == 0;
        return green ? 120u : (rowOfB ? 30u : 200u);
    };
    ExpectEveryGroup(atGreen, true, 30, 120, 200);
    // Centre R-role; green orthogonal, B-role diagonal.
    const auto atChroma = [](int dr, int dc) {
        const bool green = (dr + dc) % 2 != 0;
        return green ? 120u : (dr % 2 == 0 ? 200u : 30u);
    };
    ExpectEveryGroup(atChroma, false, 30, 120, 200);
}
