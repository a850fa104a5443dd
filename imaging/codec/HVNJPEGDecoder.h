#ifndef VANTREL2_IMAGING_CODEC_HVNJPEGDECODER_H
#define VANTREL2_IMAGING_CODEC_HVNJPEGDECODER_H

#include "imaging/codec/JpegDecompressor.h"

namespace Vantrel2 {

class Image;

// Decodes the JPEG stream held in a JpegCompressed image into a grey or colour image. The
// destination must already have the stream's rows and columns; its pixel format chooses the
// output and its stride and size bound what is written. Per-call state lives in the call, so
// concurrent conversions may share one decoder.
class HVNJPEGDecoder {
  public:
    HVNJPEGDecoder();
    virtual ~HVNJPEGDecoder();

    HVNJPEGDecoder(const HVNJPEGDecoder&) = delete;
    HVNJPEGDecoder& operator=(const HVNJPEGDecoder&) = delete;

    // Keeps the thread count; decoding runs on the calling thread whatever it is. 0.
    int Initialize(int threadCount);

    // kJpegOk, or kJpegFailed for a destination format other than Mono8, Rgb8, Bgr, Rgbu and
    // Bgru (nothing written), and for a stream that is damaged or does not fit the destination.
    int Decode(const Image* source, Image* destination);

  private:
    JpegDecompressor m_decompressor;
    int m_threadCount;
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_CODEC_HVNJPEGDECODER_H
