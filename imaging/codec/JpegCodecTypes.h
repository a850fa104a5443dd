#ifndef VANTREL2_IMAGING_CODEC_JPEGCODECTYPES_H
#define VANTREL2_IMAGING_CODEC_JPEGCODECTYPES_H

#include <cstddef>

#include <vantrel2/Vantrel2Types.h>

namespace Vantrel2 {

// Statuses of the JPEG adapters; their callers turn them into Error values.
constexpr int kJpegOk = 0;
constexpr int kJpegFailed = -2;
constexpr int kJpegQualityRefused = -7;

// A pixel buffer as the codec sees it: rows of `stride` bytes, `size` bytes in all.
struct JpegPixels {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    unsigned int rows = 0;
    unsigned int cols = 0;
    unsigned int stride = 0;
    PixelFormat format = PixelFormat(0);
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_CODEC_JPEGCODECTYPES_H
