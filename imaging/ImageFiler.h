#ifndef VANTREL2_IMAGING_IMAGEFILER_H
#define VANTREL2_IMAGING_IMAGEFILER_H

#include <vantrel2/Error.h>
#include <vantrel2/Image.h>
#include <vantrel2/Vantrel2Types.h>

namespace Vantrel2 {

// Writes an Image to a file: PGM, PPM, BMP, JPEG 2000, TIFF and PNG through the image-file
// library after converting the image into a pixel format the file format holds, JPEG through
// our own encoder over libjpeg-turbo with the image-file library's settings (the same bytes that
// library writes), and raw files (the rows' pixel bytes, no header) itself. A new file, or one that
// replaces a plain file, is written under a temporary name in its own directory and renamed into
// place only when it is complete, so a failed save leaves no partial file and does not touch the
// old one; a FIFO, a device or a file with several hard links at the path is written into where it
// stands. There is one filer per process; it keeps no state between calls, and calls may run on
// several threads at once.
class ImageFiler {
  public:
    ImageFiler();
    virtual ~ImageFiler();

    ImageFiler(const ImageFiler&) = delete;
    ImageFiler& operator=(const ImageFiler&) = delete;

    // One entry point per Image::Save overload; a null option means no option is set.
    Error SaveBmp(const char* fileName, const BMPOption* option, Image* image);
    Error SaveJpeg(const char* fileName, const JPEGOption* option, Image* image);
    Error SaveJpeg2000(const char* fileName, const JPG2Option* option, Image* image);
    Error SavePgm(const char* fileName, const PGMOption* option, Image* image);
    Error SavePpm(const char* fileName, const PPMOption* option, Image* image);
    Error SavePng(const char* fileName, const PNGOption* option, Image* image);
    Error SaveTiff(const char* fileName, const TIFFOption* option, Image* image);
    Error SaveWithFormat(const char* fileName, ImageFileFormat format, Image* image);

    // The common writer behind the entry points; flags are the image-file library's save flags.
    Error Save(const char* fileName, ImageFileFormat format, Image* image, int flags);

    // The format from the path's last four or five characters, compared ASCII-case-insensitively.
    static Error GetFormatFromExtension(const char* path, ImageFileFormat* format);
    // Fills the temporary with what is to be written for the format; false when the image's
    // pixel format cannot be written in it.
    static bool ConvertForFormat(Image* source, Image* temporary, PixelFormat sourceFormat,
                                 ImageFileFormat format);
    // The image-file library's format id; 0 for values without one of their own.
    static int GetFreeImageFormat(ImageFileFormat format);
    Error SaveRaw(const char* fileName, const Image* image);
};

// The process-wide filer, built when the library is loaded.
extern ImageFiler g_imageFiler;

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_IMAGEFILER_H
