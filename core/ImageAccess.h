#ifndef VANTREL2_CORE_IMAGEACCESS_H
#define VANTREL2_CORE_IMAGEACCESS_H

#include <cstdint>

#include <vantrel2/Image.h>
#include "core/ImageImpl.h"

namespace Vantrel2 {

// The library's own door into an Image's record: the capture side writes the time stamp, the
// embedded values and the release callbacks of a streamed frame here, and image processing
// checks geometry before it touches pixels.
class ImageAccess {
  public:
    static ImageImpl* Impl(Image& image) { return image.m_impl; }
    static const ImageImpl* Impl(const Image& image) { return image.m_impl; }

    // Points `image` at memory it does not own, as assigning it an image made on that memory
    // would: a different buffer it held is released first, and it is left without release
    // callbacks, time stamp or embedded values. Without the image made and destroyed on the way,
    // which every streamed frame would pay for.
    static void PointInto(Image& image, unsigned int rows, unsigned int cols, unsigned int stride,
                          unsigned char* data, unsigned int dataSize, unsigned int receivedDataSize,
                          PixelFormat format, BayerTileFormat bayerFormat);
    static void SetTimeStamp(Image& image, const TimeStamp& timeStamp);
    static void SetMetadata(Image& image, const ImageMetadata& metadata);
    static void AddReleaseCallback(Image& image, ImageReleaseCallback callback);
    static size_t ReleaseCallbackCount(const Image& image);

    // Whole bytes of one row: ceil(cols x bits / 8), in 64 bits.
    static uint64_t RowBytes(unsigned int cols, unsigned int bitsPerPixel) {
        return (static_cast<uint64_t>(cols) * bitsPerPixel + 7) / 8;
    }

    // The one geometry check at every entry point of conversion, statistics and saving: the
    // stride holds a row and the buffer holds rows x stride bytes. Success or
    // ErrorInvalidParameter.
    static Error CheckGeometry(const Image& image);

    // True when the two images' buffers share any byte.
    static bool BuffersOverlap(const Image& a, const Image& b);

    // Makes target a copy of source with a library buffer of its own holding all of the source's
    // data bytes (not only rows x stride: a compressed stream carries its length as data size).
    static void CloneInto(const Image& source, Image& target);
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_IMAGEACCESS_H
