/*
 * Moves pixels between strided images while copying, dropping, duplicating or reordering channels,
 * or fills one channel. Each operation first checks its arguments and returns the failing status
 * before it writes anything, then works row by row, so padding between rows is left alone. Plain
 * copies go through memmove; other operations use a shared row walker or a loop of their own, and
 * several hand each row to the row kernels. Channel orders are checked up front because they are
 * later used as array indices without another test.
 */
#include "imaging/primitives/PrimitiveCopy.h"

#include <cstring>

#include "imaging/primitives/PrimitiveRowKernels.h"

namespace Vantrel2 {
namespace primitives {

using detail::CheckInPlace;
using detail::CheckSrcDst;
using detail::Row;

namespace {

// Works on bytes alone, so pixelBytes is all that separates the one-, three- and four-channel
// copies.
Status CopyRows(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
                Size size, long pixelBytes) {
    const Status status = CheckSrcDst(src, srcStep, pixelBytes, dst, dstStep, pixelBytes, size);
    if (status != StatusOk) {
        return status;
    }
    const size_t rowBytes = static_cast<size_t>(size.width) * pixelBytes;
    // With no padding on either side the image is one block and a single move does it: 4 rows of
    // 10 three-byte pixels with both steps 30 move 120 bytes at once. Padding or unequal steps
    // lead to the row loop below, which must not touch the bytes between rows.
    if (srcStep == dstStep && static_cast<size_t>(srcStep) == rowBytes) {
        std::memmove(dst, src, rowBytes * size.height);
        return StatusOk;
    }
    for (long y = 0; y < size.height; ++y) {
        std::memmove(Row(dst, dstStep, y), Row(src, srcStep, y), rowBytes);
    }
    return StatusOk;
}

// Checks the arguments, then hands `row` each source row and its destination row.
template <class S, class D, class RowFn>
Status ForEachRow(const S* src, std::ptrdiff_t srcStep, long srcPixelBytes, D* dst,
                  std::ptrdiff_t dstStep, long dstPixelBytes, Size size, RowFn row) {
    // Pixel sizes are passed in bytes rather than derived from S and D, because an element is one
    // sample and not a whole pixel: four 16-bit channels make 8.
    const Status status =
        CheckSrcDst(src, srcStep, srcPixelBytes, dst, dstStep, dstPixelBytes, size);
    if (status != StatusOk) {
        return status;
    }
    for (long y = 0; y < size.height; ++y) {
        row(Row(src, srcStep, y), Row(dst, dstStep, y));
    }
    return StatusOk;
}

}  // namespace

Status Copy_8u_C1R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
                   Size size) {
    return CopyRows(src, srcStep, dst, dstStep, size, 1);
}

Status Copy_8u_C3R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
                   Size size) {
    return CopyRows(src, srcStep, dst, dstStep, size, 3);
}

Status Copy_8u_C4R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
                   Size size) {
    return CopyRows(src, srcStep, dst, dstStep, size, 4);
}

Status Copy_8u_AC4C3R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                      std::ptrdiff_t dstStep, Size size) {
    // The lambda borrows size by reference, which holds because ForEachRow has finished calling it
    // by the time it returns.
    return ForEachRow(src, srcStep, 4, dst, dstStep, 3, size,
                      [&](const uint8_t* s, uint8_t* d) { kernels::Drop4To3(s, d, size.width); });
}

Status Copy_16u_AC4C3R(const uint16_t* src, std::ptrdiff_t srcStep, uint16_t* dst,
                       std::ptrdiff_t dstStep, Size size) {
    // Bytes, not samples: either row may start at an odd address.
    return ForEachRow(src, srcStep, 8, dst, dstStep, 6, size, [&](const uint16_t* s, uint16_t* d) {
        const auto* from = reinterpret_cast<const uint8_t*>(s);
        auto* to = reinterpret_cast<uint8_t*>(d);
        // Pixel 2, for example, is read at byte 16 and written at byte 12; the last two bytes of
        // each source pixel are skipped.
        for (long x = 0; x < size.width; ++x) {
            std::memcpy(to + 6 * x, from + 8 * x, 6);
        }
    });
}

Status Copy_8u_C3AC4R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                      std::ptrdiff_t dstStep, Size size) {
    // Byte stores only: the fourth byte may be written by another thread at the same time.
    return ForEachRow(src, srcStep, 3, dst, dstStep, 4, size, [&](const uint8_t* s, uint8_t* d) {
        for (long x = 0; x < size.width; ++x) {
            d[4 * x] = s[3 * x];
            d[4 * x + 1] = s[3 * x + 1];
            d[4 * x + 2] = s[3 * x + 2];
        }
    });
}

Status Dup_8u_C1C3R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                    std::ptrdiff_t dstStep, Size size) {
    return ForEachRow(src, srcStep, 1, dst, dstStep, 3, size,
                      [&](const uint8_t* s, uint8_t* d) { kernels::Dup1To3(s, d, size.width); });
}

Status Dup_8u_C1C4R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                    std::ptrdiff_t dstStep, Size size, uint8_t fourth) {
    return ForEachRow(src, srcStep, 1, dst, dstStep, 4, size, [&](const uint8_t* s, uint8_t* d) {
        kernels::Dup1To4(s, d, size.width, fourth);
    });
}

Status Dup_8u_C1AC4R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                     std::ptrdiff_t dstStep, Size size) {
    // Byte stores only: the fourth byte may be written by another thread at the same time.
    return ForEachRow(src, srcStep, 1, dst, dstStep, 4, size, [&](const uint8_t* s, uint8_t* d) {
        for (long x = 0; x < size.width; ++x) {
            d[4 * x] = s[x];
            d[4 * x + 1] = s[x];
            d[4 * x + 2] = s[x];
        }
    });
}

namespace {

// Each of `count` entries names one of `choices` channels.
bool OrderOk(const int* order, int count, int choices) {
    if (order == nullptr) {
        return false;
    }
    for (int c = 0; c < count; ++c) {
        // An entry out of range would make the swaps read outside the current pixel. Repeats are
        // allowed: {0, 0, 0} spreads the first channel over all three.
        if (order[c] < 0 || order[c] >= choices) {
            return false;
        }
    }
    return true;
}

}  // namespace

Status SwapChannels_8u_C3R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                           std::ptrdiff_t dstStep, Size size, const int order[3]) {
    const Status status = CheckSrcDst(src, srcStep, 3, dst, dstStep, 3, size);
    if (status != StatusOk) {
        return status;
    }
    // OrderOk refuses null too, but this earlier test reports it as StatusNullPtrErr instead of
    // StatusBadArgErr. The image arguments are checked before the order, so their error wins when
    // both are wrong.
    if (order == nullptr) {
        return StatusNullPtrErr;
    }
    if (!OrderOk(order, 3, 3)) {
        return StatusBadArgErr;
    }
    for (long y = 0; y < size.height; ++y) {
        kernels::Shuffle3(Row(src, srcStep, y), Row(dst, dstStep, y), size.width, order);
    }
    return StatusOk;
}

Status SwapChannels_8u_C3C4R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                             std::ptrdiff_t dstStep, Size size, const int order[4], uint8_t value) {
    const Status status = CheckSrcDst(src, srcStep, 3, dst, dstStep, 4, size);
    if (status != StatusOk) {
        return status;
    }
    if (order == nullptr) {
        return StatusNullPtrErr;
    }
    // Four choices although the source has three channels, since 3 selects value. With order {2,
    // 1, 0, 3} and value 255, the pixel 10, 20, 30 becomes 30, 20, 10, 255.
    if (!OrderOk(order, 4, 4)) {
        return StatusBadArgErr;
    }
    for (long y = 0; y < size.height; ++y) {
        kernels::Shuffle3To4(Row(src, srcStep, y), Row(dst, dstStep, y), size.width, order, value);
    }
    return StatusOk;
}

// Passing one buffer as both source and destination relies on Shuffle3 working in place: it must
// read a pixel's bytes before it overwrites them.
Status SwapChannels_8u_C3IR(uint8_t* srcDst, std::ptrdiff_t step, Size size, const int order[3]) {
    return SwapChannels_8u_C3R(srcDst, step, srcDst, step, size, order);
}

Status SwapChannels_8u_C4IR(uint8_t* srcDst, std::ptrdiff_t step, Size size, const int order[4]) {
    const Status status = CheckInPlace(srcDst, step, 4, size);
    if (status != StatusOk) {
        return status;
    }
    if (order == nullptr) {
        return StatusNullPtrErr;
    }
    if (!OrderOk(order, 4, 4)) {
        return StatusBadArgErr;
    }
    for (long y = 0; y < size.height; ++y) {
        uint8_t* d = Row(srcDst, step, y);
        for (long x = 0; x < size.width; ++x) {
            // The copy is needed because the stores below overwrite their own source. Without it,
            // order {1, 0, 2, 3} would read channel 0 after it had been replaced and leave the old
            // channel 1 in both places.
            uint8_t pixel[4] = {d[4 * x], d[4 * x + 1], d[4 * x + 2], d[4 * x + 3]};
            d[4 * x] = pixel[order[0]];
            d[4 * x + 1] = pixel[order[1]];
            d[4 * x + 2] = pixel[order[2]];
            d[4 * x + 3] = pixel[order[3]];
        }
    }
    return StatusOk;
}

Status Set_8u_C4CR(uint8_t value, uint8_t* dst, std::ptrdiff_t dstStep, Size size) {
    if (dst == nullptr) {
        return StatusNullPtrErr;
    }
    if (!detail::SizeOk(size)) {
        return StatusSizeErr;
    }
    // The step is checked for whole four-byte pixels, since successive writes lie four bytes apart
    // although each stores a single byte.
    if (!detail::StepOk(dstStep, size, 4)) {
        return StatusStepErr;
    }
    for (long y = 0; y < size.height; ++y) {
        uint8_t* d = Row(dst, dstStep, y);
        for (long x = 0; x < size.width; ++x) {
            d[4 * x] = value;
        }
    }
    return StatusOk;
}

}  // namespace primitives
}  // namespace Vantrel2
