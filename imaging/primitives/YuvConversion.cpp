#include "imaging/primitives/YuvConversion.h"

#include <array>

namespace Vantrel2 {
namespace primitives {

namespace {

constexpr int Term(int sample, int offset, int coefficient) {
    // Right shift of a negative value is arithmetic on every compiler this builds with.
    return ((sample - offset) * 128 * coefficient) >> 16;
}

// Each term depends on one sample only, so a table per term gives the exact arithmetic with
// one load per term.
struct TermTables {
    std::array<int16_t, 256> y;
    std::array<int16_t, 256> crToR;
    std::array<int16_t, 256> crToG;
    std::array<int16_t, 256> cbToG;
    std::array<int16_t, 256> cbToB;
    int rounding;
};

constexpr TermTables MakeTables(int kY, int kGcb, int rounding) {
    TermTables t{};
    for (int s = 0; s < 256; ++s) {
        t.y[s] = static_cast<int16_t>(Term(s, 16, kY));
        t.crToR[s] = static_cast<int16_t>(Term(s, 128, 13074));
        t.crToG[s] = static_cast<int16_t>(Term(s, 128, -6660));
        t.cbToG[s] = static_cast<int16_t>(Term(s, 128, -kGcb));
        t.cbToB[s] = static_cast<int16_t>(Term(s, 128, 16523));
    }
    t.rounding = rounding;
    return t;
}

constexpr TermTables k411 = MakeTables(9536, 3203, 0);
constexpr TermTables kOther = MakeTables(9535, 3211, 8);

// The 16-bit saturating sum of the terms never saturates: the extremes stay inside int16.
static_assert(Term(255, 16, 9536) + Term(255, 128, 16523) + 8 < 32767, "sum fits 16 bits");
static_assert(Term(0, 16, 9536) + Term(0, 128, 16523) > -32768, "sum fits 16 bits");
static_assert(Term(0, 16, 9536) + Term(255, 128, -6660) + Term(255, 128, -3211) > -32768,
              "sum fits 16 bits");

inline uint8_t Clamp(int value) {
    value >>= 4;
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The chroma part of one group, with the rounding folded into each channel.
struct Chroma {
    int r, g, b;
};

inline Chroma GroupChroma(const TermTables& t, uint8_t cb, uint8_t cr) {
    return Chroma{t.crToR[cr] + t.rounding, t.crToG[cr] + t.cbToG[cb] + t.rounding,
                  t.cbToB[cb] + t.rounding};
}

template <YuvColorLayout L>
struct Layout;
template <>
struct Layout<YuvColorLayout::Bgr> {
    static constexpr int kChannels = 3, kR = 2, kB = 0;
};
template <>
struct Layout<YuvColorLayout::Rgb> {
    static constexpr int kChannels = 3, kR = 0, kB = 2;
};
template <>
struct Layout<YuvColorLayout::Bgra> {
    static constexpr int kChannels = 4, kR = 2, kB = 0;
};
template <>
struct Layout<YuvColorLayout::Rgba> {
    static constexpr int kChannels = 4, kR = 0, kB = 2;
};

template <YuvColorLayout L>
inline void Store(uint8_t* out, int yTerm, const Chroma& c, uint8_t alpha) {
    out[Layout<L>::kR] = Clamp(yTerm + c.r);
    out[1] = Clamp(yTerm + c.g);
    out[Layout<L>::kB] = Clamp(yTerm + c.b);
    if (Layout<L>::kChannels == 4) {
        out[3] = alpha;
    }
}

template <YuvColorLayout L>
void Rows411(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
             long width, long height, uint8_t alpha) {
    constexpr int n = Layout<L>::kChannels;
    const TermTables& t = k411;
    for (long row = 0; row < height; ++row) {
        const uint8_t* s = src + row * srcStep;
        uint8_t* d = dst + row * dstStep;
        for (long x = 0; x < width; x += 4, s += 6, d += 4 * n) {
            const Chroma c = GroupChroma(t, s[0], s[3]);
            Store<L>(d, t.y[s[1]], c, alpha);
            Store<L>(d + n, t.y[s[2]], c, alpha);
            Store<L>(d + 2 * n, t.y[s[4]], c, alpha);
            Store<L>(d + 3 * n, t.y[s[5]], c, alpha);
        }
    }
}

template <YuvColorLayout L>
void Rows422(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
             long width, long height, uint8_t alpha) {
    constexpr int n = Layout<L>::kChannels;
    const TermTables& t = kOther;
    for (long row = 0; row < height; ++row) {
        const uint8_t* s = src + row * srcStep;
        uint8_t* d = dst + row * dstStep;
        for (long x = 0; x < width; x += 2, s += 4, d += 2 * n) {
            const Chroma c = GroupChroma(t, s[0], s[2]);
            Store<L>(d, t.y[s[1]], c, alpha);
            Store<L>(d + n, t.y[s[3]], c, alpha);
        }
    }
}

template <YuvColorLayout L>
void Rows444(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
             long width, long height, uint8_t alpha) {
    constexpr int n = Layout<L>::kChannels;
    const TermTables& t = kOther;
    for (long row = 0; row < height; ++row) {
        const uint8_t* s = src + row * srcStep;
        uint8_t* d = dst + row * dstStep;
        for (long x = 0; x < width; ++x, s += 3, d += n) {
            Store<L>(d, t.y[s[1]], GroupChroma(t, s[0], s[2]), alpha);
        }
    }
}

typedef void (*RowsFunction)(const uint8_t*, std::ptrdiff_t, uint8_t*, std::ptrdiff_t, long, long,
                             uint8_t);

int Check(const uint8_t* src, std::ptrdiff_t srcStep, long srcRowBytes, const uint8_t* dst,
          std::ptrdiff_t dstStep, long width, long height, long groupWidth, YuvColorLayout layout) {
    if (src == nullptr || dst == nullptr) {
        return StatusNullPtrErr;
    }
    if (width <= 0 || height <= 0 || width % groupWidth != 0) {
        return StatusSizeErr;
    }
    const long channels =
        (layout == YuvColorLayout::Bgra || layout == YuvColorLayout::Rgba) ? 4 : 3;
    if (srcStep < srcRowBytes || dstStep < width * channels) {
        return StatusStepErr;
    }
    return StatusOk;
}

template <RowsFunction Bgr, RowsFunction Rgb, RowsFunction Bgra, RowsFunction Rgba>
RowsFunction Select(YuvColorLayout layout) {
    switch (layout) {
        case YuvColorLayout::Bgr:
            return Bgr;
        case YuvColorLayout::Rgb:
            return Rgb;
        case YuvColorLayout::Bgra:
            return Bgra;
        case YuvColorLayout::Rgba:
            return Rgba;
    }
    return nullptr;
}

int Run(RowsFunction rows, int status, const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
        std::ptrdiff_t dstStep, long width, long height, uint8_t alpha) {
    if (status != StatusOk) {
        return status;
    }
    if (rows == nullptr) {
        return StatusSizeErr;
    }
    rows(src, srcStep, dst, dstStep, width, height, alpha);
    return StatusOk;
}

}  // namespace

Status Yuv411ToColor_8u(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                        std::ptrdiff_t dstStep, Size size, YuvColorLayout layout, uint8_t alpha) {
    const long width = size.width;
    const long height = size.height;
    const int status = Check(src, srcStep, width / 4 * 6, dst, dstStep, width, height, 4, layout);
    RowsFunction rows =
        Select<Rows411<YuvColorLayout::Bgr>, Rows411<YuvColorLayout::Rgb>,
               Rows411<YuvColorLayout::Bgra>, Rows411<YuvColorLayout::Rgba>>(layout);
    return Run(rows, status, src, srcStep, dst, dstStep, width, height, alpha);
}

Status Yuv422ToColor_8u(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                        std::ptrdiff_t dstStep, Size size, YuvColorLayout layout, uint8_t alpha) {
    const long width = size.width;
    const long height = size.height;
    const int status = Check(src, srcStep, width * 2, dst, dstStep, width, height, 2, layout);
    RowsFunction rows =
        Select<Rows422<YuvColorLayout::Bgr>, Rows422<YuvColorLayout::Rgb>,
               Rows422<YuvColorLayout::Bgra>, Rows422<YuvColorLayout::Rgba>>(layout);
    return Run(rows, status, src, srcStep, dst, dstStep, width, height, alpha);
}

Status Yuv444ToColor_8u(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                        std::ptrdiff_t dstStep, Size size, YuvColorLayout layout, uint8_t alpha) {
    const long width = size.width;
    const long height = size.height;
    const int status = Check(src, srcStep, width * 3, dst, dstStep, width, height, 1, layout);
    RowsFunction rows =
        Select<Rows444<YuvColorLayout::Bgr>, Rows444<YuvColorLayout::Rgb>,
               Rows444<YuvColorLayout::Bgra>, Rows444<YuvColorLayout::Rgba>>(layout);
    return Run(rows, status, src, srcStep, dst, dstStep, width, height, alpha);
}

}  // namespace primitives
}  // namespace Vantrel2
