#include "Image.h"
#include "core/InternalError.h"
#include "imaging/ImageConverter.h"

// Colour processing of Bayer mosaics: not yet available; every path answers the colour-processing
// failure.
namespace Vantrel2 {

namespace {

Error ColorProcessingUnavailable() {
    return VT2_ERROR(ErrorFailed, "The color processing encountered an error.");
}

}  // namespace

void ImageConverter::CreateBayerProcessor() {}

void ImageConverter::DestroyBayerProcessor() {}

Error ImageConverter::ApplyColorProcessing(const Image*, Image*, PixelFormat) {
    return ColorProcessingUnavailable();
}

Error ImageConverter::ColorProcess8BitTo24Bit(const Image*, Image*) {
    return ColorProcessingUnavailable();
}

Error ImageConverter::ColorProcess8BitTo32Bit(const Image*, Image*) {
    return ColorProcessingUnavailable();
}

Error ImageConverter::ColorProcess16BitTo24Bit(const Image*, Image*) {
    return ColorProcessingUnavailable();
}

Error ImageConverter::ColorProcess16BitTo32Bit(const Image*, Image*) {
    return ColorProcessingUnavailable();
}

Error ImageConverter::ColorProcessTo48Bit(const Image*, Image*) {
    return ColorProcessingUnavailable();
}

}  // namespace Vantrel2
