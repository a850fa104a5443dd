#ifndef VANTREL2_IMAGING_PRIMITIVES_PRIMITIVETYPES_H
#define VANTREL2_IMAGING_PRIMITIVES_PRIMITIVETYPES_H

#include <cstddef>
#include <cstdint>

#include "imaging/primitives/PrimitiveStatus.h"
#include "platform/ByteOrder.h"

// Shapes of the copy, scaling and colour primitives: whole-image operations on raw pixel
// buffers, each returning a PrimitiveStatus (0 success, a negative code for the first argument it
// refuses). Steps are bytes from the start of one row to the next, held in pointer-sized
// integers so that no row offset can overflow; sizes are pixels.
namespace Vantrel2 {
namespace primitives {

typedef int Status;

// Beyond the shared codes: an argument outside what the operation supports.
constexpr Status StatusBadArgErr = -5;

struct Size {
    long width;
    long height;
};

namespace detail {

inline bool SizeOk(Size size) {
    return size.width > 0 && size.height > 0;
}

inline bool StepOk(std::ptrdiff_t step, Size size, long bytesPerPixel) {
    return step >= static_cast<std::ptrdiff_t>(size.width) * bytesPerPixel;
}

// The common argument check of a one-source, one-destination operation.
inline Status CheckSrcDst(const void* src, std::ptrdiff_t srcStep, long srcPixelBytes,
                          const void* dst, std::ptrdiff_t dstStep, long dstPixelBytes, Size size) {
    if (src == nullptr || dst == nullptr) {
        return StatusNullPtrErr;
    }
    if (!SizeOk(size)) {
        return StatusSizeErr;
    }
    if (!StepOk(srcStep, size, srcPixelBytes) || !StepOk(dstStep, size, dstPixelBytes)) {
        return StatusStepErr;
    }
    return StatusOk;
}

inline Status CheckInPlace(const void* data, std::ptrdiff_t step, long pixelBytes, Size size) {
    return CheckSrcDst(data, step, pixelBytes, data, step, pixelBytes, size);
}

// Whether the processor has the byte-shuffle instructions the row kernels use.
inline bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Samples of more than one byte are read and written through these: an image's rows may start
// at any address (an odd stride, a caller's buffer one byte in), and a plain load there is
// undefined. They compile to the same single move as a plain access.
template <class T>
inline T Load(const T* at) {
    return platform::LoadHost<T>(at);
}

template <class T>
inline void Store(T* at, T value) {
    platform::StoreHost<T>(at, value);
}

template <class T>
inline T* Row(T* base, std::ptrdiff_t step, long row) {
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(base) +
                                static_cast<std::ptrdiff_t>(row) * step);
}

}  // namespace detail

}  // namespace primitives
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_PRIMITIVETYPES_H
