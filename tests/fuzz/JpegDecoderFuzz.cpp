// Feeds arbitrary bytes to the JPEG decoder as the stream of a camera frame. The first byte
// chooses the destination's format and whether its geometry matches the stream's header; the
// destination buffer is exactly rows x stride bytes, so any write past it is caught. With the
// top bit of the first byte set, the rest of the input is not a stream but edits of a valid
// one (a cut and byte patches), so the run reaches deep into decoding from an empty corpus.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/codec/JpegCompressor.h"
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

// A small valid colour stream made by our own encoder.
const std::vector<unsigned char>& SeedStream() {
    static const std::vector<unsigned char> seed = [] {
        const unsigned rows = 24, cols = 40;
        std::vector<unsigned char> frame(rows * cols * 3);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<unsigned char>(i * 7 + (i / 120) * 31);
        }
        JpegPixels pixels;
        pixels.data = frame.data();
        pixels.size = frame.size();
        pixels.rows = rows;
        pixels.cols = cols;
        pixels.stride = cols * 3;
        pixels.format = Vantrel2::Bgr;
        std::vector<unsigned char> out(65536);
        std::size_t written = 0;
        Vantrel2::JpegCompressor().Compress(pixels, 80, out.data(), out.size(), &written);
        out.resize(written);
        return out;
    }();
    return seed;
}

// The seed cut at the length in the first two bytes, then patched by (offset, value) triples.
std::vector<unsigned char> EditedSeed(const std::uint8_t* edits, std::size_t size) {
    std::vector<unsigned char> stream = SeedStream();
    if (size >= 2) {
        const std::size_t cut = std::size_t(edits[0]) << 8 | edits[1];
        if (cut != 0 && cut < stream.size()) {
            stream.resize(cut);
        }
    }
    for (std::size_t i = 2; i + 3 <= size; i += 3) {
        const std::size_t at = (std::size_t(edits[i]) << 8 | edits[i + 1]) % stream.size();
        stream[at] = edits[i + 2];
    }
    return stream;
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
    std::vector<unsigned char> edited;
    const std::uint8_t* stream = data + 1;
    std::size_t length = size - 1;
    if (control & 0x80) {
        edited = EditedSeed(stream, length);
        stream = edited.data();
        length = edited.size();
    }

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
