/*
 * Estimates the two missing colours at one Bayer site from its 5 x 5 surroundings, by mean colour
 * differences over the directions in which the samples change least. Each interpolator gathers
 * eight directional gradients, has them turned into weights, and builds one weighted sum per
 * colour with those weights. The difference between another colour's sum and the centre colour's,
 * divided by the total weight, is added to the centre sample, then shifted and clamped into the
 * pixel. If no direction has weight, nearby samples are copied instead. Nothing checks bounds, so
 * the site must lie at least two rows and two columns inside the image.
 */
#include "demosaic/BayerAlgorithm5Kernels.h"

#include <cstddef>
#include <type_traits>

namespace {

// The 5 x 5 neighbourhood of one pixel; At(dr, dc) is the sample dr rows below and dc columns
// right of the centre.
template <typename Sample>
class Neighbourhood {
  public:
    // Keeps a pointer into the source buffer and copies nothing, so the buffer must outlive this
    // object. Offsets from -2 to 2 are used both ways, hence the two-pixel margin the callers must
    // leave.
    Neighbourhood(const BayerImageView<Sample>& source, std::uint32_t row, std::uint32_t col)
        : m_centre(source.Data() + std::size_t(row) * source.Stride() + col),
          m_stride(static_cast<std::ptrdiff_t>(source.Stride())) {}

    // Widens the sample to a signed 32-bit value, so differences of unsigned samples can go
    // negative.
    std::int32_t At(int dr, int dc) const { return m_centre[dr * m_stride + dc]; }

    // |At(r1, c1) - At(r2, c2)|
    std::int32_t Diff(int r1, int c1, int r2, int c2) const {
        // With 16-bit samples d lies within -65535 to 65535, so negating it cannot overflow.
        const std::int32_t d = At(r1, c1) - At(r2, c2);
        return d < 0 ? -d : d;
    }

  private:
    const Sample* m_centre;
    // Signed on purpose: At multiplies it by negative row offsets, which would wrap in an unsigned
    // 32-bit type.
    std::ptrdiff_t m_stride;
};

// Shifted left by 8 and halved, which is 128 x the bracket.
inline std::int32_t Orthogonal(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                               std::int32_t e, std::int32_t f) {
    // The weights 2, 2, 1, 1, 1, 1 add up to 8, so six differences of 1 give 1024. With 16-bit
    // samples the shifted value peaks at 8 x 65535 x 256 = 134215680, which still fits 32 bits.
    return ((2 * a + 2 * b + c + d + e + f) << 8) / 2;
}

// The widths and output scaling of one output group.
template <typename Sample, typename Pixel>
struct Group {
    // 8-bit sources stay below 2^31 in 32 bits; 16-bit products need 64.
    using Wide = std::conditional_t<sizeof(Sample) == 1, std::int32_t, std::int64_t>;
    // 16-bit samples into 8-bit pixels keep the high byte.
    static constexpr int kShift = kBayerHighByteShift<Sample, Pixel>;
    // Has the type Wide so that the clamp in Estimate compares before any narrowing.
    static constexpr Wide kMax = kBayerPixelMax<Pixel>;

    // Brings a computed colour into the pixel's range. Centre plus colour difference can leave
    // that range on both sides: in 8 bits, 250 + 20 is stored as 255 and 5 - 20 as 0.
    static BayerPixelSample<Pixel> Estimate(Wide value) {
        value >>= kShift;  // arithmetic: the floor of value / 256
        // The clamp follows the shift because kMax is in output units; clamping a 16-bit estimate
        // to 255 first would leave nothing after the shift.
        return static_cast<BayerPixelSample<Pixel>>(value < 0 ? 0 : value > kMax ? kMax : value);
    }
    // Needs no clamp, since a source sample is never negative and is already in range after the
    // shift.
    static BayerPixelSample<Pixel> Copy(std::int32_t sample) {
        return static_cast<BayerPixelSample<Pixel>>(sample >> kShift);
    }
};

// The threshold and the weight of each of the eight directions (0 when not selected);
// returns the total weight.
template <typename Wide>
Wide Weigh(const std::int32_t (&gradient)[8], Wide (&weight)[8]) {
    // Both extremes start from the first gradient, so no sentinel value is needed.
    std::int32_t gmin = gradient[0];
    std::int32_t gmax = gradient[0];
    for (int i = 1; i < 8; ++i) {
        gmin = gradient[i] < gmin ? gradient[i] : gmin;
        gmax = gradient[i] > gmax ? gradient[i] : gmax;
    }
    // Equals gmin + gmax / 2, rounded down. With gmin 128 and gmax 1280 it is (1280 + 256) / 2 =
    // 768.
    const Wide threshold = (Wide(gmax) + 2 * Wide(gmin)) / 2;
    Wide total = 0;
    for (int i = 0; i < 8; ++i) {
        // The smoother the direction, the larger its weight: at threshold 768 a gradient of 128
        // weighs 640, one of 724 weighs 44, and 768 or more weighs nothing. No weight exceeds gmax
        // / 2, which is what keeps the 8-bit products within 32 bits.
        weight[i] = gradient[i] < threshold ? threshold - gradient[i] : 0;
        total += weight[i];
    }
    // Zero only if all eight gradients are zero. Any other gradient is at least 128, which lifts
    // the threshold above gmin and gives the smoothest direction a positive weight.
    return total;
}

// (difference / total), truncated toward zero, plus the centre.
template <typename Wide>
Wide Mean(Wide sum, Wide centreSum, Wide total, std::int32_t centre) {
    // The total must not be zero; both interpolators return before this when it is. The sums are
    // subtracted before the one division, so rounding happens once: a difference of -250 over a
    // total of 100 gives -2, and a centre of 100 becomes 98.
    return (sum - centreSum) / total + centre;
}

// The weighted terms of the sums: one sample times w, two times w halved, four times w
// quartered, each product formed before its division so the floors are those of the method.
template <typename Wide>
Wide One(std::int32_t a, Wide weight) {
    // The sample is widened before the multiplication, because a 16-bit sample times a weight can
    // exceed 32 bits.
    return Wide(a) * weight;
}
template <typename Wide>
Wide Two(std::int32_t a, std::int32_t b, Wide weight) {
    // The plain sum fits 32 bits, at most 2 x 65535; only the product needs Wide.
    return (Wide(a + b) * weight) / 2;
}
template <typename Wide>
Wide Four(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, Wide weight) {
    // Dividing last matters: samples adding up to 7 with weight 3 give 21 / 4 = 5, while 7 / 4
    // first would give 3. Samples and weights are not negative, so the truncating division is a
    // floor.
    return (Wide(a + b + c + d) * weight) / 4;
}

}  // namespace

// Compares samples two rows apart in the same column, which in a Bayer mosaic have the same
// colour, so a colour step is not taken for an edge. The centre column counts double. This works
// the same at green, red and blue sites, so both interpolators share the four orthogonal
// gradients.
template <typename Sample>
std::int32_t GradientNorth(const BayerImageView<Sample>& source, std::uint32_t row,
                           std::uint32_t col) {
    const Neighbourhood<Sample> p(source, row, col);
    return Orthogonal(p.Diff(-2, 0, 0, 0), p.Diff(-1, 0, 1, 0), p.Diff(-2, -1, 0, -1),
                      p.Diff(-2, 1, 0, 1), p.Diff(-1, -1, 1, -1), p.Diff(-1, 1, 1, 1));
}

// The north gradient mirrored about the centre row. The three differences between the rows above
// and below are common to both; the other three tell north from south.
template <typename Sample>
std::int32_t GradientSouth(const BayerImageView<Sample>& source, std::uint32_t row,
                           std::uint32_t col) {
    const Neighbourhood<Sample> p(source, row, col);
    return Orthogonal(p.Diff(2, 0, 0, 0), p.Diff(1, 0, -1, 0), p.Diff(2, -1, 0, -1),
                      p.Diff(2, 1, 0, 1), p.Diff(1, -1, -1, -1), p.Diff(1, 1, -1, 1));
}

// Pairs are two columns apart in one row, again of equal colour, with the centre row counted
// double.
template <typename Sample>
std::int32_t GradientEast(const BayerImageView<Sample>& source, std::uint32_t row,
                          std::uint32_t col) {
    const Neighbourhood<Sample> p(source, row, col);
    return Orthogonal(p.Diff(0, 1, 0, -1), p.Diff(0, 2, 0, 0), p.Diff(1, 1, 1, -1),
                      p.Diff(-1, 1, -1, -1), p.Diff(-1, 2, -1, 0), p.Diff(1, 2, 1, 0));
}

// Shares with the east gradient the three differences between the columns left and right of the
// centre.
template <typename Sample>
std::int32_t GradientWest(const BayerImageView<Sample>& source, std::uint32_t row,
                          std::uint32_t col) {
    const Neighbourhood<Sample> p(source, row, col);
    return Orthogonal(p.Diff(0, -1, 0, 1), p.Diff(0, -2, 0, 0), p.Diff(1, -1, 1, 1),
                      p.Diff(-1, -1, -1, 1), p.Diff(-1, -2, -1, 0), p.Diff(1, -2, 1, 0));
}

// Four same-colour pairs, each two rows and two columns apart along the diagonal, all weighted
// alike. This pairing is meant for a green centre; red and blue sites have their own diagonal
// versions.
template <typename Sample>
std::int32_t GreenGradientNorthEast(const BayerImageView<Sample>& source, std::uint32_t row,
                                    std::uint32_t col) {
    const Neighbourhood<Sample> p(source, row, col);
    return 181 * (p.Diff(-1, 1, 1, -1) + p.Diff(-2, 1, 0, -1) + p.Diff(-1, 2, 1, 0) +
                  p.Diff(-2, 2, 0, 0));
}

template <typename Sample>
std::int32_t GreenGradientSouthWest(const BayerImageView<Sample>& source, std::uint32_t row,
                                    std::uint32_t col) {
    const Neighbourhood<Sample> p(source, row, col);
    return 181 * (p.Diff(1, -1, -1, 1) + p.Diff(2, -1, 0, 1) + p.Diff(1, -2, -1, 0) +
                  p.Diff(2, -2, 0, 0));
}

template <typename Sample>
std::int32_t GreenGradientSouthEast(const BayerImageView<Sample>& source, std::uint32_t row,
                                    std::uint32_t col) {
    const Neighbourhood<Sample> p(source, row, col);
    return 181 *
           (p.Diff(1, 1, -1, -1) + p.Diff(2, 1, 0, -1) + p.Diff(1, 2, -1, 0) + p.Diff(2, 2, 0, 0));
}

template <typename Sample>
std::int32_t GreenGradientNorthWest(const BayerImageView<Sample>& source, std::uint32_t row,
                                    std::uint32_t col) {
    const Neighbourhood<Sample> p(source, row, col);
    return 181 * (p.Diff(-1, -1, 1, 1) + p.Diff(-2, -1, 0, 1) + p.Diff(-1, -2, 1, 0) +
                  p.Diff(-2, -2, 0, 0));
}

// Sums six differences where the green version has four. With 16-bit samples the result peaks at
// 181 x 6 x 65535 = 71171010, within 32 bits.
template <typename Sample>
std::int32_t ChromaGradientNorthEast(const BayerImageView<Sample>& source, std::uint32_t row,
                                     std::uint32_t col) {
    const Neighbourhood<Sample> p(source, row, col);
    return 181 * (p.Diff(-1, 1, 1, -1) + p.Diff(-2, 2, 0, 0) + p.Diff(-1, 0, 0, -1) +
                  p.Diff(-1, 2, 0, 1) + p.Diff(1, 0, 0, 1) + p.Diff(-2, 1, 1, 0));
}

template <typename Sample>
std::int32_t ChromaGradientSouthWest(const BayerImageView<Sample>& source, std::uint32_t row,
                                     std::uint32_t col) {
    const Neighbourhood<Sample> p(source, row, col);
    return 181 * (p.Diff(1, -1, -1, 1) + p.Diff(2, -2, 0, 0) + p.Diff(-1, 0, 0, -1) +
                  p.Diff(1, -2, 0, -1) + p.Diff(1, 0, 0, 1) + p.Diff(2, -1, -1, 0));
}

template <typename Sample>
std::int32_t ChromaGradientSouthEast(const BayerImageView<Sample>& source, std::uint32_t row,
                                     std::uint32_t col) {
    const Neighbourhood<Sample> p(source, row, col);
    return 181 * (p.Diff(1, 1, -1, -1) + p.Diff(2, 2, 0, 0) + p.Diff(0, 1, -1, 0) +
                  p.Diff(1, 2, 0, 1) + p.Diff(2, 1, 1, 0) + p.Diff(0, 1, 0, -1));
}

template <typename Sample>
std::int32_t ChromaGradientNorthWest(const BayerImageView<Sample>& source, std::uint32_t row,
                                     std::uint32_t col) {
    const Neighbourhood<Sample> p(source, row, col);
    return 181 * (p.Diff(-1, -1, 1, 1) + p.Diff(-2, -2, 0, 0) + p.Diff(0, -1, 1, 0) +
                  p.Diff(-1, -2, 0, -1) + p.Diff(-2, -1, -1, 0) + p.Diff(0, -1, 0, 1));
}

// Returns the written pixel so that the caller can exchange samples 0 and 2 where the row and
// column colours have swapped roles. Neighbours are read from the source only, so sites can be
// processed in any order.
template <typename Sample, typename Pixel>
Pixel* InterpolateGreenSite(const BayerImageView<Pixel>& destination,
                            const BayerImageView<Sample>& source, std::uint32_t row,
                            std::uint32_t col) {
    using G = Group<Sample, Pixel>;
    using Wide = typename G::Wide;
    const Neighbourhood<Sample> p(source, row, col);
    Pixel* pixel = destination.Data() + std::size_t(row) * destination.Stride() + col;
    const std::int32_t centre = p.At(0, 0);

    // The order fixes what w[0] to w[7] mean in the sums below; reordering one without the other
    // would weight the wrong neighbours.
    const std::int32_t gradient[8] = {
        GradientNorth(source, row, col),          GradientSouth(source, row, col),
        GradientEast(source, row, col),           GradientWest(source, row, col),
        GreenGradientNorthEast(source, row, col), GreenGradientSouthWest(source, row, col),
        GreenGradientSouthEast(source, row, col), GreenGradientNorthWest(source, row, col),
    };
    Wide w[8];
    const Wide total = Weigh(gradient, w);
    // All gradients are zero, so the left and right neighbours are equal, as are those above and
    // below, and either one of each pair serves. Returning here also avoids a division by zero.
    if (total == 0) {
        pixel->sample[0] = G::Copy(p.At(0, -1));
        pixel->sample[1] = G::Copy(centre);
        pixel->sample[2] = G::Copy(p.At(-1, 0));
        return pixel;
    }

    // Directions: north, south, east, west, north-east, south-west, south-east, north-west.
    const Wide sv = One(p.At(-1, 0), w[0]) + One(p.At(1, 0), w[1]) +
                    Four(p.At(-1, 0), p.At(-1, 2), p.At(1, 0), p.At(1, 2), w[2]) +
                    Four(p.At(-1, -2), p.At(1, -2), p.At(-1, 0), p.At(1, 0), w[3]) +
                    Two(p.At(-1, 0), p.At(-1, 2), w[4]) + Two(p.At(1, -2), p.At(1, 0), w[5]) +
                    Two(p.At(1, 0), p.At(1, 2), w[6]) + Two(p.At(-1, -2), p.At(-1, 0), w[7]);
    // Each direction's terms in the three sums are centred on the same point, one step from the
    // pixel that way. For north, green is the mean of the centre and the sample two rows up, to
    // match the sample directly above.
    const Wide sg = Two(centre, p.At(-2, 0), w[0]) + Two(centre, p.At(2, 0), w[1]) +
                    Two(centre, p.At(0, 2), w[2]) + Two(centre, p.At(0, -2), w[3]) +
                    One(p.At(-1, 1), w[4]) + One(p.At(1, -1), w[5]) + One(p.At(1, 1), w[6]) +
                    One(p.At(-1, -1), w[7]);
    // The colour of the left and right neighbours, averaged around the same eight points.
    const Wide sh = Four(p.At(0, -1), p.At(0, 1), p.At(-2, -1), p.At(-2, 1), w[0]) +
                    Four(p.At(0, -1), p.At(0, 1), p.At(2, -1), p.At(2, 1), w[1]) +
                    One(p.At(0, 1), w[2]) + One(p.At(0, -1), w[3]) +
                    Two(p.At(-2, 1), p.At(0, 1), w[4]) + Two(p.At(2, -1), p.At(0, -1), w[5]) +
                    Two(p.At(2, 1), p.At(0, 1), w[6]) + Two(p.At(-2, -1), p.At(0, -1), w[7]);

    pixel->sample[0] = G::Estimate(Mean(sh, sg, total, centre));
    pixel->sample[1] = G::Copy(centre);
    // If only north had a weight, say 10, with centre 100, green 110 two rows up and 60 directly
    // above: sv is 600, sg is 1050, and -450 / 10 + 100 = 55.
    pixel->sample[2] = G::Estimate(Mean(sv, sg, total, centre));
    return pixel;
}

// The counterpart for red and blue sites: the centre's own colour goes to sample 2, the opposite
// one, found on the diagonals, to sample 0, and the estimated green to sample 1.
template <typename Sample, typename Pixel>
Pixel* InterpolateChromaSite(const BayerImageView<Pixel>& destination,
                             const BayerImageView<Sample>& source, std::uint32_t row,
                             std::uint32_t col) {
    using G = Group<Sample, Pixel>;
    using Wide = typename G::Wide;
    const Neighbourhood<Sample> p(source, row, col);
    Pixel* pixel = destination.Data() + std::size_t(row) * destination.Stride() + col;
    const std::int32_t centre = p.At(0, 0);

    // Same direction order as for green sites, with only the diagonal functions replaced.
    const std::int32_t gradient[8] = {
        GradientNorth(source, row, col),
        GradientSouth(source, row, col),
        GradientEast(source, row, col),
        GradientWest(source, row, col),
        ChromaGradientNorthEast(source, row, col),
        ChromaGradientSouthWest(source, row, col),
        ChromaGradientSouthEast(source, row, col),
        ChromaGradientNorthWest(source, row, col),
    };
    Wide w[8];
    const Wide total = Weigh(gradient, w);
    // With every gradient zero the four diagonal neighbours are equal, and so are the four
    // adjacent greens, so one of each is enough.
    if (total == 0) {
        pixel->sample[0] = G::Copy(p.At(-1, -1));
        pixel->sample[1] = G::Copy(p.At(-1, 0));
        pixel->sample[2] = G::Copy(centre);
        return pixel;
    }

    // The centre's own colour recurs two pixels away in all eight directions, so each term is the
    // mean of the centre and that sample.
    const Wide sc = Two(centre, p.At(-2, 0), w[0]) + Two(centre, p.At(2, 0), w[1]) +
                    Two(centre, p.At(0, 2), w[2]) + Two(centre, p.At(0, -2), w[3]) +
                    Two(centre, p.At(-2, 2), w[4]) + Two(centre, p.At(2, -2), w[5]) +
                    Two(centre, p.At(2, 2), w[6]) + Two(centre, p.At(-2, -2), w[7]);
    // Orthogonal directions have a green sample right at the point one step away; diagonal ones
    // average the four greens around it.
    const Wide sg = One(p.At(-1, 0), w[0]) + One(p.At(1, 0), w[1]) + One(p.At(0, 1), w[2]) +
                    One(p.At(0, -1), w[3]) +
                    Four(p.At(-2, 1), p.At(-1, 2), p.At(0, 1), p.At(-1, 0), w[4]) +
                    Four(p.At(2, -1), p.At(1, -2), p.At(0, -1), p.At(1, 0), w[5]) +
                    Four(p.At(2, 1), p.At(1, 2), p.At(0, 1), p.At(1, 0), w[6]) +
                    Four(p.At(-2, -1), p.At(-1, -2), p.At(0, -1), p.At(-1, 0), w[7]);
    // Here the roles turn round: the diagonals hit the opposite colour directly, and orthogonal
    // directions average two samples.
    const Wide sx = Two(p.At(-1, -1), p.At(-1, 1), w[0]) + Two(p.At(1, -1), p.At(1, 1), w[1]) +
                    Two(p.At(-1, 1), p.At(1, 1), w[2]) + Two(p.At(-1, -1), p.At(1, -1), w[3]) +
                    One(p.At(-1, 1), w[4]) + One(p.At(1, -1), w[5]) + One(p.At(1, 1), w[6]) +
                    One(p.At(-1, -1), w[7]);

    // Both estimates subtract the same sum sc, as both are differences from the centre's own
    // colour.
    pixel->sample[0] = G::Estimate(Mean(sx, sc, total, centre));
    pixel->sample[1] = G::Estimate(Mean(sg, sc, total, centre));
    pixel->sample[2] = G::Copy(centre);
    return pixel;
}

// The templates are defined in this source file, so other translation units can link only to the
// types instantiated here. A new gradient function needs an entry in this list if it is called
// from outside.
#define VT2_GRADIENTS(Sample)                                                                   \
    template std::int32_t GradientNorth(const BayerImageView<Sample>&, std::uint32_t,           \
                                        std::uint32_t);                                         \
    template std::int32_t GradientSouth(const BayerImageView<Sample>&, std::uint32_t,           \
                                        std::uint32_t);                                         \
    template std::int32_t GradientEast(const BayerImageView<Sample>&, std::uint32_t,            \
                                       std::uint32_t);                                          \
    template std::int32_t GradientWest(const BayerImageView<Sample>&, std::uint32_t,            \
                                       std::uint32_t);                                          \
    template std::int32_t GreenGradientNorthEast(const BayerImageView<Sample>&, std::uint32_t,  \
                                                 std::uint32_t);                                \
    template std::int32_t GreenGradientSouthWest(const BayerImageView<Sample>&, std::uint32_t,  \
                                                 std::uint32_t);                                \
    template std::int32_t GreenGradientSouthEast(const BayerImageView<Sample>&, std::uint32_t,  \
                                                 std::uint32_t);                                \
    template std::int32_t GreenGradientNorthWest(const BayerImageView<Sample>&, std::uint32_t,  \
                                                 std::uint32_t);                                \
    template std::int32_t ChromaGradientNorthEast(const BayerImageView<Sample>&, std::uint32_t, \
                                                  std::uint32_t);                               \
    template std::int32_t ChromaGradientSouthWest(const BayerImageView<Sample>&, std::uint32_t, \
                                                  std::uint32_t);                               \
    template std::int32_t ChromaGradientSouthEast(const BayerImageView<Sample>&, std::uint32_t, \
                                                  std::uint32_t);                               \
    template std::int32_t ChromaGradientNorthWest(const BayerImageView<Sample>&, std::uint32_t, \
                                                  std::uint32_t);

// Takes sample and pixel type together, because the output shift and clamp depend on the pair.
#define VT2_INTERPOLATORS(Sample, Pixel)                                                \
    template Pixel* InterpolateGreenSite(const BayerImageView<Pixel>&,                  \
                                         const BayerImageView<Sample>&, std::uint32_t,  \
                                         std::uint32_t);                                \
    template Pixel* InterpolateChromaSite(const BayerImageView<Pixel>&,                 \
                                          const BayerImageView<Sample>&, std::uint32_t, \
                                          std::uint32_t);

// Gradients depend on the sample type alone, so two instantiations serve all six interpolator
// pairs. No pair widens 8-bit samples into 16-bit pixels.
VT2_GRADIENTS(std::uint8_t)
VT2_GRADIENTS(std::uint16_t)
VT2_INTERPOLATORS(std::uint8_t, BayerPixel3x8)
VT2_INTERPOLATORS(std::uint8_t, BayerPixel4x8)
VT2_INTERPOLATORS(std::uint16_t, BayerPixel3x8)
VT2_INTERPOLATORS(std::uint16_t, BayerPixel4x8)
VT2_INTERPOLATORS(std::uint16_t, BayerPixel3x16)
VT2_INTERPOLATORS(std::uint16_t, BayerPixel4x16)

#undef VT2_GRADIENTS
#undef VT2_INTERPOLATORS
