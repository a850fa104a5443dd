/*
 * Gives applications a handle whose state sits behind one pointer to an incomplete type, so
 * ImageImpl can change without changing the size of Image. Constructors and setters take in
 * geometry, format and bytes; accessors, Convert and Save hand them out, and CalculateStatistics
 * reports into an object the caller supplies. The static members need no Image and deal with pixel
 * depth and the default colour processing and output format.
 */
#ifndef VANTREL2_IMAGE_H
#define VANTREL2_IMAGE_H

#include "Error.h"
#include "Vantrel2Types.h"

namespace Vantrel2 {

class ImageStatistics;
struct ImageImpl;
class ImageAccess;

// One image: geometry, pixel format, the pixel buffer (the library's or the caller's), and for a
// streamed frame its time stamp, embedded values and block id. Conversion, statistics and
// saving are handed to the image-processing workers of the library.
class VT2_API Image {
  public:
    Image();
    Image(unsigned int rows, unsigned int cols, unsigned int stride, unsigned char* data,
          unsigned int dataSize, unsigned int receivedDataSize, PixelFormat format,
          BayerTileFormat bayerFormat);
    Image(unsigned int rows, unsigned int cols, unsigned int stride, unsigned char* data,
          unsigned int dataSize, PixelFormat format, BayerTileFormat bayerFormat);
    Image(unsigned int rows, unsigned int cols, PixelFormat format, BayerTileFormat bayerFormat);
    Image(unsigned char* data, unsigned int dataSize);
    Image(const Image& other);

    // Applications call the virtual members by their slot in declaration order, so inserting or
    // reordering one breaks programs built against the earlier header.
    virtual ~Image();
    virtual Image& operator=(const Image& other);
    // Yields an address, not a reference: a pixel byte is written as *image[i] = v.
    virtual unsigned char* operator[](unsigned int index);
    virtual unsigned char* operator()(unsigned int row, unsigned int col);
    virtual Error DeepCopy(const Image* source);
    virtual Error SetDimensions(unsigned int rows, unsigned int cols, unsigned int stride,
                                PixelFormat format, BayerTileFormat bayerFormat);
    virtual Error SetData(const unsigned char* data, unsigned int dataSize);
    virtual Error SetBlockId(unsigned int blockId);
    virtual unsigned int GetBlockId() const;
    virtual PixelFormat GetPixelFormat() const;
    virtual ColorProcessingAlgorithm GetColorProcessing() const;
    virtual Error SetColorProcessing(ColorProcessingAlgorithm algorithm);
    virtual unsigned int GetCols() const;
    virtual unsigned int GetRows() const;
    virtual unsigned int GetStride() const;
    virtual unsigned int GetBitsPerPixel() const;
    virtual BayerTileFormat GetBayerTileFormat() const;
    virtual unsigned int GetDataSize() const;
    virtual unsigned int GetReceivedDataSize() const;
    virtual void GetDimensions(unsigned int* rows, unsigned int* cols = nullptr,
                               unsigned int* stride = nullptr, PixelFormat* format = nullptr,
                               BayerTileFormat* bayerFormat = nullptr) const;
    virtual const unsigned char* GetData() const;
    virtual unsigned char* GetData();
    virtual ImageMetadata GetMetadata() const;
    virtual Error CalculateStatistics(ImageStatistics* statistics);
    virtual TimeStamp GetTimeStamp() const;
    // A bare nullptr is ambiguous among the option overloads; to pass no option, give the pointer
    // a type, as in static_cast<PNGOption*>(nullptr).
    virtual Error Save(const char* fileName, BMPOption* option);
    virtual Error Save(const char* fileName, JPG2Option* option);
    virtual Error Save(const char* fileName, JPEGOption* option);
    virtual Error Save(const char* fileName, TIFFOption* option);
    virtual Error Save(const char* fileName, PGMOption* option);
    virtual Error Save(const char* fileName, PPMOption* option);
    virtual Error Save(const char* fileName, PNGOption* option);
    virtual Error Save(const char* fileName, ImageFileFormat format = ImageFileFormatFromExtension);
    virtual Error Convert(Image* destination);
    virtual Error Convert(PixelFormat format, Image* destination);
    virtual Error ReleaseBuffer();

    // Compare formats whole: Bgr (0x80000008) contains the bit of Mono8 (0x80000000), so a mask
    // test would take a Bgr image for Mono8.
    static unsigned int DetermineBitsPerPixel(PixelFormat format);
    static ColorProcessingAlgorithm GetDefaultColorProcessing();
    static Error SetDefaultColorProcessing(ColorProcessingAlgorithm algorithm);
    static PixelFormat GetDefaultOutputFormat();
    static Error SetDefaultOutputFormat(PixelFormat format);

  private:
    friend class ImageAccess;

    // A member-wise copy would leave two images with one ImageImpl, hence the declared copy
    // constructor and assignment. Declaring them also suppresses the implicit moves, so std::move
    // on an Image still copies.
    ImageImpl* m_impl;
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGE_H
