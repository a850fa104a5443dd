/*
 * Checks three converters from packed YUV to colour against a reference model built from lookup
 * tables and floor division. Hand-worked values come first; sweeps then cover all 2^24 luma and
 * chroma combinations, followed by mixed widths, layouts and strides. Convert runs a kernel into a
 * tightly packed destination, and Reference::Matches judges one pixel given as blue, green, red,
 * so red-first output is reordered before the check. The 4:1:1 kernel is held to k411, the 4:2:2
 * and 4:4:4 kernels to kOther. The last test checks that refused calls return their status and
 * write nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/primitives/YuvConversion.h"

using namespace Vantrel2::primitives;

namespace {

// The fixed-point rule written independently of the library: floor division instead of
// shifts, 16-bit saturation of the sum, then the final shift and the 0..255 clamp. The terms
// are tabulated once so the sweeps stay quick under the sanitizers.
struct Reference {
    // Sums are in sixteenths of an output step, so a rounding of 8 adds one half and 0 truncates.
    int kY, kGcb, rounding;
    int y[256], crToR[256], crToG[256], cbToG[256], cbToB[256];

    Reference(int kYIn, int kGcbIn, int roundingIn) : kY(kYIn), kGcb(kGcbIn), rounding(roundingIn) {
        for (int s = 0; s < 256; ++s) {
            // Luma is measured from 16 and chroma from 128, so Y 16 with neutral chroma gives
            // exactly zero before rounding.
            y[s] = Term(s, 16, kY);
            crToR[s] = Term(s, 128, 13074);
            crToG[s] = Term(s, 128, -6660);
            cbToG[s] = Term(s, 128, -kGcb);
            cbToB[s] = Term(s, 128, 16523);
        }
    }
    static int Term(int sample, int offset, int k) {
        // The formula reduces to (sample - offset) * k / 512. For Y 235 and k 9535 that is 219 *
        // 9535 / 512 = 4078.4, kept as 4078. Floor is what agrees with an arithmetic right shift
        // on negative values: Y 0 gives -297.97, which becomes -298, while a cast alone would give
        // -297.
        return int(std::floor(double(sample - offset) * 128.0 * k / 65536.0));
    }
    // With the constants used here the sums stay between -4429 and 8556, so this limit never
    // changes a result; it keeps the reference in step with 16-bit saturating arithmetic.
    static int Sat16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
    static int Out(int sum) {
        // Continuing Y 235 with neutral chroma: 4078 + 8 = 4086 gives 255, while 4078 without the
        // 8 is 254.9 sixteenths-reduced and gives 254.
        const int v = int(std::floor(sum / 16.0));
        return v < 0 ? 0 : (v > 255 ? 255 : v);
    }
    // Blue, green, red.
    void Bgr(int yv, int cb, int cr, int out[3]) const {
        // Green takes Cr before Cb, with saturation after each addition, because saturating sums
        // can depend on their order.
        const int ty = y[yv];
        out[0] = Out(Sat16(Sat16(ty + cbToB[cb]) + rounding));
        out[1] = Out(Sat16(Sat16(Sat16(ty + crToG[cr]) + cbToG[cb]) + rounding));
        out[2] = Out(Sat16(Sat16(ty + crToR[cr]) + rounding));
    }
    bool Matches(int yv, int cb, int cr, const uint8_t* bgr) const {
        int expect[3];
        Bgr(yv, cb, cr, expect);
        return bgr[0] == expect[0] && bgr[1] == expect[1] && bgr[2] == expect[2];
    }
};
// The two rule sets differ in more than rounding: the luma and the Cb-to-green factors are
// slightly different too, so one cannot stand in for the other.
const Reference k411{9536, 3203, 0};
const Reference kOther{9535, 3211, 8};

typedef Status (*Kernel)(const uint8_t*, std::ptrdiff_t, uint8_t*, std::ptrdiff_t, Size,
                         YuvColorLayout, uint8_t);

// The destination has no padding, so pixel x of row r starts at (r * width + x) * channels in the
// result. Source steps are in bytes.
std::vector<uint8_t> Convert(Kernel kernel, const std::vector<uint8_t>& src, std::ptrdiff_t srcStep,
                             long width, long height, YuvColorLayout layout, int channels,
                             uint8_t alpha = 255) {
    std::vector<uint8_t> dst(std::size_t(width) * height * channels, 0x77);
    EXPECT_EQ(kernel(src.data(), srcStep, dst.data(), width * channels, Size{width, height}, layout,
                     alpha),
              0);
    return dst;
}

}  // namespace

TEST(YuvConversion, WorkedExamples) {
    // 4:1:1 truncates: Y 235 gives 254; Y 16 gives black.
    const std::vector<uint8_t> row411 = {128, 16, 235, 128, 16, 235};
    // A 4:1:1 group is six bytes, Cb Y Y Cr Y Y, serving four pixels with one chroma pair; the
    // lumas here are 16, 235, 16, 235.
    EXPECT_EQ(Convert(Yuv411ToColor_8u, row411, 6, 4, 1, YuvColorLayout::Bgr, 3),
              (std::vector<uint8_t>{0, 0, 0, 254, 254, 254, 0, 0, 0, 254, 254, 254}));

    // 4:2:2 and 4:4:4 round: Y 235 gives 255.
    const std::vector<uint8_t> pair = {128, 235, 128, 235};
    EXPECT_EQ(Convert(Yuv422ToColor_8u, pair, 4, 2, 1, YuvColorLayout::Bgr, 3),
              std::vector<uint8_t>(6, 255));
    const std::vector<uint8_t> one444 = {128, 235, 128};
    EXPECT_EQ(Convert(Yuv444ToColor_8u, one444, 3, 1, 1, YuvColorLayout::Rgb, 3),
              std::vector<uint8_t>(3, 255));

    // Black pairs in every layout; the fourth byte is the alpha given.
    const std::vector<uint8_t> black = {128, 16, 128, 16};
    EXPECT_EQ(Convert(Yuv422ToColor_8u, black, 4, 2, 1, YuvColorLayout::Bgr, 3),
              std::vector<uint8_t>(6, 0));
    EXPECT_EQ(Convert(Yuv422ToColor_8u, black, 4, 2, 1, YuvColorLayout::Rgb, 3),
              std::vector<uint8_t>(6, 0));
    EXPECT_EQ(Convert(Yuv422ToColor_8u, black, 4, 2, 1, YuvColorLayout::Bgra, 4),
              (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255}));
    EXPECT_EQ(Convert(Yuv411ToColor_8u, row411, 6, 4, 1, YuvColorLayout::Rgba, 4, 9)[3], 9);
}

TEST(YuvConversion, ChromaMovesTheRightChannels) {
    for (Kernel kernel : {Yuv422ToColor_8u, Yuv444ToColor_8u}) {
        const bool is422 = kernel == Yuv422ToColor_8u;
        // Builds the smallest source the format accepts: two pixels for 4:2:2, one for 4:4:4. With
        // Y 128 the neutral pixel is 130 in all channels. Cb 200 lifts blue to 276, held at 255,
        // and lowers green to 102; Cr 200 lifts red to 245 and lowers green to 72.
        auto pixel = [&](uint8_t cb, uint8_t cr) {
            const std::vector<uint8_t> src =
                is422 ? std::vector<uint8_t>{cb, 128, cr, 128} : std::vector<uint8_t>{cb, 128, cr};
            return Convert(kernel, src, long(src.size()), is422 ? 2 : 1, 1, YuvColorLayout::Bgr, 3);
        };
        const std::vector<uint8_t> neutral = pixel(128, 128);
        const std::vector<uint8_t> blue = pixel(200, 128);
        const std::vector<uint8_t> red = pixel(128, 200);
        EXPECT_GT(blue[0], neutral[0]);
        EXPECT_LT(blue[1], neutral[1]);
        EXPECT_EQ(blue[2], neutral[2]);
        EXPECT_EQ(red[0], neutral[0]);
        EXPECT_LT(red[1], neutral[1]);
        EXPECT_GT(red[2], neutral[2]);
    }
}

// Every (Y, Cb, Cr) through each layout's kernel against the reference. The chroma of a group
// is shared, so a group's pixels step through Y while the groups step through Cb and Cr.
TEST(YuvConversion, Exhaustive444MatchesTheReference) {
    const long width = 4096, height = 4096;
    std::vector<uint8_t> src(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        // The 4096 * 4096 pixels are exactly the 2^24 triples: the low byte of the index is Y, the
        // next Cb and the top one Cr, while the storage order is Cb, Y, Cr.
        src[i * 3] = uint8_t(i >> 8);
        src[i * 3 + 1] = uint8_t(i);
        src[i * 3 + 2] = uint8_t(i >> 16);
    }
    const std::vector<uint8_t> bgr =
        Convert(Yuv444ToColor_8u, src, width * 3, width, height, YuvColorLayout::Bgr, 3);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        if (!kOther.Matches(uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), &bgr[i * 3])) {
            FAIL() << "Y " << (i & 255) << " Cb " << ((i >> 8) & 255) << " Cr " << (i >> 16);
        }
    }
}

// Byte positions inside one group of pixels that share chroma. The first pixelsPerGroup entries of
// yAt are used, in pixel order; the rest are not read.
struct GroupLayout {
    Kernel kernel;
    const Reference& reference;
    int pixelsPerGroup, bytesPerGroup;
    int cbAt, crAt;
    int yAt[4];
};

// One row per chroma pair, its 256 pixels stepping through Y; 65536 rows.
void SweepGroups(const GroupLayout& c) {
    const long width = 256, height = 65536;
    const long groups = width / c.pixelsPerGroup;
    std::vector<uint8_t> src(std::size_t(height) * groups * c.bytesPerGroup);
    for (long row = 0; row < height; ++row) {
        for (long g = 0; g < groups; ++g) {
            uint8_t* group = &src[(std::size_t(row) * groups + g) * c.bytesPerGroup];
            group[c.cbAt] = uint8_t(row);
            group[c.crAt] = uint8_t(row >> 8);
            for (int p = 0; p < c.pixelsPerGroup; ++p) {
                // Within a row luma equals the column: in 4:1:1, group 3 and p = 2 give 14. The
                // check below can therefore pass x as the Y value, while row supplies Cb in its
                // low byte and Cr in its high byte.
                group[c.yAt[p]] = uint8_t(g * c.pixelsPerGroup + p);
            }
        }
    }
    const std::vector<uint8_t> bgr =
        Convert(c.kernel, src, groups * c.bytesPerGroup, width, height, YuvColorLayout::Bgr, 3);
    for (long row = 0; row < height; ++row) {
        for (long x = 0; x < width; ++x) {
            const uint8_t* got = &bgr[(std::size_t(row) * width + x) * 3];
            if (!c.reference.Matches(int(x), uint8_t(row), uint8_t(row >> 8), got)) {
                // FAIL returns from this helper only, which is enough because the tests calling it
                // do nothing afterwards.
                FAIL() << "Y " << x << " Cb " << (row & 255) << " Cr " << (row >> 8);
            }
        }
    }
}

TEST(YuvConversion, Exhaustive422MatchesTheReference) {
    SweepGroups({Yuv422ToColor_8u, kOther, 2, 4, 0, 2, {1, 3}});
}

TEST(YuvConversion, Exhaustive411MatchesTheReference) {
    SweepGroups({Yuv411ToColor_8u, k411, 4, 6, 0, 3, {1, 2, 4, 5}});
}

// The kernels run 16 pixels at a time where the processor allows and finish each row pixel by
// pixel: every layout of both parts, at widths that are not multiples of 16, matches the
// reference.
TEST(YuvConversion, BlockedRowsMatchTheReferenceInEveryLayout) {
    // blue and red are byte positions in an output pixel; green is at 1 in all four layouts.
    struct Layout {
        YuvColorLayout layout;
        int channels, blue, red;
    } layouts[] = {{YuvColorLayout::Bgr, 3, 0, 2},
                   {YuvColorLayout::Rgb, 3, 2, 0},
                   {YuvColorLayout::Bgra, 4, 0, 2},
                   {YuvColorLayout::Rgba, 4, 2, 0}};
    struct Source {
        Kernel kernel;
        const Reference& reference;
        int pixelsPerGroup, bytesPerGroup, cbAt, crAt;
        int yAt[4];
        // Widths must be multiples of pixelsPerGroup, because the kernels refuse a partial group.
        std::vector<long> widths;
    } sources[] = {
        {Yuv411ToColor_8u, k411, 4, 6, 0, 3, {1, 2, 4, 5}, {4, 12, 16, 20, 32, 36, 52, 68}},
        {Yuv422ToColor_8u, kOther, 2, 4, 0, 2, {1, 3}, {2, 14, 16, 18, 30, 32, 34, 62, 66}},
        {Yuv444ToColor_8u, kOther, 1, 3, 0, 2, {1}, {1, 15, 16, 17, 31, 32, 33, 47, 65}}};
    // A linear congruential generator with a fixed start gives the same bytes on each run. The
    // unsigned arithmetic wraps by definition, and the byte is taken from higher bits because the
    // low bits of such a generator repeat quickly.
    uint32_t noise = 99;
    for (const Source& c : sources) {
        for (long width : c.widths) {
            const long height = 3;
            // Three extra bytes follow each source row, filled with noise like the rest: 20 pixels
            // of 4:1:1 are 5 groups, 30 bytes, so the step is 33.
            const long srcStep = width / c.pixelsPerGroup * c.bytesPerGroup + 3;
            std::vector<uint8_t> src(std::size_t(srcStep) * height);
            for (uint8_t& b : src) {
                noise = noise * 1103515245u + 12345u;
                b = uint8_t(noise >> 16);
            }
            for (const Layout& l : layouts) {
                const std::vector<uint8_t> out =
                    Convert(c.kernel, src, srcStep, width, height, l.layout, l.channels, 77);
                for (long r = 0; r < height; ++r) {
                    for (long x = 0; x < width; ++x) {
                        // Pixel 13 of a 4:1:1 row belongs to group 3, which starts at byte 18, and
                        // takes its luma from yAt[1], byte 20 of the row.
                        const uint8_t* group =
                            &src[r * srcStep + (x / c.pixelsPerGroup) * c.bytesPerGroup];
                        const uint8_t* got = &out[(r * width + x) * l.channels];
                        const uint8_t bgr[3] = {got[l.blue], got[1], got[l.red]};
                        ASSERT_TRUE(c.reference.Matches(group[c.yAt[x % c.pixelsPerGroup]],
                                                        group[c.cbAt], group[c.crAt], bgr))
                            << c.pixelsPerGroup << " pixels per group, width " << width << " row "
                            << r << " pixel " << x;
                        if (l.channels == 4) {
                            ASSERT_EQ(got[3], 77);
                        }
                    }
                }
            }
        }
    }
}

TEST(YuvConversion, LayoutsMirrorAndStridesAreHonoured) {
    struct Case {
        Kernel kernel;
        long width, rowBytes;
    } cases[] = {{Yuv411ToColor_8u, 8, 12}, {Yuv422ToColor_8u, 6, 12}, {Yuv444ToColor_8u, 5, 15}};
    for (const Case& c : cases) {
        const long height = 3, pad = 7;
        std::vector<uint8_t> packed(std::size_t(c.rowBytes) * height);
        for (std::size_t i = 0; i < packed.size(); ++i) {
            packed[i] = uint8_t(i * 37 + 11);
        }
        // The padding is 0xFF, so a kernel that ignored the source step would read it as samples
        // from the second row on and miss the packed result.
        std::vector<uint8_t> padded(std::size_t(c.rowBytes + pad) * height, 0xFF);
        for (long r = 0; r < height; ++r) {
            std::copy(packed.begin() + r * c.rowBytes, packed.begin() + (r + 1) * c.rowBytes,
                      padded.begin() + r * (c.rowBytes + pad));
        }
        const std::vector<uint8_t> bgr =
            Convert(c.kernel, packed, c.rowBytes, c.width, height, YuvColorLayout::Bgr, 3);
        EXPECT_EQ(
            Convert(c.kernel, padded, c.rowBytes + pad, c.width, height, YuvColorLayout::Bgr, 3),
            bgr);
        const std::vector<uint8_t> rgb =
            Convert(c.kernel, packed, c.rowBytes, c.width, height, YuvColorLayout::Rgb, 3);
        const std::vector<uint8_t> rgba =
            Convert(c.kernel, packed, c.rowBytes, c.width, height, YuvColorLayout::Rgba, 4, 200);
        for (long i = 0; i < c.width * height; ++i) {
            EXPECT_EQ(rgb[i * 3], bgr[i * 3 + 2]);
            EXPECT_EQ(rgb[i * 3 + 1], bgr[i * 3 + 1]);
            EXPECT_EQ(rgb[i * 3 + 2], bgr[i * 3]);
            EXPECT_EQ(0, std::memcmp(&rgba[i * 4], &rgb[i * 3], 3));
            EXPECT_EQ(rgba[i * 4 + 3], 200);
        }

        // A padded destination keeps its padding.
        const long dstStep = c.width * 4 + 5;
        // The kernel is called directly because Convert cannot give a padded destination. Five
        // bytes follow each row, including the last, and must keep the filler.
        std::vector<uint8_t> dst(std::size_t(dstStep) * height, 0x3C);
        ASSERT_EQ(c.kernel(packed.data(), c.rowBytes, dst.data(), dstStep, Size{c.width, height},
                           YuvColorLayout::Bgra, 255),
                  0);
        for (long r = 0; r < height; ++r) {
            for (long x = c.width * 4; x < dstStep; ++x) {
                EXPECT_EQ(dst[r * dstStep + x], 0x3C);
            }
        }
    }
}

TEST(YuvConversion, RefusalsTouchNothing) {
    std::vector<uint8_t> src(64, 128);
    std::vector<uint8_t> dst(256, 0x11);
    struct Case {
        const char* what;
        Kernel kernel;
        const uint8_t* src;
        std::ptrdiff_t srcStep;
        std::ptrdiff_t dstStep;
        long width, height;
        int status;
    } cases[] = {
        {"4:1:1 width not a multiple of 4", Yuv411ToColor_8u, src.data(), 9, 18, 6, 1, -6},
        {"4:2:2 odd width", Yuv422ToColor_8u, src.data(), 6, 9, 3, 1, -6},
        {"no rows", Yuv444ToColor_8u, src.data(), 3, 3, 1, 0, -6},
        {"negative width", Yuv444ToColor_8u, src.data(), 3, 3, -1, 1, -6},
        {"null source", Yuv422ToColor_8u, nullptr, 4, 6, 2, 1, -8},
        {"4:1:1 source step short", Yuv411ToColor_8u, src.data(), 5, 12, 4, 2, -14},
        {"4:2:2 source step short", Yuv422ToColor_8u, src.data(), 7, 12, 4, 2, -14},
        {"4:4:4 destination step short", Yuv444ToColor_8u, src.data(), 6, 5, 2, 2, -14},
    };
    // The statuses are -6 for a size, -8 for a null pointer and -14 for a step. The size cases
    // have steps that fit, for instance 9 and 18 bytes for 6 pixels of 4:1:1, so the width rule
    // alone decides. Zero rows are an error, not an empty success.
    for (const Case& c : cases) {
        EXPECT_EQ(c.kernel(c.src, c.srcStep, dst.data(), c.dstStep, Size{c.width, c.height},
                           YuvColorLayout::Bgr, 255),
                  c.status)
            << c.what;
        EXPECT_EQ(dst, std::vector<uint8_t>(256, 0x11)) << c.what;
    }
    // A null destination needs its own call, as the loop passes dst throughout.
    EXPECT_EQ(Yuv444ToColor_8u(src.data(), 3, nullptr, 3, Size{1, 1}, YuvColorLayout::Bgr, 0),
              StatusNullPtrErr);
}
