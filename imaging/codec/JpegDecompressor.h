#ifndef VANTREL2_IMAGING_CODEC_JPEGDECOMPRESSOR_H
#define VANTREL2_IMAGING_CODEC_JPEGDECOMPRESSOR_H

#include <cstddef>

#include "imaging/codec/JpegCodecTypes.h"

namespace Vantrel2 {

// Decodes one baseline or progressive 8-bit JPEG stream into a caller's pixel buffer over
// libjpeg-turbo. Every call works on a libjpeg object of its own, so one decompressor serves
// any number of threads at once.
class JpegDecompressor {
  public:
    // Most scans a progressive stream may have; a stream with more is refused, since each
    // scan costs a pass over the whole image and a few bytes can describe thousands of them.
    static constexpr int kMaxScans = 500;

    // Decodes `length` bytes at `stream` into `destination`, whose format chooses the output
    // (Mono8 grey, Rgb8, Bgr, Rgbu and Bgru with 255 in the fourth byte). The stream must have
    // exactly the destination's rows and columns and 8-bit samples; the rows are written at
    // the destination's stride and never beyond its size. kJpegOk or kJpegFailed; on failure
    // the destination may hold part of the image, and nothing outside it was written.
    int Decompress(const unsigned char* stream, std::size_t length,
                   const JpegPixels& destination) const;

    // Reads only the stream's frame header: true with its rows and columns, false for a stream
    // whose header cannot be read. Costs no pixel memory, so a caller can check what an image
    // declares before sizing anything for it.
    static bool ReadSize(const unsigned char* stream, std::size_t length, unsigned int* rows,
                         unsigned int* cols);

    // Bytes per pixel that Decompress writes for `format`, 0 for a format it does not decode.
    static unsigned int BytesPerPixel(PixelFormat format);
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_CODEC_JPEGDECOMPRESSOR_H
