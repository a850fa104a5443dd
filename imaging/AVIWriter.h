#ifndef VANTREL2_IMAGING_AVIWRITER_H
#define VANTREL2_IMAGING_AVIWRITER_H

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <vantrel2/AVIRecorder.h>
#include <vantrel2/Error.h>
#include <vantrel2/Image.h>
#include "HalvornVideoEncoder.h"

namespace Vantrel2 {

class HVNJPEGEncoder;

enum AviMode : int { AviModeUncompressed = 0, AviModeMjpeg = 1, AviModeH264 = 2 };

// Records one sequence of images as an AVI recording: uncompressed (24-bit DIB frames),
// MJPEG (JPEG frames), or H.264 through the video-encoder library, which writes its file
// itself. Every write is checked; a frame that cannot be written completely is cut off again,
// so the file always ends after its last whole chunk and agrees with the index. A file never
// passes the RIFF size limit: the frame that would take it past goes into the next part file
// of the recording (uncompressed and MJPEG) or is refused (H.264). No lock: the owner calls
// from one thread at a time.
class AVIWriter {
  public:
    // The largest RIFF size a file may reach; the MJPEG header refuses 0x7FFFFFFF and more, and
    // readers that take the size as a signed 32-bit number stop there.
    static constexpr uint32_t kMaxRiffSize = 0x7FFFFFFEu;

    AVIWriter();
    // A writer whose files stop at a smaller RIFF size, so part files can be seen in tests.
    explicit AVIWriter(uint32_t maxRiffSize);
    ~AVIWriter();
    AVIWriter(const AVIWriter&) = delete;
    AVIWriter& operator=(const AVIWriter&) = delete;

    Error Open(const char* path, AVIOption* option);
    Error OpenMjpeg(const char* path, MJPGOption* option);
    Error OpenH264(const char* path, H264Option* option);
    Error AppendFrame(Image* image);
    Error Close();

  private:
    // Checks the arguments every Open form shares, then closes what is open.
    Error BeginOpen(const char* path, float frameRate, size_t longestPath);
    Error OpenNextFile();
    Error CloseFile();
    Error StartNextPart();
    Error WriteUncompressedFrame(Image& frame);
    Error WriteMjpegFrame(Image& frame);
    Error WriteH264Frame(Image& frame);
    // Copies a frame whose rows have padding after them into the working image, packed.
    Error PackRows(const Image& frame);
    Error WriteIndex();
    Error DestroyH264Encoder();
    void ReleaseMjpegState();
    uint32_t GetFrameSize() const;
    void StripExtension(const char* path);
    // Every value of the bytes before the first chunk that differs between the uncompressed and
    // the MJPEG file; WriteHeader and WriteMjpegHeader fill it from the state, and one writer
    // lays it out for both.
    struct AviHeaderFields {
        uint32_t riffSize = 0;
        uint32_t microSecPerFrame = 0;
        uint32_t maxBytesPerSec = 0;
        uint32_t frames = 0;  // the main header's total and the stream's length
        uint32_t suggestedBufferSize = 0;
        uint32_t cols = 0;
        uint32_t rows = 0;
        const char* handler = nullptr;  // the stream header's four-character handler code
        uint32_t scale = 0;
        bool frameRectangle = false;        // the stream header ends with the frame rectangle
        const char* compression = nullptr;  // four-character code, or null for uncompressed
        uint32_t sizeImage = 0;
        uint32_t pelsPerMeter = 0;
        uint32_t moviSize = 0;
    };

    int WriteHeader();
    int WriteMjpegHeader();
    static std::vector<uint8_t> SerializeHeader(const AviHeaderFields& fields);
    static void WriteMainHeader(std::vector<uint8_t>& out, const AviHeaderFields& fields);
    static void WriteStreamHeader(std::vector<uint8_t>& out, const AviHeaderFields& fields);
    static void WriteBitmapInfoHeader(std::vector<uint8_t>& out, const AviHeaderFields& fields);
    static void WriteUInt32(std::vector<uint8_t>& out, uint32_t value);
    static void WriteUInt16(std::vector<uint8_t>& out, uint32_t value);
    static void WriteString(std::vector<uint8_t>& out, const char* text);
    bool WriteAt(uint64_t offset, const std::vector<uint8_t>& bytes);
    bool WriteVector(iovec* pieces, size_t count);
    void CutBackTo(uint64_t end);
    uint64_t ChunkBytes() const;

    const uint32_t m_maxRiffSize;
    HalvornVideoEncoderHandle m_encoderHandle = nullptr;
    H264EncoderSettings m_encoderSettings{};
    double m_frameRate = -1.0;
    AviMode m_mode = AviModeUncompressed;
    std::unique_ptr<HVNJPEGEncoder> m_jpegEncoder;
    H264Option m_h264Options;
    MJPGOption m_mjpegOptions;
    // (offset from the "movi" code, chunk size) per MJPEG frame of the open file.
    std::unique_ptr<std::vector<std::pair<uint32_t, uint32_t>>> m_frameIndex;
    std::unique_ptr<uint8_t[]> m_jpegBuffer;  // reused across frames
    uint64_t m_jpegCapacity = 0;
    double m_payloadBytes = 0.0;
    int m_partNumber = 0;
    uint32_t m_frameCount = 0;
    uint32_t m_bitsPerPixel = 24;
    char m_baseName[1024] = {};
    char m_fileName[1024] = {};
    uint32_t m_cols = 10;
    uint32_t m_rows = 10;
    uint32_t m_rowBytes = 0;
    uint32_t m_frameSize = 0;
    int m_file = -1;
    Image m_converted;  // frames of other formats, converted to Bgr
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_AVIWRITER_H
