#include "imaging/codec/JpegCompressor.h"

#include <cstdint>
#include <cstring>

#include <vantrel2/Vantrel2Version.h>
#include "imaging/codec/JpegErrorManager.h"

namespace Vantrel2 {

namespace {

#define VT2_JPEG_TEXT2(x) #x
#define VT2_JPEG_TEXT(x) VT2_JPEG_TEXT2(x)

// clang-format off
const char kComment[] = "Vantrel2 JPEG encoder ["
    VT2_JPEG_TEXT(VT2_LIBRARY_VERSION_MAJOR) "." VT2_JPEG_TEXT(VT2_LIBRARY_VERSION_MINOR) "."
    VT2_JPEG_TEXT(VT2_LIBRARY_VERSION_TYPE) "] - libjpeg-turbo "
    VT2_JPEG_TEXT(LIBJPEG_TURBO_VERSION);
// clang-format on

// Writes into the caller's buffer and fails when it is full: the stream is never cut short
// into a success, and nothing is written past the capacity. libjpeg stores a byte before it
// asks for more room, so a full buffer is only a failure once a further byte comes: the first
// request points libjpeg at a one-byte spill, and a second one ends the call.
struct FixedDestination {
    jpeg_destination_mgr base;  // first member: libjpeg hands this pointer back
    unsigned char* buffer;
    std::size_t capacity;
    JOCTET spill;
    bool full;
};

void InitDestination(j_compress_ptr cinfo) {
    FixedDestination* dest = reinterpret_cast<FixedDestination*>(cinfo->dest);
    if (dest->capacity == 0) {
        // libjpeg would store its first byte before looking at the room left.
        JpegErrorManager::Fail(reinterpret_cast<j_common_ptr>(cinfo), JERR_BUFFER_SIZE);
    }
    dest->base.next_output_byte = dest->buffer;
    dest->base.free_in_buffer = dest->capacity;
    dest->full = false;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    FixedDestination* dest = reinterpret_cast<FixedDestination*>(cinfo->dest);
    if (dest->full) {
        JpegErrorManager::Fail(reinterpret_cast<j_common_ptr>(cinfo), JERR_BUFFER_SIZE);
    }
    dest->full = true;
    dest->base.next_output_byte = &dest->spill;
    dest->base.free_in_buffer = 1;
    return TRUE;
}

// The number of bytes of the stream in the caller's buffer; the spill is never part of it.
std::size_t WrittenBytes(const FixedDestination& dest) {
    return dest.full ? dest.capacity : dest.capacity - dest.base.free_in_buffer;
}

void TermDestination(j_compress_ptr) {}

bool InputLayout(PixelFormat format, J_COLOR_SPACE* space, int* components) {
    switch (format) {
        case Mono8:
        case Raw8:
            *space = JCS_GRAYSCALE;
            *components = 1;
            return true;
        case Bgr:
            *space = JCS_EXT_BGR;
            *components = 3;
            return true;
        default:
            // 16-bit grey cannot be coded in an 8-bit baseline stream.
            return false;
    }
}

}  // namespace

const char* JpegCompressor::CommentText() {
    return kComment;
}

int JpegCompressor::Compress(const JpegPixels& source, unsigned int quality, unsigned char* output,
                             std::size_t capacity, std::size_t* written) const {
    J_COLOR_SPACE space;
    int count;
    if (!InputLayout(source.format, &space, &count)) {
        return kJpegFailed;
    }
    // Read after setjmp; volatile keeps them out of the registers that longjmp restores.
    const volatile J_COLOR_SPACE inSpace = space;
    const volatile int components = count;
    if (source.data == nullptr || output == nullptr || written == nullptr || source.rows == 0 ||
        source.cols == 0 || source.rows > JPEG_MAX_DIMENSION || source.cols > JPEG_MAX_DIMENSION ||
        std::uint64_t(source.stride) < std::uint64_t(components) * source.cols ||
        std::uint64_t(source.stride) * source.rows > source.size) {
        return kJpegFailed;
    }
    if (quality > 100) {
        quality = 100;
    }

    // From here to the end only trivially destructible locals: a libjpeg failure arrives by
    // longjmp at the setjmp below.
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof(cinfo));
    JpegErrorManager errors;
    FixedDestination dest;
    dest.base.init_destination = &InitDestination;
    dest.base.empty_output_buffer = &EmptyOutputBuffer;
    dest.base.term_destination = &TermDestination;
    dest.buffer = output;
    dest.capacity = capacity;
    cinfo.err = errors.Install();
    if (setjmp(errors.JumpBuffer()) != 0) {
        jpeg_destroy_compress(&cinfo);
        return kJpegFailed;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &dest.base;
    cinfo.image_width = source.cols;
    cinfo.image_height = source.rows;
    cinfo.input_components = components;
    cinfo.in_color_space = inSpace;
    jpeg_set_defaults(&cinfo);
    if (components == 3) {
        jpeg_set_colorspace(&cinfo, JCS_YCbCr);
        for (int c = 0; c < cinfo.num_components; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_set_quality(&cinfo, int(quality), TRUE);
    cinfo.optimize_coding = FALSE;
    cinfo.restart_interval = 0;
    cinfo.restart_in_rows = 0;
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 2;
    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(kComment),
                      sizeof(kComment) - 1);

    constexpr unsigned int kBatch = 16;
    JSAMPROW rows[kBatch];
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned int first = cinfo.next_scanline;
        unsigned int count = cinfo.image_height - first;
        if (count > kBatch) {
            count = kBatch;
        }
        for (unsigned int i = 0; i < count; ++i) {
            rows[i] = source.data + std::size_t(first + i) * source.stride;
        }
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    if (dest.full && dest.base.free_in_buffer == 0) {
        // A byte went to the spill after the buffer was full.
        JpegErrorManager::Fail(reinterpret_cast<j_common_ptr>(&cinfo), JERR_BUFFER_SIZE);
    }
    *written = WrittenBytes(dest);
    jpeg_destroy_compress(&cinfo);
    return kJpegOk;
}

}  // namespace Vantrel2
