#include "imaging/ImageFiler.h"

#include "core/InternalError.h"

namespace Vantrel2 {

ImageFiler g_imageFiler;

ImageFiler::ImageFiler() = default;

ImageFiler::~ImageFiler() = default;

Error ImageFiler::SaveBmp(const char* fileName, BMPOption*, Image* image) {
    return Save(fileName, ImageFileFormatBmp, image, 0);
}

Error ImageFiler::SaveJpeg(const char* fileName, JPEGOption*, Image* image) {
    return Save(fileName, ImageFileFormatJpeg, image, 0);
}

Error ImageFiler::SaveJpeg2000(const char* fileName, JPG2Option*, Image* image) {
    return Save(fileName, ImageFileFormatJpeg2000, image, 0);
}

Error ImageFiler::SavePgm(const char* fileName, PGMOption*, Image* image) {
    return Save(fileName, ImageFileFormatPgm, image, 0);
}

Error ImageFiler::SavePpm(const char* fileName, PPMOption*, Image* image) {
    return Save(fileName, ImageFileFormatPpm, image, 0);
}

Error ImageFiler::SavePng(const char* fileName, PNGOption*, Image* image) {
    return Save(fileName, ImageFileFormatPng, image, 0);
}

Error ImageFiler::SaveTiff(const char* fileName, TIFFOption*, Image* image) {
    return Save(fileName, ImageFileFormatTiff, image, 0);
}

Error ImageFiler::SaveWithFormat(const char* fileName, ImageFileFormat format, Image* image) {
    return Save(fileName, format, image, 0);
}

Error ImageFiler::Save(const char*, ImageFileFormat, Image*, int) {
    return VT2_ERROR(ErrorNotImplemented, "Saving images is not available in this build.");
}

}  // namespace Vantrel2
