#include <vantrel2/Image.h>
#include "core/InternalError.h"
#include "imaging/ImageConverter.h"
#include "imaging/primitives/YuvConversion.h"

// YUV sources in the three IIDC byte orders. Each path is one pass of the YUV kernels straight
// from the source into the destination: no temporaries, and a four-byte result gets its 255
// alpha in the same pass.
namespace Vantrel2 {

namespace {

bool LayoutFor(PixelFormat output, primitives::YuvColorLayout* layout) {
    switch (static_cast<unsigned int>(output)) {
        case Bgr:
            *layout = primitives::YuvColorLayout::Bgr;
            return true;
        case Rgb8:
            *layout = primitives::YuvColorLayout::Rgb;
            return true;
        case Bgru:
            *layout = primitives::YuvColorLayout::Bgra;
            return true;
        case Rgbu:
            *layout = primitives::YuvColorLayout::Rgba;
            return true;
        default:
            return false;
    }
}

typedef primitives::Status (*YuvKernel)(const uint8_t*, std::ptrdiff_t, uint8_t*, std::ptrdiff_t,
                                        primitives::Size, primitives::YuvColorLayout, uint8_t);

// Every path steps both images by their own strides, 4:1:1 too: a padded 4:1:1 source then
// converts like a packed one instead of coming out sheared. Widths the layout cannot hold in
// whole groups are refused by the kernel before anything is read.
Error RunYuv(YuvKernel kernel, const Image* source, Image* destination, PixelFormat output) {
    primitives::YuvColorLayout layout;
    if (!LayoutFor(output, &layout)) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "The specified pixel format is not a valid output type.");
    }
    unsigned int rows = 0;
    unsigned int cols = 0;
    unsigned int stride = 0;
    source->GetDimensions(&rows, &cols, &stride);
    const primitives::Status status =
        kernel(source->GetData(), stride, destination->GetData(), destination->GetStride(),
               primitives::Size{static_cast<long>(cols), static_cast<long>(rows)}, layout, 255);
    if (status != primitives::StatusOk) {
        return VT2_ERROR(ErrorImageLibraryFailure, "Failed on IPP conversion call. Status: 0x%x.",
                         static_cast<unsigned int>(status));
    }
    return VT2_OK();
}

}  // namespace

Error ImageConverter::ConvertYuv411ToBgr(const Image* source, Image* destination) {
    return RunYuv(primitives::Yuv411ToColor_8u, source, destination, Bgr);
}

Error ImageConverter::ConvertYuv411ToBgru(const Image* source, Image* destination) {
    return RunYuv(primitives::Yuv411ToColor_8u, source, destination, Bgru);
}

Error ImageConverter::ConvertYuv422(const Image* source, Image* destination, PixelFormat output) {
    return RunYuv(primitives::Yuv422ToColor_8u, source, destination, output);
}

Error ImageConverter::ConvertYuv444(const Image* source, Image* destination, PixelFormat output) {
    return RunYuv(primitives::Yuv444ToColor_8u, source, destination, output);
}

}  // namespace Vantrel2
