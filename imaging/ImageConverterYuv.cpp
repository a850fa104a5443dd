#include "Image.h"
#include "core/InternalError.h"
#include "imaging/ImageConverter.h"

// YUV sources: not yet available.
namespace Vantrel2 {

namespace {

Error YuvUnavailable() {
    return VT2_ERROR(ErrorNotImplemented, "YUV conversion is not available in this build.");
}

}  // namespace

Error ImageConverter::ConvertYuv411ToBgr(const Image*, Image*) {
    return YuvUnavailable();
}

Error ImageConverter::ConvertYuv411ToBgru(const Image*, Image*) {
    return YuvUnavailable();
}

Error ImageConverter::ConvertYuv422(const Image*, Image*, PixelFormat) {
    return YuvUnavailable();
}

Error ImageConverter::ConvertYuv444(const Image*, Image*, PixelFormat) {
    return YuvUnavailable();
}

}  // namespace Vantrel2
