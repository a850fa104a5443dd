#include "Image.h"
#include "core/InternalError.h"
#include "imaging/ImageConverter.h"

// JPEG-compressed sources: not yet available; the converter has no decoder.
namespace Vantrel2 {

void ImageConverter::CreateJpegDecoder() {}

void ImageConverter::InitializeJpegDecoder() {}

void ImageConverter::DestroyJpegDecoder() {}

Error ImageConverter::DecompressJpeg(const Image*, Image*) {
    return VT2_ERROR(ErrorNotImplemented, "JPEG decompression is not available in this build.");
}

}  // namespace Vantrel2
