#include <vantrel2/Image.h>
#include "core/InternalError.h"
#include "imaging/ImageConverter.h"
#include "imaging/codec/HVNJPEGDecoder.h"

// JPEG-compressed sources. The decoder keeps its per-call state in the call, so conversions on
// several threads share it without a lock and decode in parallel.
namespace Vantrel2 {

void ImageConverter::CreateJpegDecoder() {
    delete m_jpegDecoder;
    m_jpegDecoder = nullptr;
    m_jpegDecoder = new HVNJPEGDecoder();
}

void ImageConverter::InitializeJpegDecoder() {
    if (m_jpegDecoder != nullptr) {
        m_jpegDecoder->Initialize(1);
    }
}

void ImageConverter::DestroyJpegDecoder() {
    delete m_jpegDecoder;
    m_jpegDecoder = nullptr;
}

Error ImageConverter::DecompressJpeg(const Image* source, Image* destination) {
    // A converter that was never initialised has no decoder; that is a failed decode too.
    const int status =
        m_jpegDecoder != nullptr ? m_jpegDecoder->Decode(source, destination) : kJpegFailed;
    if (status != kJpegOk) {
        return VT2_ERROR(ErrorImageLibraryFailure,
                         "Failed on JPEG decompression call. Status: 0x%x.",
                         static_cast<unsigned int>(status));
    }
    return VT2_OK();
}

}  // namespace Vantrel2
