#ifndef VANTREL2_IMAGING_CODEC_JPEGCOMPRESSOR_H
#define VANTREL2_IMAGING_CODEC_JPEGCOMPRESSOR_H

#include <cstddef>

#include "imaging/codec/JpegCodecTypes.h"

namespace Vantrel2 {

// Encodes 8-bit grey and blue-first colour pixels as a baseline JFIF stream into a caller's
// buffer of fixed capacity, over libjpeg-turbo. Colour is coded as YCbCr without chroma
// subsampling; the Huffman tables are the standard ones and there are no restart markers.
// Every call works on a libjpeg object of its own.
class JpegCompressor {
  public:
    // The text of the comment segment that follows the JFIF segment.
    static const char* CommentText();

    // Encodes `source` (Mono8, Raw8 or Bgr, rows at its stride) at `quality` (1 to 100; 0 is
    // taken as 1) into `capacity` bytes at `output`. On kJpegOk `*written` is the stream's
    // length; on kJpegFailed (a format it does not encode, a bad geometry, a stream that does
    // not fit) `*written` is unchanged and nothing beyond `capacity` was written.
    int Compress(const JpegPixels& source, unsigned int quality, unsigned char* output,
                 std::size_t capacity, std::size_t* written) const;
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_CODEC_JPEGCOMPRESSOR_H
