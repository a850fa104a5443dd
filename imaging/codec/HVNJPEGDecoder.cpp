/*
 * Adapts Image objects to the decompressor: Decode describes the destination's own buffer as
 * JpegPixels and passes it on with the source's bytes, leaving format and geometry checks to
 * Decompress.
 */
#include "imaging/codec/HVNJPEGDecoder.h"

#include <vantrel2/Image.h>

namespace Vantrel2 {

HVNJPEGDecoder::HVNJPEGDecoder() : m_threadCount(1) {}

HVNJPEGDecoder::~HVNJPEGDecoder() = default;

int HVNJPEGDecoder::Initialize(int threadCount) {
    m_threadCount = threadCount;
    return kJpegOk;
}

int HVNJPEGDecoder::Decode(const Image* source, Image* destination) {
    if (source == nullptr || destination == nullptr) {
        return kJpegFailed;
    }
    // Borrows the destination's memory, so a failed decode can leave the image partly overwritten.
    JpegPixels pixels;
    pixels.data = destination->GetData();
    pixels.size = destination->GetDataSize();
    pixels.format = destination->GetPixelFormat();
    destination->GetDimensions(&pixels.rows, &pixels.cols, &pixels.stride);
    return m_decompressor.Decompress(source->GetData(), source->GetDataSize(), pixels);
}

}  // namespace Vantrel2
