#ifndef VANTREL2_AVIRECORDER_H
#define VANTREL2_AVIRECORDER_H

#include "Error.h"
#include "Vantrel2Platform.h"
#include "Vantrel2Types.h"

namespace Vantrel2 {

class Image;
struct AVIRecorderData;

// Options of an uncompressed recording (24-bit DIB frames).
struct AVIOption {
    float frameRate = 15.0f;  // frames per second, a positive number
    unsigned int reserved[256] = {};
};

// Options of an MJPEG recording.
struct MJPGOption {
    float frameRate = 15.0f;    // frames per second, a positive number
    unsigned int quality = 75;  // JPEG quality 0 to 100; a larger value records at 75
    unsigned int reserved[256] = {};
};

// Options of an H.264 recording. Every frame must have exactly this width and height (both
// even).
struct H264Option {
    float frameRate = 15.0f;  // frames per second, at least 1 (the fraction is dropped)
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int bitrate = 1000000;  // bits per second
    unsigned int reserved[256] = {};
};

static_assert(sizeof(MJPGOption) == 1032, "MJPGOption is 1032 bytes");
static_assert(sizeof(H264Option) == 1040, "H264Option is 1040 bytes");

// Records images into AVI files: uncompressed, MJPEG or H.264. Call one AVIOpen, any number of
// AVIAppend, then AVIClose; a further AVIOpen may follow. An uncompressed or MJPEG recording
// of path "clip.avi" is written to "clip-0000.avi"; when a file reaches the AVI size limit the
// recording goes on in "clip-0001.avi" and so on. An H.264 recording is written to the path
// with ".avi" appended. One recorder is used from one thread at a time.
class VT2_API AVIRecorder {
  public:
    AVIRecorder();
    // Finishes a recording that is still open.
    virtual ~AVIRecorder();

    virtual Error AVIOpen(const char* fileName, H264Option* option);
    virtual Error AVIOpen(const char* fileName, MJPGOption* option);
    virtual Error AVIOpen(const char* fileName, AVIOption* option);
    // Any pixel format that converts to Bgr.
    virtual Error AVIAppend(Image* image);
    virtual Error AVIClose();

    AVIRecorder(const AVIRecorder&) = delete;
    AVIRecorder& operator=(const AVIRecorder&) = delete;

  private:
    AVIRecorderData* m_data;
};

}  // namespace Vantrel2

#endif  // VANTREL2_AVIRECORDER_H
