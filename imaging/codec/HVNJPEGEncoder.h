#ifndef VANTREL2_IMAGING_CODEC_HVNJPEGENCODER_H
#define VANTREL2_IMAGING_CODEC_HVNJPEGENCODER_H

#include "imaging/codec/JpegCompressor.h"

namespace Vantrel2 {

class Image;

// Encodes an image into a baseline JFIF stream in a caller's buffer: 8-bit grey (Mono8, Raw8)
// as one grey component, Bgr as YCbCr without chroma subsampling. The stream starts with SOI,
// the JFIF 1.02 segment and a comment, then the tables, the frame and the scan.
class HVNJPEGEncoder {
  public:
    static constexpr unsigned int kDefaultQuality = 75;

    HVNJPEGEncoder();
    virtual ~HVNJPEGEncoder();

    HVNJPEGEncoder(const HVNJPEGEncoder&) = delete;
    HVNJPEGEncoder& operator=(const HVNJPEGEncoder&) = delete;

    // Puts the quality back to kDefaultQuality; always answers 0.
    int Initialize();

    // 0, or kJpegQualityRefused for a quality above 100 (the quality is kept).
    int SetQuality(unsigned int quality);
    unsigned int GetQuality() const { return m_quality; }

    // `*length` holds the buffer's capacity on entry and the stream's length after success.
    // kJpegOk, or kJpegFailed (length unchanged) for a format it does not encode, an image
    // whose buffer does not hold its rows, and a buffer too small for the stream. The rows are
    // read at the image's stride.
    int Encode(const Image* image, unsigned char* buffer, unsigned int* length);

  private:
    JpegCompressor m_compressor;
    unsigned int m_quality;
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_CODEC_HVNJPEGENCODER_H
