#ifndef VANTREL2_ENCODER_HALVORNVIDEOENCODER_H
#define VANTREL2_ENCODER_HALVORNVIDEOENCODER_H

// The video-encoder library: H.264 recordings of 24-bit BGR frames into AVI files. A plain C
// interface of three functions; the caller fills an H264EncoderSettings record, creates an
// encoder, hands it frames and destroys it, which finishes the file.

#include <stdint.h>

#if defined(__GNUC__)
#define HALVORN_API __attribute__((visibility("default")))
#else
#define HALVORN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// What the record's constant words must hold for this version of the library.
enum {
    HalvornSettingsVersion = 2,  // layout version of H264EncoderSettings
    HalvornCodecH264 = 2,        // the only codec
    HalvornSourceBgr24 = 1,      // source pixels: blue, green, red; top row first
    HalvornDefaultKeyFrameSeconds = 5,
    HalvornSingleThread = 1  // encode on the caller's thread only
};

// 308 bytes, little-endian, no padding.
typedef struct H264EncoderSettings {
    uint32_t version;          // HalvornSettingsVersion
    uint32_t codec;            // HalvornCodecH264
    char fileName[260];        // the AVI file to create (truncated if it exists), NUL-terminated
    uint32_t sourceHeight;     // rows of each frame handed in
    uint32_t sourceWidth;      // columns of each frame handed in
    uint32_t outputHeight;     // rows of the recording; must equal sourceHeight (no scaling)
    uint32_t outputWidth;      // columns of the recording; must equal sourceWidth
    uint32_t sourceFormat;     // HalvornSourceBgr24
    uint32_t frameRate;        // frames per second, at least 1
    uint32_t keyFrameSeconds;  // seconds between key (IDR) frames, at least 1
    uint32_t threadCount;      // encoder threads; 1 encodes on the caller's thread
    uint32_t bitrate;          // target bits per second
    uint32_t sourceStride;     // bytes per source row; must be sourceWidth * 3
} H264EncoderSettings;

// An encoder; a null handle names none.
typedef struct HalvornVideoEncoder* HalvornVideoEncoderHandle;

// Results: 0 is success.
enum {
    HalvornOk = 0,
    HalvornInvalidArgument = -1,  // a null pointer or settings this library cannot honour
    HalvornFileError = -2,        // the file could not be created or written
    HalvornEncodeError = -3,      // the H.264 encoder refused
    HalvornFileFull = -4          // the frame would take the file past the AVI size limit
};

// Checks the settings, creates the file and the encoder, and stores the new encoder in *handle
// (left untouched on failure). Frame width and height must be even.
HALVORN_API int HalvornCreateVideoEncoder(HalvornVideoEncoderHandle* handle,
                                          const H264EncoderSettings* settings);

// Encodes one frame of sourceHeight rows of sourceStride bytes and appends it to the file. A
// frame that fails leaves the file as it was before the call.
HALVORN_API int HalvornWriteFrame(HalvornVideoEncoderHandle handle, const unsigned char* bgr);

// Finishes the file (index and final header), releases the encoder and sets *handle to null.
// Returns the result of finishing the file; the encoder is released either way.
HALVORN_API int HalvornDestroyVideoEncoder(HalvornVideoEncoderHandle* handle);

#ifdef __cplusplus
}
#endif

#endif  // VANTREL2_ENCODER_HALVORNVIDEOENCODER_H
