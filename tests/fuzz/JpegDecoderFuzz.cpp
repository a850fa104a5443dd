// Feeds arbitrary bytes to the JPEG decoder as the stream of a camera frame. The first byte
// chooses the destination's format and whether its geometry matches the stream's header; the
// destination buffer is exactly rows x stride bytes, so any write past it is caught.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/codec/JpegDecompressor.h"
#include "imaging/codec/JpegErrorManager.h"

namespace {

using Vantrel2::JpegDecompressor;
using Vantrel2::JpegErrorManager;
using Vantrel2::JpegPixels;
using Vantrel2::PixelFormat;

// Larger frames only slow the run down without reaching other code.
constexpr std::uint64_t kMaxPixels = 1u << 20;

// The stream's dimensions, read with libjpeg itself; false when it has no readable header.
bool HeaderSize(const std::uint8_t* data, std::size_t size, unsigned* rows, unsigned* cols) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof(cinfo));
    JpegErrorManager errors;
    cinfo.err = errors.Install();
    if (setjmp(errors.JumpBuffer()) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    *rows = cinfo.image_height;
    *cols = cinfo.image_width;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    static const PixelFormat kFormats[] = {Vantrel2::Mono8, Vantrel2::Rgb8, Vantrel2::Bgr,
                                           Vantrel2::Rgbu,  Vantrel2::Bgru, Vantrel2::Mono16};
    const std::uint8_t control = data[0];
    const PixelFormat format = kFormats[(control & 0x7) % 6];
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;

    unsigned rows = 16, cols = 16;
    if ((control & 0x08) == 0 && !HeaderSize(stream, length, &rows, &cols)) {
        rows = cols = 16;
    }
    if (control & 0x10) {
        rows += 1;  // a stream larger or smaller than the image must be refused
    }
    if (control & 0x20) {
        cols = cols > 1 ? cols - 1 : 2;
    }
    if (rows == 0 || cols == 0 || std::uint64_t(rows) * cols > kMaxPixels) {
        return 0;
    }
    unsigned pixelBytes = JpegDecompressor::BytesPerPixel(format);
    if (pixelBytes == 0) {
        pixelBytes = 2;
    }
    const unsigned stride = cols * pixelBytes + ((control & 0x40) ? 3 : 0);
    std::vector<unsigned char> destination(std::size_t(rows) * stride);

    JpegPixels pixels;
    pixels.data = destination.data();
    pixels.size = destination.size();
    pixels.rows = rows;
    pixels.cols = cols;
    pixels.stride = stride;
    pixels.format = format;
    JpegDecompressor().Decompress(stream, length, pixels);
    return 0;
}
