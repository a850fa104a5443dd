/*
 * Converts an image from one pixel format to another by a two-stage dispatch: Convert validates,
 * sizes the destination and picks a method by output format, and that method picks a conversion by
 * source format. The dispatch methods reuse one another, so a red-first output may be made blue
 * first and then swapped in place, and a grey one may go through a temporary Rgb8 image.
 * Initialize creates the JPEG decoder and the Bayer processor and raises the initialised flag
 * last. Separate mutexes guard that start-up, the flag and the scratch buffer.
 */
#include "imaging/ImageConverter.h"

#include <limits>

#include <vantrel2/Image.h>
#include "core/ImageAccess.h"
#include "core/InternalError.h"
#include "imaging/codec/JpegDecompressor.h"
#include "imaging/primitives/PrimitiveColor.h"
#include "imaging/primitives/PrimitiveCopy.h"
#include "imaging/primitives/PrimitiveMemory.h"
#include "imaging/primitives/PrimitiveScale.h"

namespace Vantrel2 {

namespace {

primitives::Size RegionOf(const Image* image) {
    return primitives::Size{static_cast<long>(image->GetCols()),
                            static_cast<long>(image->GetRows())};
}

Error NotSupported() {
    return VT2_ERROR(ErrorInvalidParameter,
                     "The input pixel format is not supported for conversion to the desired "
                     "output format.");
}

// Blue-first pixels of a destination turned red-first in place: the first and third channel of
// each pixel trade places, any fourth stays.
Error SwapToRedFirst(Image* destination, int channels) {
    // Entry i names the channel that lands at place i: a pixel 10, 20, 30 becomes 30, 20, 10. The
    // exchange undoes itself, so running it twice on one image would bring back the blue-first
    // order.
    static const int order3[3] = {2, 1, 0};
    static const int order4[4] = {2, 1, 0, 3};
    const primitives::Status status =
        channels == 3
            ? primitives::SwapChannels_8u_C3IR(destination->GetData(), destination->GetStride(),
                                               RegionOf(destination), order3)
            : primitives::SwapChannels_8u_C4IR(destination->GetData(), destination->GetStride(),
                                               RegionOf(destination), order4);
    if (status != primitives::StatusOk) {
        return VT2_ERROR(ErrorImageLibraryFailure,
                         "Failed on IPP swap channels call. Status: 0x%x.",
                         static_cast<unsigned int>(status));
    }
    return VT2_OK();
}

}  // namespace

ImageConverter::ImageConverter()
    : m_scratchBuffer(nullptr),
      m_scratchCapacity(0),
      m_scratchStep(0),
      m_jpegDecoder(nullptr),
      m_initialized(false),
      m_bayerProcessor(nullptr) {}

ImageConverter::~ImageConverter() {
    {
        // The flag falls before anything is freed, so IsInitialized answers false while the
        // resources go.
        platform::MutexLock lock(m_stateMutex);
        m_initialized = false;
    }
    // Method 6 of a 16-bit mosaic needs no initialisation, so even a converter that was never
    // initialised may hold a scratch image.
    ReleaseScratch();
    DestroyBayerProcessor();
    DestroyJpegDecoder();
}

// Pointer, capacity and step are reset together under the scratch mutex, so code that takes it
// afterwards cannot find a capacity that describes freed memory. A second call finds null and
// frees nothing.
void ImageConverter::ReleaseScratch() {
    platform::MutexLock lock(m_scratchMutex);
    if (m_scratchBuffer != nullptr) {
        primitives::Free(m_scratchBuffer);
    }
    m_scratchBuffer = nullptr;
    m_scratchCapacity = 0;
    m_scratchStep = 0;
}

// The init mutex is held to the end, so of two simultaneous callers the second waits, then finds
// the flag set and returns without creating anything again. The flag has its own mutex, so
// IsInitialized does not wait for a start-up in progress.
Error ImageConverter::Initialize() {
    platform::MutexLock initLock(m_initMutex);
    if (IsInitialized()) {
        return VT2_OK();
    }
    CreateJpegDecoder();
    CreateBayerProcessor();
    ReleaseScratch();
    // The primitives need no start-up.
    InitializeJpegDecoder();
    {
        platform::MutexLock lock(m_stateMutex);
        m_initialized = true;
    }
    return VT2_OK();
}

bool ImageConverter::IsInitialized() {
    platform::MutexLock lock(m_stateMutex);
    return m_initialized;
}

Error ImageConverter::Convert(const Image* source, PixelFormat output, Image* destination) {
    if (source == nullptr || source->GetData() == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "The source image pointer was NULL or contained a NULL buffer.");
    }
    if (destination == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The destination image pointer was NULL.");
    }
    // Every path would answer an image without pixels differently (a failed allocation, a
    // library failure, or success with nothing done), so it is refused here, once.
    if (source->GetPixelFormat() == JpegCompressed
            ? source->GetDataSize() == 0
            : source->GetRows() == 0 || source->GetCols() == 0) {
        return VT2_ERROR(ErrorInvalidParameter, "The image holds no pixels.");
    }
    // A compressed stream's length is its data size, not rows x stride: the decoder checks it.
    if (source->GetPixelFormat() != JpegCompressed) {
        const Error geometry = ImageAccess::CheckGeometry(*source);
        if (geometry != ErrorOk) {
            return geometry;
        }
    }
    // A compressed image's rows and columns are what the camera declared; the stream's own
    // header must agree before the destination is sized for them, or a few bytes could make it
    // allocate gigabytes only for the decode to fail.
    if (source->GetPixelFormat() == JpegCompressed) {
        unsigned int streamRows = 0;
        unsigned int streamCols = 0;
        // An unreadable header and a size mismatch give the same error. A 480 x 640 stream in an
        // image declared as 1080 x 1920 stops here, before the destination is dimensioned.
        if (!JpegDecompressor::ReadSize(source->GetData(), source->GetDataSize(), &streamRows,
                                        &streamCols) ||
            streamRows != source->GetRows() || streamCols != source->GetCols()) {
            return VT2_ERROR(ErrorImageLibraryFailure,
                             "Failed on JPEG decompression call. Status: 0x%x.",
                             static_cast<unsigned int>(kJpegFailed));
        }
    }
    // Re-dimensioning the destination may free or overwrite what the source shows: convert
    // from a copy instead.
    if (source == destination || ImageAccess::BuffersOverlap(*source, *destination)) {
        Image copy;
        // The nested call repeats the checks on the copy, and the recursion ends only because the
        // copy no longer overlaps the destination. The copy must stay alive until that call
        // returns, as the conversion reads from it.
        ImageAccess::CloneInto(*source, copy);
        return Convert(&copy, output, destination);
    }

    unsigned int rows = 0;
    unsigned int cols = 0;
    unsigned int stride = 0;
    PixelFormat sourceFormat = static_cast<PixelFormat>(0);
    BayerTileFormat tileFormat = BayerNone;
    source->GetDimensions(&rows, &cols, &stride, &sourceFormat, &tileFormat);

    // Kept in 64 bits so that the test sees the true size before it is narrowed: 715827883 columns
    // at 6 bytes a pixel need 4294967298 bytes, which would shrink to 2 in 32 bits.
    const uint64_t rowBytes = ImageAccess::RowBytes(cols, Image::DetermineBitsPerPixel(output));
    Error dimensions;
    if (rowBytes > std::numeric_limits<unsigned int>::max()) {
        dimensions = VT2_ERROR(ErrorInvalidParameter,
                               "The requested dimensions need a buffer larger than an image can "
                               "hold.");
    } else {
        // Code further down takes size and stride from the destination, so it must be dimensioned
        // before any conversion runs. The tile format goes along too, which keeps the mosaic phase
        // of a raw output known.
        dimensions = destination->SetDimensions(rows, cols, static_cast<unsigned int>(rowBytes),
                                                output, tileFormat);
    }
    if (dimensions != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, dimensions,
                               "Conversion failed because the destination image would not "
                               "accept the required dimensions.");
    }

    if (sourceFormat == output) {
        return destination->DeepCopy(source);
    }

    // A refusal from here on, whether of the output or of the source format, comes after the
    // destination has taken its new dimensions, so a caller cannot count on its former contents.
    switch (static_cast<unsigned int>(output)) {
        case Bgr:
            return ConvertToBgr(source, destination);
        case Bgru:
            return ConvertToBgru(source, destination);
        case Rgb8:
            return ConvertToRgb(source, destination);
        case Rgbu:
            return ConvertToRgbu(source, destination);
        case Bgr16:
            return ConvertToBgr16(source, destination);
        case Rgb16:
            return ConvertToRgb16(source, destination);
        case Mono8:
            return ConvertToMono8(source, destination);
        case Mono16:
            return ConvertToMono16(source, destination);
        case Raw8:
            return ConvertToRaw8(source, destination);
        case Raw16:
            return ConvertToRaw16(source, destination);
        default:
            return VT2_ERROR(ErrorInvalidParameter,
                             "The specified pixel format is not a valid output type.");
    }
}

// ConvertToRgb also calls this, with a destination already labelled Rgb8, and swaps the result for
// Bgru and Yuv411. The conversions of those two must therefore write blue first whatever the label
// says, or the swap would turn red-first pixels back.
Error ImageConverter::ConvertToBgr(const Image* source, Image* destination) {
    switch (static_cast<unsigned int>(source->GetPixelFormat())) {
        case Mono8:
            return ConvertMono8ToBgr(source, destination);
        case Mono12:
            return ConvertMonoOrRaw(source, destination, Bgr);
        case Mono16:
            return ConvertMono16ToBgr(source, destination);
        case Raw8:
            return ColorProcess8BitTo24Bit(source, destination);
        case Raw12:
            return ApplyColorProcessing(source, destination, Bgr);
        case Raw16:
            return ColorProcess16BitTo24Bit(source, destination);
        case Rgb8:
            return ConvertRgbToBgr(source, destination);
        case Bgru:
            return Convert32BitTo24Bit(source, destination);
        case Bgr16:
            return Reduce48BitTo24Bit(source, destination);
        case Bgru16:
            return Convert64BitTo24Bit(source, destination);
        case Yuv411:
            return ConvertYuv411ToBgr(source, destination);
        // The helpers for Yuv422 and Yuv444 are told which format to write, which lets
        // ConvertToRgb ask them for Rgb8 directly instead of swapping afterwards.
        case Yuv422:
            return ConvertYuv422(source, destination, Bgr);
        case Yuv444:
            return ConvertYuv444(source, destination, Bgr);
        // The wanted layout is not passed: the same call serves Bgr, Bgru, Rgb8 and Rgbu, so the
        // destination's format is what tells them apart.
        case JpegCompressed:
            return DecompressJpeg(source, destination);
        case Bgr:
            return CopyPixels(source, destination);
        default:
            return NotSupported();
    }
}

// The table differs from the one for Bgr: Bgr16 is refused here, while Bgru16 is taken by both.
// ConvertToRgbu builds on this method too, with a destination labelled Rgbu, so the Bgr, Bgru,
// Yuv411 and Yuv422 cases must leave blue first for the swap there.
Error ImageConverter::ConvertToBgru(const Image* source, Image* destination) {
    switch (static_cast<unsigned int>(source->GetPixelFormat())) {
        case Mono8:
            return ConvertMono8ToBgru(source, destination);
        case Mono12:
            return ConvertMonoOrRaw(source, destination, Bgru);
        case Mono16:
            return ConvertMono16ToBgru(source, destination);
        case Raw8:
            return ColorProcess8BitTo32Bit(source, destination);
        case Raw12:
            return ApplyColorProcessing(source, destination, Bgru);
        case Raw16:
            return ColorProcess16BitTo32Bit(source, destination);
        case Rgb8:
            return ConvertRgbToBgru(source, destination);
        case Bgr:
            return Convert24BitTo32Bit(source, destination);
        case Bgru16:
            return Reduce64BitTo32Bit(source, destination);
        case Yuv411:
            return ConvertYuv411ToBgru(source, destination);
        case Yuv422:
            return ConvertYuv422(source, destination, Bgru);
        case Yuv444:
            return ConvertYuv444(source, destination, Bgru);
        case JpegCompressed:
            return DecompressJpeg(source, destination);
        // Reached from ConvertToRgbu, where the copy is the first step of turning Bgru into Rgbu;
        // Convert handles Bgru to Bgru itself.
        case Bgru:
            return CopyPixels(source, destination);
        default:
            return NotSupported();
    }
}

Error ImageConverter::ConvertToRgb(const Image* source, Image* destination) {
    const PixelFormat format = source->GetPixelFormat();
    switch (static_cast<unsigned int>(format)) {
        case Mono8:
        case Mono12:
        case Mono16: {
            // Grey gives three equal channels: no swap needed.
            const Error result = ConvertToBgr(source, destination);
            if (result != ErrorOk) {
                return VT2_ERROR_CAUSE(ErrorImageConversionFailed, result,
                                       "Conversion to BGR failed.");
            }
            return result;
        }
        case Bgr:
            // The copy and the in-place swap in one pass: the same bytes.
            return ConvertRgbToBgr(source, destination);
        // Two steps: a Bgru pixel 10, 20, 30, 40 first loses its fourth byte and becomes 10, 20,
        // 30, then the swap makes it 30, 20, 10.
        case Bgru:
        case Yuv411: {
            const Error result = ConvertToBgr(source, destination);
            if (result != ErrorOk) {
                return VT2_ERROR_CAUSE(ErrorImageConversionFailed, result,
                                       "Conversion to BGR failed.");
            }
            return SwapToRedFirst(destination, 3);
        }
        case Raw8:
            return ColorProcess8BitTo24Bit(source, destination);
        case Raw12:
            return ApplyColorProcessing(source, destination, Bgr);
        case Raw16:
            return ColorProcess16BitTo24Bit(source, destination);
        // The same reduction turns Bgr16 into Bgr: source and destination agree on channel order
        // in both pairs, so no swap is needed. The Rgbu case below rests on the same point.
        case Rgb16:
            return Reduce48BitTo24Bit(source, destination);
        case Rgbu:
            return Convert32BitTo24Bit(source, destination);
        case Yuv422:
            return ConvertYuv422(source, destination, Rgb8);
        case Yuv444:
            return ConvertYuv444(source, destination, Rgb8);
        case JpegCompressed:
            return DecompressJpeg(source, destination);
        default:
            return NotSupported();
    }
}

Error ImageConverter::ConvertToRgbu(const Image* source, Image* destination) {
    switch (static_cast<unsigned int>(source->GetPixelFormat())) {
        case Mono8:
        case Mono12:
        case Mono16: {
            const Error result = ConvertToBgru(source, destination);
            if (result != ErrorOk) {
                return VT2_ERROR_CAUSE(ErrorImageConversionFailed, result,
                                       "Conversion to BGRU failed.");
            }
            return result;
        }
        // A Bgru pixel 10, 20, 30, 40 is copied, swapped to 30, 20, 10, 40 and given 255 as its
        // last byte, so the source's own fourth byte does not survive. Yuv422 also takes this
        // route, though for Rgb8 its helper is asked for red first directly.
        case Bgr:
        case Bgru:
        case Yuv411:
        case Yuv422: {
            const Error result = ConvertToBgru(source, destination);
            if (result != ErrorOk) {
                return VT2_ERROR_CAUSE(ErrorImageConversionFailed, result,
                                       "Conversion to BGRU failed.");
            }
            const Error swapped = SwapToRedFirst(destination, 4);
            if (swapped != ErrorOk) {
                return swapped;
            }
            // Must follow the swap: both work on the same pixels in place, and a swap still
            // running could write an old fourth byte back over the 255. SetAlpha returns after the
            // worker has finished the job, so the worker no longer touches the image once this
            // method is left.
            const Error alpha = m_alphaSetter.SetAlpha(destination);
            if (alpha != ErrorOk) {
                return alpha;
            }
            return VT2_OK();
        }
        case Raw8:
            return ColorProcess8BitTo32Bit(source, destination);
        case Raw12:
            return ApplyColorProcessing(source, destination, Bgru);
        case Raw16:
            return ColorProcess16BitTo32Bit(source, destination);
        case Rgb8:
            return Convert24BitTo32Bit(source, destination);
        case Yuv444:
            return ConvertYuv444(source, destination, Rgbu);
        case JpegCompressed:
            return DecompressJpeg(source, destination);
        default:
            return NotSupported();
    }
}

// Few sources qualify: 8-bit colour, grey and YUV inputs are refused, not widened.
Error ImageConverter::ConvertToBgr16(const Image* source, Image* destination) {
    switch (static_cast<unsigned int>(source->GetPixelFormat())) {
        case Raw12:
            return ApplyColorProcessing(source, destination, Bgr16);
        case Raw16:
            return ColorProcessTo48Bit(source, destination);
        case Bgru16:
            return Convert64BitTo48Bit(source, destination);
        default:
            return NotSupported();
    }
}

// Bgru16 is accepted for Bgr16 but not here; SwapToRedFirst works on 8-bit channels, so it could
// not finish a blue-first 16-bit result.
Error ImageConverter::ConvertToRgb16(const Image* source, Image* destination) {
    switch (static_cast<unsigned int>(source->GetPixelFormat())) {
        case Raw12:
            return ApplyColorProcessing(source, destination, Bgr16);
        case Raw16:
            return ColorProcessTo48Bit(source, destination);
        default:
            return NotSupported();
    }
}

Error ImageConverter::ConvertToMono8(const Image* source, Image* destination) {
    // Direct routes that give the very bytes of the route through Rgb8: the luminance weights
    // add up to one, so a grey Rgb8 pixel maps back to its own value.
    const primitives::Size region = RegionOf(destination);
    switch (static_cast<unsigned int>(source->GetPixelFormat())) {
        case Bgr:
        case Rgb8: {
            // The variant must follow the source's channel order, or red would be weighted as blue
            // and blue as red.
            const primitives::Status status =
                source->GetPixelFormat() == Bgr
                    ? primitives::BGRToGray_8u_C3C1R(source->GetData(), source->GetStride(),
                                                     destination->GetData(),
                                                     destination->GetStride(), region)
                    : primitives::RGBToGray_8u_C3C1R(source->GetData(), source->GetStride(),
                                                     destination->GetData(),
                                                     destination->GetStride(), region);
            if (status != primitives::StatusOk) {
                return VT2_ERROR(ErrorImageLibraryFailure,
                                 "Failed on IPP RGBToGray call. Status: 0x%x.",
                                 static_cast<unsigned int>(status));
            }
            return VT2_OK();
        }
        case Mono16: {
            // Samples are read as 16-bit values in the machine's own byte order. Zero noise and no
            // dithering make equal samples give equal results, and 256 levels fill the 8-bit
            // range.
            const primitives::Status status = primitives::ReduceBits_16u8u_C1R(
                reinterpret_cast<const uint16_t*>(source->GetData()), source->GetStride(),
                destination->GetData(), destination->GetStride(), region, 0, primitives::DitherNone,
                256);
            if (status != primitives::StatusOk) {
                return VT2_ERROR(ErrorImageLibraryFailure,
                                 "Failed on IPP reduce call. Status: 0x%x.",
                                 static_cast<unsigned int>(status));
            }
            return VT2_OK();
        }
        case Mono12:
            return ConvertMonoOrRaw(source, destination, Raw8);
        default:
            break;
    }

    // Any other source that the Rgb8 output takes, through Rgb8.
    Image rgb;
    // The nested call sizes the temporary, which takes three bytes a pixel, 6220800 for 1920 x
    // 1080, and is gone on return. It asks for Rgb8, so the dispatch does not come back to this
    // method. A source which that output refuses, such as Bgr16, ends with its error passed on
    // unchanged.
    const Error result = Convert(source, Rgb8, &rgb);
    if (result != ErrorOk) {
        return result;
    }
    const primitives::Status status = primitives::RGBToGray_8u_C3C1R(
        rgb.GetData(), rgb.GetStride(), destination->GetData(), destination->GetStride(), region);
    if (status != primitives::StatusOk) {
        return VT2_ERROR(ErrorImageLibraryFailure, "Failed on IPP RGBToGray call. Status: 0x%x.",
                         static_cast<unsigned int>(status));
    }
    return VT2_OK();
}

// Mono12 is the sole source widened here; Mono16 itself was copied by Convert, and Mono8 is
// refused.
Error ImageConverter::ConvertToMono16(const Image* source, Image* destination) {
    if (source->GetPixelFormat() == Mono12) {
        return ConvertMonoOrRaw(source, destination, Mono16);
    }
    return NotSupported();
}

// Raw16 is refused, and Raw12 is reduced without demosaicing, so the tile format Convert passed on
// still describes the result.
Error ImageConverter::ConvertToRaw8(const Image* source, Image* destination) {
    if (source->GetPixelFormat() == Raw12) {
        return ConvertMonoOrRaw(source, destination, Raw8);
    }
    return NotSupported();
}

// The counterpart with 16-bit samples: Raw12 is taken, Raw8 is not widened.
Error ImageConverter::ConvertToRaw16(const Image* source, Image* destination) {
    if (source->GetPixelFormat() == Raw12) {
        return ConvertMonoOrRaw(source, destination, Raw16);
    }
    return NotSupported();
}

}  // namespace Vantrel2
