#ifndef VANTREL2_IMAGING_CODEC_JPEGFILEWRITER_H
#define VANTREL2_IMAGING_CODEC_JPEGFILEWRITER_H

#include <cstdio>

#include "imaging/codec/JpegCodecTypes.h"

namespace Vantrel2 {

// How a JPEG file is coded. The defaults are libjpeg's own with a density of 72 dots per inch.
struct JpegFileSettings {
    int quality = 75;  // 1 to 100, as libjpeg's quality scale with baseline tables
    bool progressive = false;
    // Huffman tables made for the image instead of the standard ones (progressive files always
    // have them).
    bool optimize = false;
    // Colour only: the luminance's sampling factors; both chroma components are 1 x 1.
    int lumaHorizontal = 2;
    int lumaVertical = 2;
    // False writes neither a JFIF nor an Adobe segment: SOI is followed by the tables.
    bool jfifHeader = true;
    // The JFIF density in dots per inch, both ways.
    unsigned short dotsPerInch = 72;
};

// Writes 8-bit grey and colour pixels into a stdio file as one JPEG stream, over libjpeg-turbo,
// straight from the caller's rows: grey (Mono8, Raw8) as one component, colour (Bgr, Rgb8 and
// the four-byte Bgru and Rgbu, whose fourth byte is not coded) as YCbCr. The stream carries
// no comment or other segment beyond the header the settings ask for. Every call works on a
// libjpeg object of its own.
class JpegFileWriter {
  public:
    // kJpegOk, or kJpegFailed for a format it does not write, a geometry libjpeg cannot code
    // (no pixels, a side above 65500, rows that do not fit the buffer) and a short write; the
    // file then holds whatever part of the stream went out before.
    int Write(const JpegPixels& source, const JpegFileSettings& settings, std::FILE* file) const;
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_CODEC_JPEGFILEWRITER_H
