/*
 * Writes H.264 frames into an AVI file as a fixed-size header, one chunk per frame and a closing
 * index. Create opens the file and writes a provisional header, AppendFrame adds chunks and
 * remembers their offsets, and Finish writes the index and then the header again with the final
 * counts. The running chunk byte count and the in-memory index drive both the offsets and the
 * header sizes, so they must always describe what is on disk.
 */
#include "H264AviFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "HalvornVideoEncoder.h"
#include "platform/ByteOrder.h"

namespace halvorn {

namespace {

// 12 bytes of RIFF opening, 8 + 192 of header list and 12 of movi list opening. WriteHeader must
// produce exactly this many, or its second run would overwrite the first chunk.
constexpr uint32_t kHeaderBytes = 224;  // everything before the first chunk
constexpr uint32_t kKeyFrameFlag = 0x10;

// Appenders; the byte order is the shared stores'.
void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
    const size_t at = out.size();
    out.resize(at + 4);
    platform::StoreLe32(out.data() + at, value);
}

void AppendLe16(std::vector<uint8_t>& out, uint32_t value) {
    const size_t at = out.size();
    out.resize(at + 2);
    platform::StoreLe16(out.data() + at, static_cast<uint16_t>(value));
}

void PutCode(std::vector<uint8_t>& out, const char* code) {
    out.insert(out.end(), code, code + 4);
}

}  // namespace

// A file that was never finished keeps the provisional header, with a frame count of zero, and
// gets no index.
H264AviFile::~H264AviFile() {
    Close();
}

int H264AviFile::Create(const char* fileName, uint32_t width, uint32_t height, uint32_t frameRate,
                        uint32_t bitrate) {
    // A file still open from an earlier Create is abandoned, not finished.
    Close();
    m_fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        return HalvornFileError;
    }
    m_width = width;
    m_height = height;
    m_frameRate = frameRate;
    m_bitrate = bitrate;
    m_largestChunk = 0;
    m_chunkBytes = 0;
    m_index.clear();
    // The counters are reset first because the header is built from them; this write also puts the
    // file position where the first chunk goes.
    if (!WriteHeader()) {
        Close();
        return HalvornFileError;
    }
    return HalvornOk;
}

int H264AviFile::AppendFrame(const uint8_t* data, size_t size, bool keyFrame) {
    if (m_fd < 0) {
        return HalvornInvalidArgument;
    }
    const uint64_t padding = size % 2;  // RIFF chunks start at even offsets
    const uint64_t chunk = 8 + static_cast<uint64_t>(size) + padding;
    // Counts this frame's own 16-byte index entry too, so a file that accepts the frame still has
    // room for its index. A refused frame writes nothing, and Finish can still follow.
    const uint64_t riffAfter = kHeaderBytes + m_chunkBytes + chunk + 16 * (m_index.size() + 1);
    if (riffAfter > kMaxRiffSize) {
        return HalvornFileFull;
    }
    const off_t start = static_cast<off_t>(kHeaderBytes + m_chunkBytes);
    std::vector<uint8_t> head;
    PutCode(head, "00dc");
    AppendLe32(head, static_cast<uint32_t>(size));
    const uint8_t zero = 0;
    if (!WriteAll(head.data(), head.size()) || !WriteAll(data, size) ||
        (padding != 0 && !WriteAll(&zero, 1))) {
        // Cut the partial chunk off so the next one starts where the index expects it.
        if (::ftruncate(m_fd, start) != 0 || ::lseek(m_fd, start, SEEK_SET) != start) {
            Close();
        }
        return HalvornFileError;
    }
    // Recorded only after the whole chunk is written. Offsets count from the movi code, so the
    // first is 4; a 5-byte frame takes 8 + 5 + 1 = 14 bytes and puts the next at 18, while its
    // recorded size stays 5.
    m_index.push_back(
        IndexEntry{static_cast<uint32_t>(4 + m_chunkBytes), static_cast<uint32_t>(size), keyFrame});
    m_chunkBytes += chunk;
    if (size > m_largestChunk) {
        m_largestChunk = static_cast<uint32_t>(size);
    }
    return HalvornOk;
}

int H264AviFile::Finish() {
    if (m_fd < 0) {
        return HalvornInvalidArgument;
    }
    std::vector<uint8_t> index;
    index.reserve(8 + 16 * m_index.size());
    PutCode(index, "idx1");
    AppendLe32(index, static_cast<uint32_t>(16 * m_index.size()));
    for (const IndexEntry& entry : m_index) {
        PutCode(index, "00dc");
        AppendLe32(index, entry.keyFrame ? kKeyFrameFlag : 0);
        AppendLe32(index, entry.offset);
        AppendLe32(index, entry.size);
    }
    // The file position is still just past the last chunk, where the index belongs.
    bool ok = WriteAll(index.data(), index.size());
    ok = ok && ::lseek(m_fd, 0, SEEK_SET) == 0 && WriteHeader();
    // The close stands before ok in the expression so that it runs even after a failed write, and
    // its own failure counts as well.
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    return ok ? HalvornOk : HalvornFileError;
}

// Continues after partial writes and interrupted calls. A write of zero bytes counts as failure,
// which keeps the loop from spinning.
bool H264AviFile::WriteAll(const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool H264AviFile::WriteHeader() {
    const uint32_t frames = static_cast<uint32_t>(m_index.size());
    const uint32_t moviSize = static_cast<uint32_t>(4 + m_chunkBytes);
    // The RIFF size leaves out the file's first 8 bytes but includes the 8-byte index heading, so
    // the two cancel and the full header size stands here.
    const uint32_t riffSize = static_cast<uint32_t>(kHeaderBytes + m_chunkBytes + 16 * frames);
    std::vector<uint8_t> h;
    h.reserve(kHeaderBytes);
    PutCode(h, "RIFF");
    AppendLe32(h, riffSize);
    PutCode(h, "AVI ");
    PutCode(h, "LIST");
    // 4 for the hdrl code, 8 + 56 for avih and 8 + 116 for the stream list.
    AppendLe32(h, 192);
    PutCode(h, "hdrl");
    PutCode(h, "avih");
    AppendLe32(h, 56);
    // Truncated, so 30 frames per second gives 33333; the stream header below carries the exact
    // rate.
    AppendLe32(h, 1000000u / m_frameRate);  // microseconds per frame
    AppendLe32(h, m_bitrate / 8);           // bytes per second
    AppendLe32(h, 0);                       // padding granularity
    AppendLe32(h, 0x10);                    // has an index
    AppendLe32(h, frames);
    AppendLe32(h, 0);  // initial frames
    AppendLe32(h, 1);  // streams
    AppendLe32(h, m_largestChunk);
    AppendLe32(h, m_width);
    AppendLe32(h, m_height);
    for (int i = 0; i < 4; ++i) {
        AppendLe32(h, 0);
    }
    PutCode(h, "LIST");
    // 4 for the strl code, 8 + 56 for strh and 8 + 40 for strf.
    AppendLe32(h, 116);
    PutCode(h, "strl");
    PutCode(h, "strh");
    AppendLe32(h, 56);
    PutCode(h, "vids");
    PutCode(h, "H264");
    AppendLe32(h, 0);  // flags
    AppendLe16(h, 0);  // priority
    AppendLe16(h, 0);  // language
    AppendLe32(h, 0);  // initial frames
    AppendLe32(h, 1);  // scale: the rate below is frames per second
    AppendLe32(h, m_frameRate);
    AppendLe32(h, 0);  // start
    AppendLe32(h, frames);
    AppendLe32(h, m_largestChunk);
    AppendLe32(h, 0xFFFFFFFFu);  // quality: the default
    AppendLe32(h, 0);            // sample size: varies
    AppendLe16(h, 0);
    AppendLe16(h, 0);
    AppendLe16(h, m_width);
    AppendLe16(h, m_height);
    PutCode(h, "strf");
    AppendLe32(h, 40);
    AppendLe32(h, 40);
    AppendLe32(h, m_width);
    AppendLe32(h, m_height);
    AppendLe16(h, 1);   // planes
    AppendLe16(h, 24);  // bits per pixel of the decoded frame
    PutCode(h, "H264");
    AppendLe32(h, m_width * m_height * 3);
    for (int i = 0; i < 4; ++i) {
        AppendLe32(h, 0);
    }
    PutCode(h, "LIST");
    // The list size includes the 4-byte movi code but not the index that follows the chunks.
    AppendLe32(h, moviSize);
    PutCode(h, "movi");
    return WriteAll(h.data(), h.size());
}

// Drops the descriptor without writing anything. Does nothing when no file is open, so it can
// follow Finish or an earlier Close.
void H264AviFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace halvorn
