#ifndef VANTREL2_IMAGING_PRIMITIVES_PRIMITIVETYPES_H
#define VANTREL2_IMAGING_PRIMITIVES_PRIMITIVETYPES_H

#include <cstddef>
#include <cstdint>

// The imaging primitives of the library: whole-image operations on raw pixel buffers, each
// returning a status (0 success, a negative code for the first argument it refuses). Steps are
// bytes from the start of one row to the next; sizes are pixels.
namespace Vantrel2 {
namespace prim {

typedef int Status;

enum : Status {
    StsNoErr = 0,
    StsBadArgErr = -5,   // an argument outside what the operation supports
    StsSizeErr = -6,     // a width or height of zero or less
    StsNullPtrErr = -8,  // a null buffer
    StsMemAllocErr = -9,
    StsStepErr = -14  // a step shorter than the row it has to hold
};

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
        return StsNullPtrErr;
    }
    if (!SizeOk(size)) {
        return StsSizeErr;
    }
    if (!StepOk(srcStep, size, srcPixelBytes) || !StepOk(dstStep, size, dstPixelBytes)) {
        return StsStepErr;
    }
    return StsNoErr;
}

inline Status CheckInPlace(const void* data, std::ptrdiff_t step, long pixelBytes, Size size) {
    return CheckSrcDst(data, step, pixelBytes, data, step, pixelBytes, size);
}

template <class T>
inline T* Row(T* base, std::ptrdiff_t step, long row) {
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(base) +
                                static_cast<std::ptrdiff_t>(row) * step);
}

}  // namespace detail

}  // namespace prim
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_PRIMITIVETYPES_H
