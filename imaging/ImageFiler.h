#ifndef VANTREL2_IMAGING_IMAGEFILER_H
#define VANTREL2_IMAGING_IMAGEFILER_H

#include "Error.h"
#include "Vantrel2Types.h"

namespace Vantrel2 {

class Image;

// Writes images to files; one object per process (g_imageFiler), built at load.
class ImageFiler {
  public:
    ImageFiler();
    virtual ~ImageFiler();

    Error SaveBmp(const char* fileName, BMPOption* option, Image* image);
    Error SaveJpeg(const char* fileName, JPEGOption* option, Image* image);
    Error SaveJpeg2000(const char* fileName, JPG2Option* option, Image* image);
    Error SavePgm(const char* fileName, PGMOption* option, Image* image);
    Error SavePpm(const char* fileName, PPMOption* option, Image* image);
    Error SavePng(const char* fileName, PNGOption* option, Image* image);
    Error SaveTiff(const char* fileName, TIFFOption* option, Image* image);
    Error SaveWithFormat(const char* fileName, ImageFileFormat format, Image* image);
    Error Save(const char* fileName, ImageFileFormat format, Image* image, int flags);

  private:
    ImageFiler(const ImageFiler&) = delete;
    ImageFiler& operator=(const ImageFiler&) = delete;
};

extern ImageFiler g_imageFiler;

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_IMAGEFILER_H
