/*
 * Writes images as AVI files in three modes, chosen by the Open form used. For uncompressed and
 * MJPEG recordings an open writes a provisional header, AppendFrame converts to Bgr and adds one
 * chunk per frame, and CloseFile adds the index and writes the header again with the final totals.
 * Write positions are computed from the frame counters, which therefore advance only after a whole
 * chunk is in the file. When a frame would pass the size limit, StartNextPart closes the file and
 * opens the next. H.264 frames bypass all this and go to the encoder library.
 */
#include "imaging/AVIWriter.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/InternalError.h"
#include "imaging/codec/HVNJPEGEncoder.h"
#include "platform/ByteOrder.h"

namespace Vantrel2 {

namespace {

// Also the offset of the first chunk: 12 (RIFF) + 12 (hdrl) + 64 (avih) + 12 (strl) + 64 (strh) +
// 48 (strf) + 12 (movi) = 224. SerializeHeader must produce exactly this many bytes, or the chunk
// offsets no longer match the file.
constexpr uint32_t kUncompressedHeaderBytes = 224;
// Eight bytes fewer, because the MJPEG stream header has no frame rectangle.
constexpr uint32_t kMjpegHeaderBytes = 216;
constexpr uint32_t kIndexFlags = 0x10;  // every frame is a key frame
constexpr uint32_t kMjpegHeaderLimit = 0x7FFFFFFFu;
constexpr size_t kFileNameSuffix = 9;  // "-0000.avi"
constexpr size_t kH264NameRoom = 255;  // the record holds the path, ".avi" and the terminator
const uint8_t kZeros[4] = {0, 0, 0, 0};

// Header fields from floating point, truncated toward zero; values outside unsigned 32 bits
// are held at its ends instead of being undefined.
uint32_t TruncateToU32(double value) {
    // The negated test also catches NaN, for which the comparison is false.
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 4294967295.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

// Where StripExtension cuts: the last '.' with no directory separator after it. Both '/' and
// '\' count, so a dot in a directory name never moves the file into another directory.
size_t BaseNameLength(const char* path) {
    // Scans backwards: "dir/clip.avi" gives 8, while "dir.x/clip" meets the separator before the
    // dot and keeps its full length of 10.
    const size_t length = std::strlen(path);
    for (size_t i = length; i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/' || c == '\\') {
            return length;
        }
        if (c == '.') {
            return i - 1;
        }
    }
    return length;
}

// The frame's pixels lie where its geometry says: a Bgr row of 3 x cols bytes per stride.
bool FrameFitsItsBuffer(const Image& frame) {
    const uint64_t rows = frame.GetRows();
    const uint64_t rowBytes = static_cast<uint64_t>(frame.GetCols()) * 3;
    const uint64_t stride = frame.GetStride();
    if (rows == 0 || rowBytes == 0) {
        return true;
    }
    // The last row needs only its pixels, not a whole stride: 2 rows of 3 columns at stride 12
    // need 12 + 9 = 21 bytes.
    return frame.GetData() != nullptr && stride >= rowBytes &&
           (rows - 1) * stride + rowBytes <= frame.GetDataSize();
}

// Rounds a row up to a multiple of four bytes, as DIB rows require: 10 columns at 24 bits are 30
// bytes, stored as 32.
uint64_t RowBytesOf(uint64_t cols, uint64_t bitsPerPixel) {
    const uint64_t bytes = cols * bitsPerPixel / 8;
    return (bytes + 3) & ~static_cast<uint64_t>(3);
}

}  // namespace

AVIWriter::AVIWriter() : AVIWriter(kMaxRiffSize) {}

AVIWriter::AVIWriter(uint32_t maxRiffSize) : m_maxRiffSize(maxRiffSize) {}

// The result of the close is dropped here, so a caller who needs to know that the file was
// finished must call Close first.
AVIWriter::~AVIWriter() {
    Close();
    // A close that could not finish the file still lets go of it.
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
    ReleaseMjpegState();
    if (m_encoderHandle != nullptr) {
        HalvornDestroyVideoEncoder(&m_encoderHandle);
    }
}

// The arguments are checked before anything is closed, so a refused open leaves the running
// recording as it was. The caller may change the writer's state only after this succeeds.
Error AVIWriter::BeginOpen(const char* path, float frameRate, size_t longest) {
    if (path == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "No file name was given.");
    }
    // The second test keeps room for the part suffix and the terminator: a base name of at most
    // 1014 characters, plus 9, plus 1, fills the 1024 bytes of m_fileName.
    if (std::strlen(path) > longest || BaseNameLength(path) + kFileNameSuffix >= 1024) {
        return VT2_ERROR(ErrorInvalidParameter, "The file name is too long.");
    }
    if (!std::isfinite(frameRate) || !(frameRate > 0.0f)) {
        return VT2_ERROR(ErrorInvalidParameter, "The frame rate must be a positive number.");
    }
    // If the old recording cannot be finished, the new one does not start; otherwise m_file could
    // be overwritten while it is still open.
    return Close();
}

Error AVIWriter::Open(const char* path, AVIOption* option) {
    if (option == nullptr) {
        return VT2_ERROR(ErrorFailed, "AVIOptions not specified.");
    }
    const Error error = BeginOpen(path, option->frameRate, 1023);
    if (error != ErrorOk) {
        return error;
    }
    m_bitsPerPixel = 24;
    // The real size is unknown until the first frame arrives. The provisional header carries 10 x
    // 10, and the header written at close replaces it with the size of the frames.
    m_cols = 10;
    m_rows = 10;
    m_rowBytes = 0;
    m_frameSize = 0;
    m_partNumber = 0;
    // The mode changes only after BeginOpen, because Close uses it to decide how the previous
    // recording is finished.
    m_mode = AviModeUncompressed;
    m_frameRate = option->frameRate;
    StripExtension(path);
    return OpenNextFile();
}

Error AVIWriter::OpenMjpeg(const char* path, MJPGOption* option) {
    if (option == nullptr) {
        return VT2_ERROR(ErrorFailed, "MJPGOptions not specified.");
    }
    const Error error = BeginOpen(path, option->frameRate, 1023);
    if (error != ErrorOk) {
        return error;
    }
    // Copied because every later part file sets up a new encoder from these options, long after
    // this call has returned.
    m_mjpegOptions = *option;
    m_cols = 10;
    m_rows = 10;
    m_frameSize = 0;
    m_mode = AviModeMjpeg;
    m_partNumber = 0;
    m_frameRate = option->frameRate;
    StripExtension(path);
    return OpenNextFile();
}

Error AVIWriter::OpenH264(const char* path, H264Option* option) {
    if (option == nullptr) {
        return VT2_ERROR(ErrorFailed, "H264Options not specified.");
    }
    const Error error = BeginOpen(path, option->frameRate, kH264NameRoom);
    if (error != ErrorOk) {
        return error;
    }
    m_h264Options = *option;
    m_mode = AviModeH264;
    m_frameRate = option->frameRate;
    // The record is reused between recordings, so it is cleared before the fields are filled in.
    std::memset(&m_encoderSettings, 0, sizeof(m_encoderSettings));
    m_encoderSettings.version = HalvornSettingsVersion;
    m_encoderSettings.codec = HalvornCodecH264;
    // This mode uses the path as given and adds no part number: "clip" becomes "clip.avi", not
    // "clip-0000.avi".
    std::snprintf(m_encoderSettings.fileName, sizeof(m_encoderSettings.fileName), "%s.avi", path);
    m_encoderSettings.sourceHeight = option->height;
    m_encoderSettings.sourceWidth = option->width;
    m_encoderSettings.outputHeight = option->height;
    m_encoderSettings.outputWidth = option->width;
    m_encoderSettings.sourceFormat = HalvornSourceBgr24;
    m_encoderSettings.frameRate = TruncateToU32(option->frameRate);
    m_encoderSettings.keyFrameSeconds = HalvornDefaultKeyFrameSeconds;
    m_encoderSettings.threadCount = HalvornSingleThread;
    m_encoderSettings.bitrate = option->bitrate;
    // Promises the library rows without padding; WriteH264Frame keeps that promise by packing
    // frames with a wider stride.
    m_encoderSettings.sourceStride = option->width * 3;
    StripExtension(path);
    if (HalvornCreateVideoEncoder(&m_encoderHandle, &m_encoderSettings) != HalvornOk) {
        // A null handle is how AppendFrame and Close recognise that there is no encoder, so a
        // failed creation must not leave another value here.
        m_encoderHandle = nullptr;
        return VT2_ERROR(ErrorFailed, "Failed to initialize Halvorn video encoding engine.");
    }
    return VT2_OK();
}

// Starts the file for the current part number and resets the per-file counters. Mode, options and
// frame size carry over from the previous part. On failure m_file is negative and the MJPEG state
// is released, so later appends are refused until a new open.
Error AVIWriter::OpenNextFile() {
    m_frameCount = 0;
    m_payloadBytes = 0.0;
    if (m_mode == AviModeMjpeg) {
        m_jpegEncoder.reset(new HVNJPEGEncoder());
        m_jpegEncoder->Initialize();
        // A quality above 100 is refused by the encoder, which keeps 75.
        m_jpegEncoder->SetQuality(m_mjpegOptions.quality);
        m_frameIndex.reset(new std::vector<std::pair<uint32_t, uint32_t>>());
    }
    const int length =
        std::snprintf(m_fileName, sizeof(m_fileName), "%s-%04d.avi", m_baseName, m_partNumber);
    ++m_partNumber;
    // The length is checked again here because a part number of 10000 or more takes more than the
    // four digits BeginOpen allowed for.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(m_fileName)) {
        ReleaseMjpegState();
        return VT2_ERROR(ErrorInvalidParameter, "The file name is too long.");
    }
    // An existing file of the same name is emptied. O_CLOEXEC keeps the descriptor from passing to
    // programs this process starts.
    m_file = ::open(m_fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_file < 0) {
        ReleaseMjpegState();
        return VT2_ERROR(ErrorFailed, "Could not open AVI file.");
    }
    // With no frames yet, this mainly reserves the space: the header written at close has the same
    // length and goes over it without touching the chunks.
    const int written = m_mode == AviModeMjpeg ? WriteMjpegHeader() : WriteHeader();
    if (written != 0) {
        ::close(m_file);
        m_file = -1;
        ReleaseMjpegState();
        return VT2_ERROR(ErrorFailed, "Could not write AVI file header.");
    }
    return VT2_OK();
}

// Converts the frame to Bgr if needed and hands it to the writer for the current mode. For MJPEG
// and H.264 the detailed error is replaced by a general one; for uncompressed frames it reaches
// the caller unchanged.
Error AVIWriter::AppendFrame(Image* image) {
    if (m_mode == AviModeH264) {
        if (m_encoderHandle == nullptr) {
            return VT2_ERROR(ErrorFailed,
                             "Halvorn video encoding engine has not been initialized.");
        }
    } else if (m_file < 0) {
        return VT2_ERROR(ErrorFailed, "AVI file has not been initialized.");
    }
    if (image == nullptr) {
        return VT2_ERROR(ErrorImageConversionFailed, "Failed to convert image.");
    }
    Image* frame = image;
    if (image->GetPixelFormat() != Bgr) {
        if (image->Convert(Bgr, &m_converted) != ErrorOk) {
            return VT2_ERROR(ErrorImageConversionFailed, "Failed to convert image.");
        }
        // The caller's image stays unchanged. The converted copy is valid until the next
        // conversion or PackRows.
        frame = &m_converted;
    }
    if (m_mode == AviModeMjpeg) {
        if (WriteMjpegFrame(*frame) != ErrorOk) {
            return VT2_ERROR(ErrorFailed, "Could not append to MJPEG AVI file.");
        }
        return VT2_OK();
    }
    if (m_mode == AviModeH264) {
        if (WriteH264Frame(*frame) != ErrorOk) {
            return VT2_ERROR(ErrorFailed, "Could not append to H264 AVI file.");
        }
        return VT2_OK();
    }
    return WriteUncompressedFrame(*frame);
}

Error AVIWriter::WriteUncompressedFrame(Image& frame) {
    // The first frame of each file fixes the dimensions, since the header and the index have just
    // one frame size for the whole file.
    if (m_frameCount == 0) {
        if (frame.GetBitsPerPixel() != 24) {
            return VT2_ERROR(ErrorFailed, "Image format is not supported.");
        }
        if (frame.GetRows() == 0) {
            return VT2_ERROR(ErrorInvalidParameter, "Could not append an image without rows.");
        }
        // Computed in 64 bits and checked before GetFrameSize narrows the same product to 32 bits.
        const uint64_t frameSize =
            static_cast<uint64_t>(frame.GetRows()) * RowBytesOf(frame.GetCols(), 24);
        if (kUncompressedHeaderBytes + frameSize + 8 + 16 > m_maxRiffSize) {
            return VT2_ERROR(ErrorFailed, "The image is too large for an AVI file.");
        }
        m_cols = frame.GetCols();
        m_rows = frame.GetRows();
        // GetFrameSize reads m_cols and m_rows, so both must be set first. The division below is
        // exact and m_rows is not zero here.
        m_frameSize = GetFrameSize();
        m_rowBytes = m_frameSize / m_rows;
    } else if (frame.GetCols() != m_cols || frame.GetRows() != m_rows) {
        return VT2_ERROR(ErrorFailed, "Could not append image with different dimensions.");
    }
    if (!FrameFitsItsBuffer(frame)) {
        return VT2_ERROR(ErrorInvalidParameter, "The image object passed in was NULL or invalid.");
    }
    // Each frame costs its pixels plus 24 bytes: 8 for the chunk header and 16 for its index
    // entry. For 10 x 10 frames of 320 bytes, the first gives 224 + 344 = 568.
    const uint64_t riffAfter =
        kUncompressedHeaderBytes + (static_cast<uint64_t>(m_frameSize) + 24) * (m_frameCount + 1);
    if (riffAfter > m_maxRiffSize) {
        Error error = StartNextPart();
        if (error != ErrorOk) {
            return error;
        }
    }

    // One piece per row straight from the image, bottom row first, each with its zero padding.
    const uint64_t start = kUncompressedHeaderBytes + ChunkBytes();
    std::vector<uint8_t> head;
    WriteString(head, "00dc");
    WriteUInt32(head, m_frameSize);
    const size_t pixelBytes = static_cast<size_t>(m_cols) * 3;
    const size_t padding = m_rowBytes - pixelBytes;
    const uint8_t* data = frame.GetData();
    const size_t stride = frame.GetStride();
    // Nothing is copied: the pieces point into the image, which must stay unchanged until the
    // writes are done. One writev call accepts at most IOV_MAX pieces.
    iovec pieces[IOV_MAX];
    size_t count = 0;
    pieces[count++] = iovec{head.data(), head.size()};
    bool ok = true;
    for (uint32_t row = m_rows; row > 0 && ok; --row) {
        pieces[count++] = iovec{const_cast<uint8_t*>(data) + stride * (row - 1), pixelBytes};
        if (padding != 0) {
            pieces[count++] = iovec{const_cast<uint8_t*>(kZeros), padding};
        }
        // Writes the batch when the next row's two pieces, pixels and padding, might not fit, or
        // when this was the last row.
        if (count + 2 > IOV_MAX || row == 1) {
            ok = WriteVector(pieces, count);
            count = 0;
        }
    }
    if (!ok) {
        // Earlier batches of this frame may already be in the file. The start was taken after a
        // possible change of part, so it belongs to the file that is open now.
        CutBackTo(start);
        return VT2_ERROR(ErrorFailed, "Failed to write to file.");
    }
    ++m_frameCount;
    m_payloadBytes += m_frameSize;
    return VT2_OK();
}

Error AVIWriter::WriteMjpegFrame(Image& frame) {
    // The header carries the size of the last frame written, so a refused frame must leave the
    // stored size alone: the size is taken only once the frame is in the file.
    const uint32_t cols = frame.GetCols();
    const uint32_t rows = frame.GetRows();
    if (!FrameFitsItsBuffer(frame)) {
        return VT2_ERROR(ErrorInvalidParameter, "The image object passed in was NULL or invalid.");
    }
    // Room for the worst case of a 4:4:4 stream, headers included, so small and noisy frames
    // encode too; the buffer stays for the next frames.
    const uint64_t capacity =
        6 * ((static_cast<uint64_t>(cols) + 7) & ~7ull) * ((rows + 7ull) & ~7ull) + 4096;
    // The bound also makes the cast to unsigned int below exact. A 10 x 10 frame is rounded up to
    // 16 x 16 and gets 6 * 256 + 4096 = 5632 bytes.
    if (capacity > 0x7FFFFFFFu) {
        return VT2_ERROR(ErrorFailed, "The image is too large for an AVI file.");
    }
    if (m_jpegCapacity < capacity) {
        // Not zero-filled: only the pages the encoder writes are ever touched.
        m_jpegBuffer.reset(new (std::nothrow) uint8_t[capacity]);
        // A capacity of 0 after a failed allocation makes the next frame try again instead of
        // using a null buffer.
        m_jpegCapacity = m_jpegBuffer ? capacity : 0;
        if (!m_jpegBuffer) {
            return VT2_ERROR(ErrorAllocationFailed, "Failed to allocate the JPEG buffer.");
        }
    }
    // Passes the room in the buffer to the encoder and comes back as the length of the stream.
    unsigned int length = static_cast<unsigned int>(capacity);
    // At least 10 bytes are needed because the pieces below replace bytes 6 to 9 and take the rest
    // from byte 10.
    if (m_jpegEncoder->Encode(&frame, m_jpegBuffer.get(), &length) != 0 || length < 10 ||
        length > capacity) {
        return VT2_ERROR(ErrorFailed, "Failed to encode the frame as JPEG.");
    }
    // Brings the chunk to a multiple of four: a length of 1001 gets 3 bytes and becomes 1004,
    // while 1000 gets none.
    const uint32_t padding = (4 - length % 4) % 4;
    const uint32_t size = length + padding;
    // A frame that would not fit even in an empty file is refused before the current part is
    // closed for it.
    if (static_cast<uint64_t>(size) + 24 + kMjpegHeaderBytes > m_maxRiffSize) {
        return VT2_ERROR(ErrorFailed, "The image is too large for an AVI file.");
    }
    const uint64_t riffAfter = static_cast<uint64_t>(m_payloadBytes) + size +
                               24 * (static_cast<uint64_t>(m_frameCount) + 1) + kMjpegHeaderBytes;
    // The size is known only after encoding, so the part may change with the frame already
    // encoded. Its bytes survive because m_jpegBuffer is not part of the state that closing
    // releases.
    if (riffAfter > m_maxRiffSize) {
        Error error = StartNextPart();
        if (error != ErrorOk) {
            return error;
        }
    }

    // The JFIF identifier becomes "AVI1"; the padding repeats the stream's first bytes.
    const uint64_t start = kMjpegHeaderBytes + ChunkBytes();
    std::vector<uint8_t> head;
    WriteString(head, "00dc");
    WriteUInt32(head, size);
    uint8_t* jpeg = m_jpegBuffer.get();
    // The first six bytes are the start marker, the APP0 marker and the segment length. The
    // identifier is swapped only in what is written; the buffer keeps the encoder's output.
    iovec pieces[] = {{head.data(), head.size()},
                      {jpeg, 6},
                      {const_cast<char*>("AVI1"), 4},
                      {jpeg + 10, length - 10},
                      {jpeg, padding}};
    if (!WriteVector(pieces, padding != 0 ? 5 : 4)) {
        CutBackTo(start);
        return VT2_ERROR(ErrorFailed, "Failed to write to file.");
    }
    // Offsets count from the "movi" code, which takes four bytes itself. Chunks of 1000 and 1200
    // bytes start at 4 and 1012, and a third would start at 2220.
    const uint32_t offset =
        m_frameIndex->empty() ? 4 : m_frameIndex->back().first + m_frameIndex->back().second + 8;
    m_frameIndex->emplace_back(offset, size);
    ++m_frameCount;
    m_payloadBytes += size;
    m_cols = cols;
    m_rows = rows;
    return VT2_OK();
}

Error AVIWriter::WriteH264Frame(Image& frame) {
    if (m_encoderHandle == nullptr) {
        return VT2_ERROR(ErrorFailed, "Halvorn video encoding engine has not been initialized.");
    }
    const unsigned char* data = frame.GetData();
    // A frame without pixel data adds nothing to the recording and still counts as success.
    if (data == nullptr) {
        return VT2_OK();
    }
    // The library reads width x height x 3 bytes at the option's stride: nothing else may
    // reach it.
    const uint64_t packedStride = static_cast<uint64_t>(m_h264Options.width) * 3;
    if (frame.GetCols() != m_h264Options.width || frame.GetRows() != m_h264Options.height ||
        !FrameFitsItsBuffer(frame)) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "The image does not have the width and height of the H264 options.");
    }
    if (frame.GetStride() != packedStride) {
        // Rows with padding after them are packed first; the other modes take such frames too.
        const Error packed = PackRows(frame);
        if (packed != ErrorOk) {
            return packed;
        }
        // Fetched again because packing puts the pixels into the working image, whose buffer may
        // have changed.
        data = m_converted.GetData();
    }
    if (HalvornWriteFrame(m_encoderHandle, data) != HalvornOk) {
        return VT2_ERROR(ErrorFailed, "Error when attempting to write frame.");
    }
    return VT2_OK();
}

Error AVIWriter::PackRows(const Image& frame) {
    // Read before the working image changes: the frame may be that image itself, whose rows
    // then move down in place (its buffer does not shrink).
    const uint32_t rows = frame.GetRows();
    const uint32_t cols = frame.GetCols();
    const size_t stride = frame.GetStride();
    const unsigned char* from = frame.GetData();
    const size_t rowBytes = static_cast<size_t>(cols) * 3;
    // Expects a stride of at least rowBytes, which the caller has checked with FrameFitsItsBuffer.
    const Error dimensions =
        m_converted.SetDimensions(rows, cols, static_cast<unsigned int>(rowBytes), Bgr, BayerNone);
    if (dimensions != ErrorOk) {
        return dimensions;
    }
    unsigned char* to = m_converted.GetData();
    for (uint32_t row = 0; row < rows; ++row) {
        // Source and target rows can overlap, so memcpy would not do. Going upwards matters as
        // well: with 30-byte rows at stride 32, row 1 moves from 32 to 30 and row 2 from 64 to 60,
        // never over a row still to be read.
        std::memmove(to + row * rowBytes, from + row * stride, rowBytes);
    }
    return VT2_OK();
}

// Finishes the current file and opens the next one. A file without frames is not closed this way,
// since the frame would not fit in the next one either. If closing fails, the frame is refused and
// no new part is opened.
Error AVIWriter::StartNextPart() {
    if (m_frameCount == 0) {
        return VT2_ERROR(ErrorFailed, "The image is too large for an AVI file.");
    }
    Error error = CloseFile();
    if (error != ErrorOk) {
        return error;
    }
    return OpenNextFile();
}

// Closing with nothing open succeeds, so it may be called repeatedly and before the first open.
Error AVIWriter::Close() {
    if (m_mode == AviModeH264) {
        return DestroyH264Encoder();
    }
    if (m_file < 0) {
        return VT2_OK();
    }
    return CloseFile();
}

// Adds the index after the last chunk and then writes the final header. If either fails, the index
// is cut off again and the file normally stays open, so the close can be tried again.
Error AVIWriter::CloseFile() {
    if (m_mode == AviModeMjpeg) {
        Error error = WriteIndex();
        if (error != ErrorOk) {
            return error;
        }
    } else {
        std::vector<uint8_t> index;
        index.reserve(8 + 16 * static_cast<size_t>(m_frameCount));
        WriteString(index, "idx1");
        WriteUInt32(index, 16 * m_frameCount);
        for (uint32_t i = 0; i < m_frameCount; ++i) {
            WriteString(index, "00dc");
            WriteUInt32(index, kIndexFlags);
            // All frames here have one size, so the offsets need no stored list: 320-byte frames
            // start at 4, 332 and 660. The size limit per file keeps the product within 32 bits.
            WriteUInt32(index, 4 + i * (m_frameSize + 8));
            WriteUInt32(index, m_frameSize);
        }
        const uint64_t end = kUncompressedHeaderBytes + ChunkBytes();
        // The index goes first, so the totals in the header are updated only when the index they
        // count is in the file.
        if (!WriteAt(end, index) || WriteHeader() != 0) {
            CutBackTo(end);
            return VT2_ERROR(ErrorFailed, "Failed to write to file.");
        }
    }
    const int closed = ::close(m_file);
    // The descriptor is given up even when close reports an error; closing the number again could
    // hit another file that has since received it.
    m_file = -1;
    ReleaseMjpegState();
    if (closed != 0) {
        return VT2_ERROR(ErrorFailed, "Failed to write to file.");
    }
    return VT2_OK();
}

// Writes the index from the stored offsets and sizes, because JPEG frames differ in length, and
// then the final header. Closing the descriptor is left to CloseFile.
Error AVIWriter::WriteIndex() {
    std::vector<uint8_t> index;
    index.reserve(8 + 16 * m_frameIndex->size());
    WriteString(index, "idx1");
    WriteUInt32(index, 16 * m_frameCount);
    for (const std::pair<uint32_t, uint32_t>& entry : *m_frameIndex) {
        WriteString(index, "00dc");
        WriteUInt32(index, kIndexFlags);
        WriteUInt32(index, entry.first);
        WriteUInt32(index, entry.second);
    }
    const uint64_t end = kMjpegHeaderBytes + ChunkBytes();
    if (!WriteAt(end, index)) {
        CutBackTo(end);
        return VT2_ERROR(ErrorFailed, "Failed to write to file.");
    }
    // A refused or failed header leaves the file open as it was before the close, so a later
    // close writes the index once, not twice.
    const int header = WriteMjpegHeader();
    if (header != 0) {
        CutBackTo(end);
        if (header == -1) {
            return VT2_ERROR(ErrorFailed, "Could not write AVI file header.");
        }
        return VT2_ERROR(ErrorFailed, "Failed to write to file.");
    }
    return VT2_OK();
}

Error AVIWriter::DestroyH264Encoder() {
    if (m_encoderHandle == nullptr) {
        return VT2_OK();
    }
    // Destroying the encoder is what finishes the H.264 file, so its result is the result of the
    // close.
    const int finished = HalvornDestroyVideoEncoder(&m_encoderHandle);
    m_encoderHandle = nullptr;
    if (finished != HalvornOk) {
        return VT2_ERROR(ErrorFailed, "Failed to write to file.");
    }
    return VT2_OK();
}

// Leaves m_jpegBuffer alone: WriteMjpegFrame may still hold an encoded frame in it while the part
// changes.
void AVIWriter::ReleaseMjpegState() {
    m_jpegEncoder.reset();
    m_frameIndex.reset();
}

uint32_t AVIWriter::GetFrameSize() const {
    return static_cast<uint32_t>(m_rows * RowBytesOf(m_cols, m_bitsPerPixel));
}

// Expects a path that BeginOpen has accepted, so the shortened name fits. "clip.v2.avi" leaves
// "clip.v2", since only the last extension goes.
void AVIWriter::StripExtension(const char* path) {
    std::snprintf(m_baseName, sizeof(m_baseName), "%.*s", static_cast<int>(BaseNameLength(path)),
                  path);
}

// Fills the header from the current counters, so it serves both the new file and the finished one.
// Returns 0, or -2 when the write fails.
int AVIWriter::WriteHeader() {
    const uint32_t frameSize = GetFrameSize();
    const uint32_t microSecPerFrame = TruncateToU32(1000000.0 / m_frameRate);
    AviHeaderFields f;
    // The list counts its four-byte type code and every chunk with its 8-byte header. One 320-byte
    // frame gives 332, and the RIFF size is then 16 + 220 + 332 = 568, the file's 576 bytes less
    // the first 8.
    f.moviSize = (m_frameSize + 8) * m_frameCount + 4;
    f.riffSize = 16 * m_frameCount + 220 + f.moviSize;
    f.microSecPerFrame = microSecPerFrame;
    f.maxBytesPerSec = 0;
    f.frames = m_frameCount;
    f.suggestedBufferSize = frameSize;
    f.cols = m_cols;
    f.rows = m_rows;
    f.handler = "DIB ";
    f.scale = microSecPerFrame;
    f.frameRectangle = true;
    f.compression = nullptr;
    f.sizeImage = frameSize;
    f.pelsPerMeter = 3780;
    return WriteAt(0, SerializeHeader(f)) ? 0 : -2;
}

// Returns 0 on success, -1 when the size is refused before anything is written, and -2 when the
// write fails. WriteIndex uses the difference to choose its message.
int AVIWriter::WriteMjpegHeader() {
    const uint32_t payload = TruncateToU32(m_payloadBytes);
    const uint32_t riffSize = payload + 24 * m_frameCount + 216;
    // Under the default limit of 0x7FFFFFFE this does not trigger; it matters for a writer
    // constructed with a larger one.
    if (riffSize >= kMjpegHeaderLimit) {
        return -1;
    }
    // A recording without frames still claims one, so readers see a stream of non-zero length.
    const uint32_t frames = m_frameCount == 0 ? 1 : m_frameCount;
    const uint32_t microSecPerFrame = TruncateToU32(1.0 / m_frameRate * 1000000.0);
    AviHeaderFields f;
    f.riffSize = riffSize;
    f.microSecPerFrame = microSecPerFrame;
    // Average chunk size times the frame rate: 90000 bytes in 3 frames at 30 frames per second
    // give 900000.
    f.maxBytesPerSec = TruncateToU32(static_cast<double>(payload) / frames * m_frameRate);
    f.frames = frames;
    f.suggestedBufferSize = 0;
    f.cols = m_cols;
    f.rows = m_rows;
    f.handler = "MJPG";
    f.scale = microSecPerFrame;
    f.frameRectangle = false;
    f.compression = "MJPG";
    f.sizeImage = m_rows * m_cols * 3;
    f.pelsPerMeter = 0;
    f.moviSize = payload + 8 * frames + 4;
    return WriteAt(0, SerializeHeader(f)) ? 0 : -2;
}

std::vector<uint8_t> AVIWriter::SerializeHeader(const AviHeaderFields& f) {
    // The stream header ends with its frame rectangle (four 16-bit numbers) or without it; the
    // list sizes around it follow: a list counts its type code and its chunks with their
    // eight-byte headers.
    const uint32_t streamHeaderBytes = f.frameRectangle ? 56 : 48;
    // With the rectangle this is 116 and the outer list below is 192; without it they are 108 and
    // 184. A field added to any part must be counted here and in the header size constants.
    const uint32_t streamListBytes = 4 + 8 + streamHeaderBytes + 8 + 40;
    std::vector<uint8_t> h;
    h.reserve(kUncompressedHeaderBytes);
    WriteString(h, "RIFF");
    WriteUInt32(h, f.riffSize);
    WriteString(h, "AVI ");
    WriteString(h, "LIST");
    WriteUInt32(h, 4 + 8 + 56 + 8 + streamListBytes);
    WriteString(h, "hdrl");
    WriteString(h, "avih");
    WriteUInt32(h, 56);
    WriteMainHeader(h, f);
    WriteString(h, "LIST");
    WriteUInt32(h, streamListBytes);
    WriteString(h, "strl");
    WriteString(h, "strh");
    WriteUInt32(h, streamHeaderBytes);
    WriteStreamHeader(h, f);
    WriteString(h, "strf");
    WriteUInt32(h, 40);
    WriteBitmapInfoHeader(h, f);
    WriteString(h, "LIST");
    WriteUInt32(h, f.moviSize);
    WriteString(h, "movi");
    return h;
}

void AVIWriter::WriteMainHeader(std::vector<uint8_t>& out, const AviHeaderFields& f) {
    WriteUInt32(out, f.microSecPerFrame);
    WriteUInt32(out, f.maxBytesPerSec);
    WriteUInt32(out, 0);  // padding granularity
    // In the main header this same bit announces that the file has an index.
    WriteUInt32(out, kIndexFlags);
    WriteUInt32(out, f.frames);
    WriteUInt32(out, 0);  // initial frames
    WriteUInt32(out, 1);  // streams
    WriteUInt32(out, f.suggestedBufferSize);
    WriteUInt32(out, f.cols);
    WriteUInt32(out, f.rows);
    for (int i = 0; i < 4; ++i) {
        WriteUInt32(out, 0);
    }
}

void AVIWriter::WriteStreamHeader(std::vector<uint8_t>& out, const AviHeaderFields& f) {
    WriteString(out, "vids");
    // The code must be exactly four characters, which is why "DIB " ends in a space; a shorter one
    // would shift every field after it.
    WriteString(out, f.handler);
    WriteUInt32(out, 0);  // flags
    WriteUInt16(out, 0);  // priority
    WriteUInt16(out, 0);  // language
    WriteUInt32(out, 0);  // initial frames
    WriteUInt32(out, f.scale);
    // Rate divided by scale is the frame rate: 1000000 / 33333 is about 30.
    WriteUInt32(out, 1000000);  // rate: scale is in microseconds
    WriteUInt32(out, 0);        // start
    WriteUInt32(out, f.frames);
    WriteUInt32(out, f.suggestedBufferSize);
    WriteUInt32(out, 0);  // quality
    WriteUInt32(out, 0);  // sample size
    // Left, top, right and bottom. These eight bytes are the difference between the 56-byte and
    // the 48-byte stream header.
    if (f.frameRectangle) {
        WriteUInt16(out, 0);
        WriteUInt16(out, 0);
        WriteUInt16(out, f.cols);
        WriteUInt16(out, f.rows);
    }
}

void AVIWriter::WriteBitmapInfoHeader(std::vector<uint8_t>& out, const AviHeaderFields& f) {
    WriteUInt32(out, 40);
    WriteUInt32(out, f.cols);
    WriteUInt32(out, f.rows);  // positive: rows are stored bottom-up
    WriteUInt16(out, 1);       // planes
    WriteUInt16(out, 24);      // bits per pixel
    // Both branches add four bytes, so the fields after them keep their places.
    if (f.compression != nullptr) {
        WriteString(out, f.compression);
    } else {
        WriteUInt32(out, 0);  // uncompressed
    }
    WriteUInt32(out, f.sizeImage);
    WriteUInt32(out, f.pelsPerMeter);
    WriteUInt32(out, f.pelsPerMeter);
    WriteUInt32(out, 0);  // colours used
    WriteUInt32(out, 0);  // colours important
}

// The appenders leave the byte order to the shared stores.
void AVIWriter::WriteUInt32(std::vector<uint8_t>& out, uint32_t value) {
    // The old size is kept as an offset, not a pointer, because resizing may move the buffer.
    const size_t at = out.size();
    out.resize(at + 4);
    platform::StoreLe32(out.data() + at, value);
}

void AVIWriter::WriteUInt16(std::vector<uint8_t>& out, uint32_t value) {
    const size_t at = out.size();
    out.resize(at + 2);
    platform::StoreLe16(out.data() + at, static_cast<uint16_t>(value));
}

// Adds the characters alone, without a length or terminator, as four-character codes need.
void AVIWriter::WriteString(std::vector<uint8_t>& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

// Overwrites or extends the file at the given offset. True means that all bytes were written and
// the position is back at the end.
bool AVIWriter::WriteAt(uint64_t offset, const std::vector<uint8_t>& bytes) {
    if (::lseek(m_file, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
        return false;
    }
    iovec piece{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    // A failure is kept until after the seek below, so the position returns to the end in that
    // case too.
    const bool ok = WriteVector(&piece, 1);
    // Chunks are appended at the end; leave the position there.
    return ::lseek(m_file, 0, SEEK_END) >= 0 && ok;
}

// Writes all pieces or returns false, possibly after part of them has gone out; callers then cut
// the file back. The array is changed along the way and cannot be used again.
bool AVIWriter::WriteVector(iovec* pieces, size_t count) {
    while (count > 0) {
        const ssize_t written = ::writev(m_file, pieces, static_cast<int>(count));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too, since repeating a write that makes no progress could loop
        // forever.
        if (written <= 0) {
            return false;
        }
        // A short write: skip what went out and write the rest.
        size_t left = static_cast<size_t>(written);
        // With pieces of 8, 30 and 2 bytes and 20 written, the first is dropped and the second
        // continues 12 bytes in, with 18 left.
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return true;
}

// Removes a partly written chunk or index. Truncating does not move the file position, so the seek
// is needed as well; without it the next write would leave a gap. Afterwards m_file may be
// negative.
void AVIWriter::CutBackTo(uint64_t end) {
    // If even this fails the file cannot be trusted any more: stop writing into it.
    if (::ftruncate(m_file, static_cast<off_t>(end)) != 0 ||
        ::lseek(m_file, static_cast<off_t>(end), SEEK_SET) != static_cast<off_t>(end)) {
        ::close(m_file);
        m_file = -1;
        ReleaseMjpegState();
    }
}

// Bytes of all complete chunks with their 8-byte headers, without the file header. Callers add the
// header size to get the end of the last chunk. The double holds whole numbers of this size
// exactly, so the cast loses nothing.
uint64_t AVIWriter::ChunkBytes() const {
    if (m_mode == AviModeMjpeg) {
        return static_cast<uint64_t>(m_payloadBytes) + 8ull * m_frameCount;
    }
    return (static_cast<uint64_t>(m_frameSize) + 8) * m_frameCount;
}

}  // namespace Vantrel2
