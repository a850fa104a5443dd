#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <vantrel2/Image.h>
#include "core/InternalError.h"
#include "imaging/BayerProcessor.h"
#include "imaging/ImageConverter.h"
#include "imaging/primitives/PrimitiveCfa.h"
#include "imaging/primitives/PrimitiveMemory.h"
#include "imaging/primitives/PrimitiveScale.h"

// Colour processing of Bayer mosaics (Raw8, Raw12, Raw16): the method of the image or the
// process-wide default picks the grey fallback, the demosaic library through the Bayer
// processor, or the filter-array primitive (method 6); results go straight into the
// destination, which Convert has dimensioned with a packed stride.

// Failures of these paths name the converter as their source.
#define VT2_CONVERTER_ERROR(type, ...)                                                 \
    (::Vantrel2::InternalError(__LINE__, "ImageConverter", __DATE__, __TIME__, (type), \
                               __VA_ARGS__)                                            \
         .ToError())
#define VT2_CONVERTER_ERROR_CAUSE(type, cause, ...)                                    \
    (::Vantrel2::InternalError(__LINE__, "ImageConverter", __DATE__, __TIME__, (type), \
                               ::Vantrel2::InternalError(cause), __VA_ARGS__)          \
         .ToError())

namespace Vantrel2 {

namespace {

Error TileNotRecognized() {
    return VT2_CONVERTER_ERROR(ErrorInvalidParameter, "The bayer tile pattern was not recognized.");
}

Error MethodNotRecognized() {
    return VT2_CONVERTER_ERROR(ErrorInvalidParameter,
                               "The selected color processing method was not recognized.");
}

Error ColorProcessingFailed() {
    return VT2_CONVERTER_ERROR(ErrorFailed, "The color processing encountered an error.");
}

Error InternalConversionFailed() {
    return VT2_CONVERTER_ERROR(ErrorImageConversionFailed,
                               "Failed to internally convert to temporary image.");
}

bool IsLibraryMethod(ColorProcessingAlgorithm method) {
    switch (method) {
        case ColorProcessingBlockReplicate:
        case ColorProcessingDemosaic1:
        case ColorProcessingDemosaic2:
        case ColorProcessingDemosaic5:
        case ColorProcessingDemosaic3:
        case ColorProcessingDemosaic4:
            return true;
        default:
            return false;
    }
}

// The filter-array grid for a tile format. The primitive writes red first; for a blue-first
// destination the grid with red and blue exchanged is named, so blue lands first.
primitives::BayerGrid GridFor(BayerTileFormat tile, bool redFirst) {
    switch (tile) {
        case BayerRggb:
            return redFirst ? primitives::BayerGridRggb : primitives::BayerGridBggr;
        case BayerGrbg:
            return redFirst ? primitives::BayerGridGrbg : primitives::BayerGridGbrg;
        case BayerGbrg:
            return redFirst ? primitives::BayerGridGbrg : primitives::BayerGridGrbg;
        default:
            return redFirst ? primitives::BayerGridBggr : primitives::BayerGridRggb;
    }
}

// Whether 16-bit samples at this address may be read and written as words: the demosaic
// library's kernels do, and an image's buffer may start at any byte.
bool WordAligned(const unsigned char* data, PixelFormat format) {
    return Image::DetermineBitsPerPixel(format) % 16 != 0 ||
           reinterpret_cast<std::uintptr_t>(data) % alignof(std::uint16_t) == 0;
}

// The demosaic library reads rows x cols packed samples: a padded source, or one whose 16-bit
// samples lie at odd addresses, is repacked into a packed copy first, so every method sees the
// same geometry.
const unsigned char* PackedSource(const Image* source, std::vector<unsigned char>& packed) {
    const unsigned int rows = source->GetRows();
    const std::size_t rowBytes =
        (std::size_t(source->GetCols()) * Image::DetermineBitsPerPixel(source->GetPixelFormat()) +
         7) /
        8;
    const std::size_t stride = source->GetStride();
    const unsigned char* data = source->GetData();
    if ((stride == rowBytes || rows <= 1) && WordAligned(data, source->GetPixelFormat())) {
        return data;
    }
    packed.resize(rowBytes * rows);
    for (unsigned int row = 0; row < rows; ++row) {
        std::memcpy(packed.data() + row * rowBytes, data + row * stride, rowBytes);
    }
    return packed.data();
}

// What differs between the five colour-processing paths, and the converter's parts they use.
struct ColourPath {
    std::function<Error()> grey;         // the grey fallback; empty where it is refused
    std::function<Error()> filterArray;  // method 6
    std::function<bool()> initialized;
    BayerProcessor* processor;
};

// What every path shares: the method, the tile format, then the chosen route.
Error ProcessMosaic(const Image* source, Image* destination, const ColourPath& path) {
    ColorProcessingAlgorithm method = source->GetColorProcessing();
    if (method == ColorProcessingDefault) {
        method = Image::GetDefaultColorProcessing();
    }
    const BayerTileFormat tile = source->GetBayerTileFormat();
    if (static_cast<unsigned int>(tile) > static_cast<unsigned int>(BayerBggr)) {
        return TileNotRecognized();
    }
    if (tile == BayerNone || method == ColorProcessingNone) {
        return path.grey ? path.grey() : TileNotRecognized();
    }
    if (IsLibraryMethod(method)) {
        if (!path.initialized() || path.processor == nullptr) {
            return VT2_CONVERTER_ERROR(ErrorNotInitialized,
                                       "Image Converter Object not initialized.");
        }
        std::vector<unsigned char> packed;
        // A caller's destination buffer may start at an odd byte too: 16-bit results then go
        // through a word-aligned copy (the destination is packed, so one copy moves them).
        std::vector<unsigned char> aligned;
        unsigned char* out = destination->GetData();
        if (!WordAligned(out, destination->GetPixelFormat())) {
            aligned.resize(std::size_t(destination->GetRows()) * destination->GetStride());
            out = aligned.data();
        }
        const Error demosaic = path.processor->Process(
            source->GetPixelFormat(), PackedSource(source, packed), source->GetRows(),
            source->GetCols(), destination->GetPixelFormat(), out, method, tile);
        if (demosaic == ErrorOk && out != destination->GetData()) {
            std::memcpy(destination->GetData(), out, aligned.size());
        }
        // The processor's own error is not passed on.
        return demosaic == ErrorOk ? VT2_OK() : ColorProcessingFailed();
    }
    if (method == ColorProcessingIpp) {
        return path.filterArray();
    }
    return MethodNotRecognized();
}

primitives::Size SizeOf(const Image* image) {
    return {long(image->GetCols()), long(image->GetRows())};
}

// Waits for an alpha job however the path is left, exceptions included, so the alpha worker
// never touches the destination after the path has returned.
class AlphaJobWait {
  public:
    AlphaJobWait(AlphaChannelSetter& setter, unsigned int job) : m_setter(setter), m_job(job) {}
    ~AlphaJobWait() { m_setter.WaitForJob(m_job); }
    AlphaJobWait(const AlphaJobWait&) = delete;
    AlphaJobWait& operator=(const AlphaJobWait&) = delete;

  private:
    AlphaChannelSetter& m_setter;
    unsigned int m_job;
};

}  // namespace

void ImageConverter::CreateBayerProcessor() {
    delete m_bayerProcessor;
    m_bayerProcessor = nullptr;
    m_bayerProcessor = new BayerProcessor();
}

void ImageConverter::DestroyBayerProcessor() {
    delete m_bayerProcessor;
    m_bayerProcessor = nullptr;
}

Error ImageConverter::ApplyColorProcessing(const Image* source, Image* destination,
                                           PixelFormat target) {
    unsigned int rows = 0, cols = 0, stride = 0;
    PixelFormat format = Raw12;
    BayerTileFormat tile = BayerNone;
    source->GetDimensions(&rows, &cols, &stride, &format, &tile);

    // The temporary keeps the default colour processing, so a 12-bit mosaic is processed with
    // the process-wide method.
    Image unpacked;
    const bool wide = target == Bgr16 || target == Rgb16;
    unpacked.SetDimensions(rows, cols, wide ? 2 * cols : cols, wide ? Raw16 : Raw8, tile);
    const Error unpacking = ConvertMonoOrRaw(source, &unpacked, wide ? Raw16 : Raw8);
    if (unpacking != ErrorOk) {
        return VT2_CONVERTER_ERROR_CAUSE(unpacking.GetType(), unpacking, "%s",
                                         unpacking.GetDescription());
    }
    if (wide) {
        return ColorProcessTo48Bit(&unpacked, destination);
    }
    if (target == Bgru || target == Rgbu) {
        return ColorProcess8BitTo32Bit(&unpacked, destination);
    }
    return ColorProcess8BitTo24Bit(&unpacked, destination);
}

Error ImageConverter::ColorProcess8BitTo24Bit(const Image* source, Image* destination) {
    ColourPath path;
    path.grey = [&] { return ConvertMono8ToBgr(source, destination); };
    path.filterArray = [&]() -> Error {
        const bool redFirst = destination->GetPixelFormat() == Rgb8;
        const primitives::Status status = primitives::CFAToRGB_8u_C1C3R(
            source->GetData(), SizeOf(source), source->GetStride(), destination->GetData(),
            destination->GetStride(), GridFor(source->GetBayerTileFormat(), redFirst), 0);
        return status == primitives::StatusOk ? VT2_OK() : ColorProcessingFailed();
    };
    path.initialized = [this] { return IsInitialized(); };
    path.processor = m_bayerProcessor;
    return ProcessMosaic(source, destination, path);
}

Error ImageConverter::ColorProcess16BitTo24Bit(const Image* source, Image* destination) {
    ColourPath path;
    path.grey = [&] { return ConvertMono16ToBgr(source, destination); };
    path.filterArray = [&]() -> Error {
        const bool redFirst = destination->GetPixelFormat() == Rgb8;
        const primitives::Size size = SizeOf(source);
        // One scratch image per converter: conversions that need it take turns.
        platform::MutexLock lock(m_scratchMutex);
        // The scratch must hold rows lines of 3 x cols samples at its own step.
        const std::ptrdiff_t lineBytes = 6 * std::ptrdiff_t(size.width);
        const bool fits =
            m_scratchBuffer != nullptr && m_scratchStep >= lineBytes &&
            std::uint64_t(size.height) * std::uint64_t(m_scratchStep / 6) <= m_scratchCapacity;
        if (!fits) {
            // Under the scratch lock already: free here rather than through ReleaseScratch.
            primitives::Free(m_scratchBuffer);
            m_scratchBuffer = primitives::Malloc_16u_C3(size.width, size.height, &m_scratchStep);
            // In pixels of the buffer's own step, which the check above measures with: the
            // row count times the pixels of a padded row, so a width whose rows are padded
            // does not reallocate on every call.
            const std::uint64_t capacity =
                m_scratchBuffer != nullptr
                    ? std::uint64_t(size.height) * std::uint64_t(m_scratchStep / 6)
                    : 0;
            m_scratchCapacity = capacity <= std::numeric_limits<unsigned int>::max()
                                    ? static_cast<unsigned int>(capacity)
                                    : std::numeric_limits<unsigned int>::max();
        }
        primitives::Status status = primitives::CFAToRGB_16u_C1C3R(
            reinterpret_cast<const uint16_t*>(source->GetData()), size, source->GetStride(),
            m_scratchBuffer, m_scratchStep, GridFor(source->GetBayerTileFormat(), redFirst), 0);
        if (status == primitives::StatusOk) {
            status = primitives::Scale_16u8u_C3R(m_scratchBuffer, m_scratchStep,
                                                 destination->GetData(), destination->GetStride(),
                                                 size, primitives::AlgHintNone);
        }
        return status == primitives::StatusOk ? VT2_OK() : ColorProcessingFailed();
    };
    path.initialized = [this] { return IsInitialized(); };
    path.processor = m_bayerProcessor;
    return ProcessMosaic(source, destination, path);
}

Error ImageConverter::ColorProcessTo48Bit(const Image* source, Image* destination) {
    ColourPath path;  // no grey fallback: a mosaic without tile or method is refused
    path.filterArray = [&]() -> Error {
        const bool redFirst = destination->GetPixelFormat() == Rgb16;
        const primitives::Size size = SizeOf(source);
        const primitives::Status status = primitives::CFAToRGB_16u_C1C3R(
            reinterpret_cast<const uint16_t*>(source->GetData()), size, source->GetStride(),
            reinterpret_cast<uint16_t*>(destination->GetData()), 6 * std::ptrdiff_t(size.width),
            GridFor(source->GetBayerTileFormat(), redFirst), 0);
        return status == primitives::StatusOk ? VT2_OK() : ColorProcessingFailed();
    };
    path.initialized = [this] { return IsInitialized(); };
    path.processor = m_bayerProcessor;
    return ProcessMosaic(source, destination, path);
}

Error ImageConverter::FilterArrayTo32Bit(const Image* source, Image* destination) {
    const bool redFirst = destination->GetPixelFormat() == Rgbu;
    Image colour;
    // Straight into the destination: going through Convert would dimension it again while the
    // alpha worker reads it.
    if (Convert(source, redFirst ? Rgb8 : Bgr, &colour) != ErrorOk ||
        Convert24BitTo32Bit(&colour, destination) != ErrorOk) {
        return InternalConversionFailed();
    }
    return VT2_OK();
}

Error ImageConverter::ColorProcess8BitTo32Bit(const Image* source, Image* destination) {
    // The alpha worker fills every fourth byte while the demosaic writes the other three.
    const AlphaJobWait alphaWait(m_alphaSetter, m_alphaSetter.SubmitJob(destination));
    ColourPath path;
    path.grey = [&] { return ConvertMono8ToBgru(source, destination); };
    path.filterArray = [&] { return FilterArrayTo32Bit(source, destination); };
    path.initialized = [this] { return IsInitialized(); };
    path.processor = m_bayerProcessor;
    return ProcessMosaic(source, destination, path);
}

Error ImageConverter::ColorProcess16BitTo32Bit(const Image* source, Image* destination) {
    const AlphaJobWait alphaWait(m_alphaSetter, m_alphaSetter.SubmitJob(destination));
    ColourPath path;
    path.grey = [&] { return ConvertMono16ToBgru(source, destination); };
    path.filterArray = [&] { return FilterArrayTo32Bit(source, destination); };
    path.initialized = [this] { return IsInitialized(); };
    path.processor = m_bayerProcessor;
    return ProcessMosaic(source, destination, path);
}

}  // namespace Vantrel2
