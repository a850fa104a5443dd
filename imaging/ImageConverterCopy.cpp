#include <cstdint>
#include <type_traits>

#include <vantrel2/Image.h>
#include "core/InternalError.h"
#include "imaging/ImageConverter.h"
#include "imaging/primitives/PrimitiveCopy.h"
#include "imaging/primitives/PrimitiveMemory.h"
#include "imaging/primitives/PrimitiveRowKernels.h"
#include "imaging/primitives/PrimitiveScale.h"
#include "platform/ByteOrder.h"

// Copies, 16-to-8-bit reductions, adding and dropping the fourth channel, grey to colour,
// channel order, and the unpacking of 12-bit packed sources.
namespace Vantrel2 {

namespace {

// What a path reads of its two images.
struct Geometry {
    unsigned int rows;
    unsigned int cols;
    unsigned int sourceStride;
    const uint8_t* source;
    unsigned int destinationStride;
    uint8_t* destination;

    primitives::Size Region() const {
        return primitives::Size{static_cast<long>(cols), static_cast<long>(rows)};
    }
};

Geometry GeometryOf(const Image* source, Image* destination) {
    Geometry g{};
    source->GetDimensions(&g.rows, &g.cols, &g.sourceStride);
    g.source = source->GetData();
    g.destinationStride = destination->GetStride();
    g.destination = destination->GetData();
    return g;
}

const uint16_t* Words(const uint8_t* bytes) {
    return reinterpret_cast<const uint16_t*>(bytes);
}

uint16_t* Words(uint8_t* bytes) {
    return reinterpret_cast<uint16_t*>(bytes);
}

// Frees an imaging-primitives buffer on every exit.
struct ScopedBuffer {
    explicit ScopedBuffer(uint8_t* buffer) : data(buffer) {}
    ~ScopedBuffer() { primitives::Free(data); }
    ScopedBuffer(const ScopedBuffer&) = delete;
    ScopedBuffer& operator=(const ScopedBuffer&) = delete;
    uint8_t* data;
};

Error LibraryFailure(const char* operation, primitives::Status status) {
    // The texts differ only by the operation they name.
    return VT2_ERROR(ErrorImageLibraryFailure, "Failed on IPP %s call. Status: 0x%x.", operation,
                     static_cast<unsigned int>(status));
}

// Success, or the failure of the named primitive call.
Error Checked(primitives::Status status, const char* operation) {
    return status == primitives::StatusOk ? VT2_OK() : LibraryFailure(operation, status);
}

// The first three bytes of every pixel are written (with `status`); a pending alpha job owns the
// fourth, so the path ends by waiting for a fill of its own.
Error ThenAlpha(primitives::Status status, AlphaChannelSetter& alpha, Image* destination) {
    if (status != primitives::StatusOk) {
        return LibraryFailure("copy", status);
    }
    return alpha.SetAlpha(destination);
}

Error AllocationFailure() {
    return VT2_ERROR(ErrorAllocationFailed, "Failed to allocate temporary buffer.");
}

// Unpacking of 12-bit pairs: three bytes b0 b1 b2 hold p0 = b0:b1[3..0] and p1 = b2:b1[7..4].
struct Unpack16 {
    static constexpr unsigned int kBytes = 2;
    static void Pair(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t* out) {
        const uint16_t p0 = static_cast<uint16_t>((b0 << 8) | ((b1 & 0x0F) << 4));
        const uint16_t p1 = static_cast<uint16_t>((b2 << 8) | (b1 & 0xF0));
        platform::StoreLe16(out, p0);
        platform::StoreLe16(out + 2, p1);
    }
    static void Single(uint8_t b0, uint8_t b1, uint8_t* out) {
        const uint16_t p0 = static_cast<uint16_t>((b0 << 8) | ((b1 & 0x0F) << 4));
        platform::StoreLe16(out, p0);
    }
};

// The 8-bit outputs keep the high eight bits, the low four dropped without rounding.
template <unsigned int Channels, unsigned int PixelBytes>
struct UnpackHigh {
    static constexpr unsigned int kBytes = PixelBytes;
    static void Pair(uint8_t b0, uint8_t, uint8_t b2, uint8_t* out) {
        // Only the first Channels bytes of a pixel: a fourth byte belongs to the alpha fill.
        for (unsigned int c = 0; c < Channels; ++c) {
            out[c] = b0;
            out[PixelBytes + c] = b2;
        }
    }
    static void Single(uint8_t b0, uint8_t, uint8_t* out) {
        for (unsigned int c = 0; c < Channels; ++c) {
            out[c] = b0;
        }
    }
};

// Grey into the first three bytes and 255 into the fourth, when no alpha job owns those.
struct UnpackGrey4 {
    static constexpr unsigned int kBytes = 4;
    static void Pair(uint8_t b0, uint8_t, uint8_t b2, uint8_t* out) {
        out[0] = out[1] = out[2] = b0;
        out[3] = 255;
        out[4] = out[5] = out[6] = b2;
        out[7] = 255;
    }
    static void Single(uint8_t b0, uint8_t, uint8_t* out) {
        out[0] = out[1] = out[2] = b0;
        out[3] = 255;
    }
};

// `count` pixels from a packed run. An odd last pixel is converted from its own two bytes,
// which the run holds, and nothing past it is read or written.
template <class Unpack>
void UnpackRun(const uint8_t* src, uint8_t* dst, uint64_t count) {
    if constexpr (std::is_same<Unpack, Unpack16>::value) {
        // The 16-bit unpacking is the hot one (every Mono12 frame shown or saved wide).
        primitives::kernels::Unpack12To16(src, dst, count);
        return;
    }
    uint64_t i = 0;
    for (; i + 1 < count; i += 2) {
        Unpack::Pair(src[0], src[1], src[2], dst);
        src += 3;
        dst += 2 * Unpack::kBytes;
    }
    if (i < count) {
        Unpack::Single(src[0], src[1], dst);
    }
}

template <class Unpack>
void Unpack12(const Geometry& g) {
    const uint64_t packedRow = (static_cast<uint64_t>(g.cols) * 3 + 1) / 2;
    const uint64_t pixelRow = static_cast<uint64_t>(g.cols) * Unpack::kBytes;
    if (g.rows == 1 || (g.sourceStride == packedRow && g.destinationStride == pixelRow)) {
        // Pixels counted row after row as one stream, pairs running across row ends.
        UnpackRun<Unpack>(g.source, g.destination, static_cast<uint64_t>(g.rows) * g.cols);
        return;
    }
    // Padded rows: each row is a run of its own.
    for (unsigned int row = 0; row < g.rows; ++row) {
        UnpackRun<Unpack>(g.source + static_cast<uint64_t>(row) * g.sourceStride,
                          g.destination + static_cast<uint64_t>(row) * g.destinationStride, g.cols);
    }
}

}  // namespace

Error ImageConverter::CopyPixels(const Image* source, Image* destination) {
    const Geometry g = GeometryOf(source, destination);
    primitives::Status status = -9999;
    switch (static_cast<unsigned int>(source->GetPixelFormat())) {
        case Mono8:
        case Raw8:
            status = primitives::Copy_8u_C1R(g.source, g.sourceStride, g.destination,
                                             g.destinationStride, g.Region());
            break;
        case Bgr:
        case Rgb8:
            status = primitives::Copy_8u_C3R(g.source, g.sourceStride, g.destination,
                                             g.destinationStride, g.Region());
            break;
        case Bgru:
        case Rgbu:
            status = primitives::Copy_8u_C4R(g.source, g.sourceStride, g.destination,
                                             g.destinationStride, g.Region());
            break;
        default:
            break;
    }
    return Checked(status, "copy");
}

Error ImageConverter::Reduce48BitTo24Bit(const Image* source, Image* destination) {
    const Geometry g = GeometryOf(source, destination);
    const primitives::Status status =
        primitives::Scale_16u8u_C3R(Words(g.source), g.sourceStride, g.destination,
                                    g.destinationStride, g.Region(), primitives::AlgHintNone);
    return Checked(status, "copy");
}

Error ImageConverter::Reduce64BitTo32Bit(const Image* source, Image* destination) {
    const Geometry g = GeometryOf(source, destination);
    const primitives::Status status =
        primitives::Scale_16u8u_C4R(Words(g.source), g.sourceStride, g.destination,
                                    g.destinationStride, g.Region(), primitives::AlgHintNone);
    return Checked(status, "copy");
}

Error ImageConverter::Convert64BitTo48Bit(const Image* source, Image* destination) {
    const Geometry g = GeometryOf(source, destination);
    const primitives::Status status = primitives::Copy_16u_AC4C3R(
        Words(g.source), g.sourceStride, Words(g.destination), g.destinationStride, g.Region());
    return Checked(status, "copy");
}

Error ImageConverter::Convert64BitTo24Bit(const Image* source, Image* destination) {
    Image bgru;
    const Error first = Convert(source, Bgru, &bgru);
    if (first != ErrorOk) {
        return VT2_ERROR_PASS(first);
    }
    const Error second = Convert(&bgru, Bgr, destination);
    if (second != ErrorOk) {
        return VT2_ERROR_PASS(second);
    }
    return VT2_OK();
}

Error ImageConverter::Convert32BitTo24Bit(const Image* source, Image* destination) {
    const Geometry g = GeometryOf(source, destination);
    const primitives::Status status = primitives::Copy_8u_AC4C3R(
        g.source, g.sourceStride, g.destination, g.destinationStride, g.Region());
    return Checked(status, "copy");
}

Error ImageConverter::Convert24BitTo32Bit(const Image* source, Image* destination) {
    const Geometry g = GeometryOf(source, destination);
    if (!m_alphaSetter.HasUnfinishedJob(destination)) {
        // Nobody else writes the fourth bytes: one pass writes all four, the fourth 255, which
        // is what the copy followed by the alpha fill leaves.
        static const int order[4] = {0, 1, 2, 3};
        const primitives::Status status = primitives::SwapChannels_8u_C3C4R(
            g.source, g.sourceStride, g.destination, g.destinationStride, g.Region(), order, 255);
        return Checked(status, "copy");
    }
    const primitives::Status status = primitives::Copy_8u_C3AC4R(
        g.source, g.sourceStride, g.destination, g.destinationStride, g.Region());
    return ThenAlpha(status, m_alphaSetter, destination);
}

Error ImageConverter::ConvertMono8ToBgr(const Image* source, Image* destination) {
    unsigned int rows = 0;
    unsigned int cols = 0;
    unsigned int stride = 0;
    destination->GetDimensions(&rows, &cols, &stride);
    const primitives::Status status = primitives::Dup_8u_C1C3R(
        source->GetData(), source->GetStride(), destination->GetData(), stride,
        primitives::Size{static_cast<long>(cols), static_cast<long>(rows)});
    return Checked(status, "dup");
}

Error ImageConverter::ConvertMono8ToBgru(const Image* source, Image* destination) {
    const Geometry g = GeometryOf(source, destination);
    if (!m_alphaSetter.HasUnfinishedJob(destination)) {
        const primitives::Status status = primitives::Dup_8u_C1C4R(
            g.source, g.sourceStride, g.destination, g.destinationStride, g.Region(), 255);
        return Checked(status, "copy");
    }
    // An alpha job owns the fourth bytes: write the other three only.
    const primitives::Status status = primitives::Dup_8u_C1AC4R(
        g.source, g.sourceStride, g.destination, g.destinationStride, g.Region());
    return ThenAlpha(status, m_alphaSetter, destination);
}

Error ImageConverter::ConvertMono16ToBgr(const Image* source, Image* destination) {
    const Geometry g = GeometryOf(source, destination);
    std::ptrdiff_t step = 0;
    ScopedBuffer grey(primitives::Malloc_8u_C1(g.cols, g.rows, &step));
    if (grey.data == nullptr) {
        return AllocationFailure();
    }
    primitives::Status status =
        primitives::ReduceBits_16u8u_C1R(Words(g.source), g.sourceStride, grey.data, step,
                                         g.Region(), 0, primitives::DitherNone, 256);
    if (status != primitives::StatusOk) {
        return LibraryFailure("reduce", status);
    }
    status =
        primitives::Dup_8u_C1C3R(grey.data, step, g.destination, g.destinationStride, g.Region());
    return Checked(status, "duplicate");
}

Error ImageConverter::ConvertMono16ToBgru(const Image* source, Image* destination) {
    const Geometry g = GeometryOf(source, destination);
    std::ptrdiff_t step = 0;
    ScopedBuffer grey(primitives::Malloc_8u_C1(g.cols, g.rows, &step));
    if (grey.data == nullptr) {
        return AllocationFailure();
    }
    primitives::Status status =
        primitives::ReduceBits_16u8u_C1R(Words(g.source), g.sourceStride, grey.data, step,
                                         g.Region(), 0, primitives::DitherNone, 256);
    if (status != primitives::StatusOk) {
        return LibraryFailure("reduce", status);
    }
    if (!m_alphaSetter.HasUnfinishedJob(destination)) {
        status = primitives::Dup_8u_C1C4R(grey.data, step, g.destination, g.destinationStride,
                                          g.Region(), 255);
        return Checked(status, "copy");
    }
    // An alpha job owns the fourth bytes: write the other three only.
    status =
        primitives::Dup_8u_C1AC4R(grey.data, step, g.destination, g.destinationStride, g.Region());
    return ThenAlpha(status, m_alphaSetter, destination);
}

Error ImageConverter::ConvertRgbToBgr(const Image* source, Image* destination) {
    const Geometry g = GeometryOf(source, destination);
    static const int order[3] = {2, 1, 0};
    const primitives::Status status = primitives::SwapChannels_8u_C3R(
        g.source, g.sourceStride, g.destination, g.destinationStride, g.Region(), order);
    return Checked(status, "swap channels");
}

Error ImageConverter::ConvertRgbToBgru(const Image* source, Image* destination) {
    const Geometry g = GeometryOf(source, destination);
    static const int order[3] = {2, 1, 0};
    if (!m_alphaSetter.HasUnfinishedJob(destination)) {
        // The swap and the widening in one pass, with the fourth byte 255 as on every other path
        // to a four-byte format (never transparent, never stale memory).
        static const int widened[4] = {2, 1, 0, 3};
        const primitives::Status status = primitives::SwapChannels_8u_C3C4R(
            g.source, g.sourceStride, g.destination, g.destinationStride, g.Region(), widened, 255);
        return Checked(status, "swap channels");
    }
    std::ptrdiff_t step = 0;
    ScopedBuffer swapped(primitives::Malloc_8u_C3(g.cols, g.rows, &step));
    if (swapped.data == nullptr) {
        return AllocationFailure();
    }
    primitives::Status status = primitives::SwapChannels_8u_C3R(
        g.source, g.sourceStride, swapped.data, step, g.Region(), order);
    if (status != primitives::StatusOk) {
        return LibraryFailure("swap channels", status);
    }
    status = primitives::Copy_8u_C3AC4R(swapped.data, step, g.destination, g.destinationStride,
                                        g.Region());
    return ThenAlpha(status, m_alphaSetter, destination);
}

Error ImageConverter::ConvertMonoOrRaw(const Image* source, Image* destination,
                                       PixelFormat output) {
    const Geometry g = GeometryOf(source, destination);
    switch (static_cast<unsigned int>(output)) {
        case Mono16:
        case Raw16:
            Unpack12<Unpack16>(g);
            return VT2_OK();
        case Raw8:
            Unpack12<UnpackHigh<1, 1>>(g);
            return VT2_OK();
        case Bgr:
            Unpack12<UnpackHigh<3, 3>>(g);
            return VT2_OK();
        case Bgru: {
            if (!m_alphaSetter.HasUnfinishedJob(destination)) {
                Unpack12<UnpackGrey4>(g);
                return VT2_OK();
            }
            // The fourth bytes are filled on the alpha worker while this thread writes the
            // first three of every pixel.
            const unsigned int job = m_alphaSetter.SubmitJob(destination);
            Unpack12<UnpackHigh<3, 4>>(g);
            const Error alpha = m_alphaSetter.WaitForJob(job);
            if (alpha != ErrorOk) {
                return alpha;
            }
            return VT2_OK();
        }
        default:
            return VT2_ERROR(ErrorInvalidParameter,
                             "The input pixel format is not supported for conversion to the "
                             "desired output format.");
    }
}

}  // namespace Vantrel2
