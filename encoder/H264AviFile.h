#ifndef VANTREL2_ENCODER_H264AVIFILE_H
#define VANTREL2_ENCODER_H264AVIFILE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvorn {

// An AVI file of one H.264 video stream: RIFF "AVI " with the header list, a "movi" list of
// "00dc" chunks (one access unit each, Annex B byte stream) and an "idx1" index that marks the
// IDR frames as key frames. The header is written at creation and again when finished. Every
// write is checked; a frame that cannot be written completely is cut off again, so the file
// always ends after its last whole chunk.
class H264AviFile {
  public:
    // The largest RIFF size this writer lets a file reach; readers that take the size as a
    // signed 32-bit number stop there.
    static constexpr uint64_t kMaxRiffSize = 0x7FFFFFFEu;

    H264AviFile() = default;
    ~H264AviFile();
    H264AviFile(const H264AviFile&) = delete;
    H264AviFile& operator=(const H264AviFile&) = delete;

    // Creates (or truncates) the file and writes the header of an empty recording. 0 or an
    // encoder result code.
    int Create(const char* fileName, uint32_t width, uint32_t height, uint32_t frameRate,
               uint32_t bitrate);
    // Appends one chunk; 0, HalvornFileFull when it would pass kMaxRiffSize, HalvornFileError
    // when a write fails (the file is cut back to where it was).
    int AppendFrame(const uint8_t* data, size_t size, bool keyFrame);
    // Writes the index and the final header and closes the file. 0 or HalvornFileError; the
    // file is closed either way.
    int Finish();

    bool IsOpen() const { return m_fd >= 0; }
    uint32_t FrameCount() const { return static_cast<uint32_t>(m_index.size()); }

  private:
    struct IndexEntry {
        uint32_t offset;  // from the "movi" code
        uint32_t size;
        bool keyFrame;
    };

    bool WriteAll(const uint8_t* data, size_t size);
    bool WriteHeader();
    void Close();

    int m_fd = -1;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_frameRate = 1;
    uint32_t m_bitrate = 0;
    uint32_t m_largestChunk = 0;
    uint64_t m_chunkBytes = 0;  // bytes of all chunks in "movi", headers and padding included
    std::vector<IndexEntry> m_index;
};

}  // namespace halvorn

#endif  // VANTREL2_ENCODER_H264AVIFILE_H
