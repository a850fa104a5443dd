/*
 * Decodes a JPEG stream into memory laid out by the caller. Decompress first checks that the
 * described rows fit the buffer, then reads the header and compares it with the destination, and
 * only then lets libjpeg produce pixels. The error manager turns libjpeg errors, and the
 * mismatches found here, into a longjmp back to the setjmp, where the libjpeg object is destroyed
 * and failure returned. ReadSize follows the same pattern but stops after the header.
 */
#include "imaging/codec/JpegDecompressor.h"

#include <cstdint>
#include <cstring>

#include "imaging/codec/JpegErrorManager.h"

namespace Vantrel2 {

namespace {

// Leaves `space` unset when it returns false. The EXT_RGBA and EXT_BGRA spaces make libjpeg-turbo
// fill the fourth byte with 255.
bool OutputColorSpace(PixelFormat format, J_COLOR_SPACE* space) {
    switch (format) {
        case Mono8:
            *space = JCS_GRAYSCALE;
            return true;
        case Rgb8:
            *space = JCS_EXT_RGB;
            return true;
        case Bgr:
            *space = JCS_EXT_BGR;
            return true;
        case Rgbu:
            *space = JCS_EXT_RGBA;
            return true;
        case Bgru:
            *space = JCS_EXT_BGRA;
            return true;
        default:
            return false;
    }
}

// Ends decoding of streams with too many scans before they are worked through.
void LimitScans(j_common_ptr common) {
    if (common->is_decompressor) {
        j_decompress_ptr cinfo = reinterpret_cast<j_decompress_ptr>(common);
        // libjpeg calls this monitor while jpeg_start_decompress takes in the scans of a
        // progressive stream, so scan 500 passes and scan 501 ends the call before any row is
        // output.
        if (cinfo->input_scan_number > JpegDecompressor::kMaxScans) {
            JpegErrorManager::Fail(common, JERR_NOTIMPL);
        }
    }
}

}  // namespace

// Must agree with OutputColorSpace: Decompress compares this value with libjpeg's component count
// and fails when they differ.
unsigned int JpegDecompressor::BytesPerPixel(PixelFormat format) {
    switch (format) {
        case Mono8:
            return 1;
        case Rgb8:
        case Bgr:
            return 3;
        case Rgbu:
        case Bgru:
            return 4;
        default:
            return 0;
    }
}

bool JpegDecompressor::ReadSize(const unsigned char* stream, std::size_t length, unsigned int* rows,
                                unsigned int* cols) {
    if (stream == nullptr || length == 0 || rows == nullptr || cols == nullptr) {
        return false;
    }
    // Only trivially destructible locals past the setjmp, as in Decompress.
    jpeg_decompress_struct cinfo;
    // jpeg_create_decompress can itself fail and jump; the zeroed struct lets
    // jpeg_destroy_decompress run on an object that was never set up.
    std::memset(&cinfo, 0, sizeof(cinfo));
    JpegErrorManager errors;
    cinfo.err = errors.Install();
    if (setjmp(errors.JumpBuffer()) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, stream, static_cast<unsigned long>(length));
    // TRUE makes a stream holding only tables an error, so the outputs are set only from a real
    // frame header.
    jpeg_read_header(&cinfo, TRUE);
    *rows = cinfo.image_height;
    *cols = cinfo.image_width;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

int JpegDecompressor::Decompress(const unsigned char* stream, std::size_t length,
                                 const JpegPixels& destination) const {
    J_COLOR_SPACE space;
    if (!OutputColorSpace(destination.format, &space)) {
        return kJpegFailed;
    }
    // Read after setjmp; volatile keeps it out of the registers that longjmp restores.
    const volatile J_COLOR_SPACE outSpace = space;
    const std::uint64_t pixelBytes = BytesPerPixel(destination.format);
    // The products are taken in 64 bits so that large dimensions cannot wrap. The last row needs
    // its full stride too: 4 rows of 10 Rgb8 pixels at stride 32 need 128 bytes, although the last
    // uses only 30.
    if (stream == nullptr || length == 0 || destination.data == nullptr || destination.rows == 0 ||
        destination.cols == 0 ||
        std::uint64_t(destination.stride) < pixelBytes * destination.cols ||
        std::uint64_t(destination.stride) * destination.rows > destination.size) {
        return kJpegFailed;
    }

    // From here to the end only trivially destructible locals: a libjpeg failure arrives by
    // longjmp at the setjmp below.
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof(cinfo));
    JpegErrorManager errors;
    jpeg_progress_mgr progress;
    progress.progress_monitor = &LimitScans;
    cinfo.err = errors.Install();
    if (setjmp(errors.JumpBuffer()) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return kJpegFailed;
    }
    jpeg_create_decompress(&cinfo);
    // Attached after jpeg_create_decompress, which clears the struct apart from the error manager
    // and client data.
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, stream, static_cast<unsigned long>(length));
    jpeg_read_header(&cinfo, TRUE);

    // The stream must fit the destination as it is; it never chooses how much is written.
    const bool colorStream =
        cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB;
    if (cinfo.image_width != destination.cols || cinfo.image_height != destination.rows ||
        cinfo.data_precision != 8 || !(colorStream || cinfo.jpeg_color_space == JCS_GRAYSCALE)) {
        JpegErrorManager::Fail(reinterpret_cast<j_common_ptr>(&cinfo), JERR_CONVERSION_NOTIMPL);
    }
    // Has to come between the header, which sets a default output space, and the start of
    // decoding, which fixes it.
    cinfo.out_color_space = outSpace;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != destination.cols || cinfo.output_height != destination.rows ||
        std::uint64_t(cinfo.output_components) != pixelBytes) {
        JpegErrorManager::Fail(reinterpret_cast<j_common_ptr>(&cinfo), JERR_CONVERSION_NOTIMPL);
    }

    constexpr unsigned int kBatch = 16;
    JSAMPROW rows[kBatch];
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken afresh each time because libjpeg may deliver fewer rows than asked for. With 40
        // rows and full batches the counts are 16, 16 and 8.
        const unsigned int first = cinfo.output_scanline;
        unsigned int count = cinfo.output_height - first;
        if (count > kBatch) {
            count = kBatch;
        }
        for (unsigned int i = 0; i < count; ++i) {
            rows[i] = destination.data + std::size_t(first + i) * destination.stride;
        }
        if (jpeg_read_scanlines(&cinfo, rows, count) == 0) {
            // A memory source never suspends; no progress means a broken stream.
            JpegErrorManager::Fail(reinterpret_cast<j_common_ptr>(&cinfo), JERR_INPUT_EOF);
        }
    }
    // Reads on to the end marker, so damage found after the last row still fails the call.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return kJpegOk;
}

}  // namespace Vantrel2
