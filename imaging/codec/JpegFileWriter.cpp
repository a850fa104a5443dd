#include "imaging/codec/JpegFileWriter.h"

#include <cstdint>
#include <cstring>

#include "imaging/codec/JpegErrorManager.h"

namespace Vantrel2 {

namespace {

// Large enough that a frame of a few megabytes leaves in a few dozen writes, each of which
// bypasses the stdio buffer.
constexpr std::size_t kChunkBytes = std::size_t(64) << 10;

struct FileDestination {
    jpeg_destination_mgr base;  // first member: libjpeg hands this pointer back
    std::FILE* file;
    JOCTET* buffer;
};

void InitDestination(j_compress_ptr cinfo) {
    FileDestination* dest = reinterpret_cast<FileDestination*>(cinfo->dest);
    // From the image pool, so jpeg_destroy_compress frees it on every path.
    dest->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_large)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kChunkBytes));
    dest->base.next_output_byte = dest->buffer;
    dest->base.free_in_buffer = kChunkBytes;
}

void Flush(j_compress_ptr cinfo, std::size_t bytes) {
    FileDestination* dest = reinterpret_cast<FileDestination*>(cinfo->dest);
    if (bytes != 0 && std::fwrite(dest->buffer, 1, bytes, dest->file) != bytes) {
        JpegErrorManager::Fail(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_WRITE);
    }
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    // libjpeg calls this with the whole buffer full, whatever free_in_buffer says.
    Flush(cinfo, kChunkBytes);
    FileDestination* dest = reinterpret_cast<FileDestination*>(cinfo->dest);
    dest->base.next_output_byte = dest->buffer;
    dest->base.free_in_buffer = kChunkBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    Flush(cinfo, kChunkBytes - cinfo->dest->free_in_buffer);
}

// The libjpeg input layout of a pixel format and its bytes per pixel.
bool InputLayout(PixelFormat format, J_COLOR_SPACE* space, int* components, int* pixelBytes) {
    switch (format) {
        case Mono8:
        case Raw8:
            *space = JCS_GRAYSCALE;
            *components = 1;
            *pixelBytes = 1;
            return true;
        case Bgr:
            *space = JCS_EXT_BGR;
            break;
        case Rgb8:
            *space = JCS_EXT_RGB;
            break;
        case Bgru:
            *space = JCS_EXT_BGRX;
            break;
        case Rgbu:
            *space = JCS_EXT_RGBX;
            break;
        default:
            return false;
    }
    *components = (*space == JCS_EXT_BGRX || *space == JCS_EXT_RGBX) ? 4 : 3;
    *pixelBytes = *components;
    return true;
}

bool ValidSampling(int factor) {
    return factor >= 1 && factor <= MAX_SAMP_FACTOR;
}

}  // namespace

int JpegFileWriter::Write(const JpegPixels& source, const JpegFileSettings& settings,
                          std::FILE* file) const {
    J_COLOR_SPACE space;
    int count;
    int pixelBytes;
    if (!InputLayout(source.format, &space, &count, &pixelBytes)) {
        return kJpegFailed;
    }
    if (source.data == nullptr || file == nullptr || source.rows == 0 || source.cols == 0 ||
        source.rows > JPEG_MAX_DIMENSION || source.cols > JPEG_MAX_DIMENSION ||
        std::uint64_t(source.stride) < std::uint64_t(pixelBytes) * source.cols ||
        std::uint64_t(source.stride) * source.rows > source.size ||
        !ValidSampling(settings.lumaHorizontal) || !ValidSampling(settings.lumaVertical)) {
        return kJpegFailed;
    }
    // Read after setjmp; volatile keeps them out of the registers that longjmp restores.
    const volatile J_COLOR_SPACE inSpace = space;
    const volatile int components = count;
    int quality = settings.quality;
    if (quality < 1) {
        quality = 1;
    } else if (quality > 100) {
        quality = 100;
    }
    const volatile int chosenQuality = quality;

    // From here to the end only trivially destructible locals: a libjpeg failure arrives by
    // longjmp at the setjmp below.
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof(cinfo));
    JpegErrorManager errors;
    FileDestination dest;
    dest.base.init_destination = &InitDestination;
    dest.base.empty_output_buffer = &EmptyOutputBuffer;
    dest.base.term_destination = &TermDestination;
    dest.file = file;
    dest.buffer = nullptr;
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
    // The order of these steps is part of the result: the scan script of a progressive file
    // is made from the defaults, and the quality scales tables the defaults chose.
    jpeg_set_defaults(&cinfo);
    if (settings.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    if (settings.optimize) {
        cinfo.optimize_coding = TRUE;
    }
    cinfo.X_density = settings.dotsPerInch;
    cinfo.Y_density = settings.dotsPerInch;
    cinfo.density_unit = 1;
    if (!settings.jfifHeader) {
        cinfo.write_JFIF_header = FALSE;
        cinfo.write_Adobe_marker = FALSE;
    }
    if (cinfo.num_components == 3) {
        cinfo.comp_info[0].h_samp_factor = settings.lumaHorizontal;
        cinfo.comp_info[0].v_samp_factor = settings.lumaVertical;
        for (int c = 1; c < 3; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_set_quality(&cinfo, chosenQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    constexpr unsigned int kBatch = 32;
    JSAMPROW rows[kBatch];
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned int first = cinfo.next_scanline;
        unsigned int batch = cinfo.image_height - first;
        if (batch > kBatch) {
            batch = kBatch;
        }
        for (unsigned int i = 0; i < batch; ++i) {
            rows[i] = source.data + std::size_t(first + i) * source.stride;
        }
        jpeg_write_scanlines(&cinfo, rows, batch);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return kJpegOk;
}

}  // namespace Vantrel2
