/*
 * Adapts an Image to the compressor: the stored quality and a borrowed view of the image's rows go
 * to Compress, whose status is returned unchanged.
 */
#include "imaging/codec/HVNJPEGEncoder.h"

#include <vantrel2/Image.h>

namespace Vantrel2 {

HVNJPEGEncoder::HVNJPEGEncoder() : m_quality(kDefaultQuality) {}

HVNJPEGEncoder::~HVNJPEGEncoder() = default;

int HVNJPEGEncoder::Initialize() {
    m_quality = kDefaultQuality;
    return kJpegOk;
}

int HVNJPEGEncoder::SetQuality(unsigned int quality) {
    // 100 is accepted and 101 refused; a negative int converts to a huge unsigned value and is
    // refused too.
    if (quality > 100) {
        return kJpegQualityRefused;
    }
    m_quality = quality;
    return kJpegOk;
}

int HVNJPEGEncoder::Encode(const Image* image, unsigned char* buffer, unsigned int* length) {
    if (image == nullptr || length == nullptr) {
        return kJpegFailed;
    }
    JpegPixels pixels;
    // The compressor only reads the source rows.
    pixels.data = const_cast<unsigned char*>(image->GetData());
    pixels.size = image->GetDataSize();
    pixels.format = image->GetPixelFormat();
    image->GetDimensions(&pixels.rows, &pixels.cols, &pixels.stride);
    // Receives the size_t length; it cannot exceed the capacity, which came from an unsigned int,
    // so narrowing it loses nothing.
    std::size_t written = 0;
    const int status = m_compressor.Compress(pixels, m_quality, buffer, *length, &written);
    if (status == kJpegOk) {
        *length = static_cast<unsigned int>(written);
    }
    return status;
}

}  // namespace Vantrel2
