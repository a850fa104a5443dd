#ifndef VANTREL2_SRC_SHARED_HALBUFFER_H
#define VANTREL2_SRC_SHARED_HALBUFFER_H

#include <cstdint>
#include <mutex>

#include "platform/Handle.h"

// One image buffer of a stream, shared between the capture layer and the stream paths of the
// layers below. The capture layer constructs the records in place and writes `bufferSize`,
// `callerOwned`, `data` and `imageSize` before a stream start; the stream paths own the rest.
struct HALBuffer {
    HALBuffer() = default;
    ~HALBuffer();
    HALBuffer(const HALBuffer&) = delete;
    HALBuffer& operator=(const HALBuffer&) = delete;

    // Working area of the stream paths.
    std::mutex bufferLock;        // held by the GigE stream and resend threads while writing
    uint8_t trailerSeen = 0;      // GigE
    uint8_t resendRequested = 0;  // GigE
    uint32_t currentRequest = 0;  // IEEE-1394 and USB 2: set to 0 at start

    uint32_t bufferSize = 0;   // bytes of `data`
    uint32_t callerOwned = 0;  // 1 when `data` lies in the caller's memory
    // The piece of the image this completion reports; on IEEE-1394 and USB 2 the index of the
    // buffer's transfer request, written before each completion call.
    uint32_t piece = 0;
    uint32_t status = 0;  // the GigE paths set it to 0 on completion
    // Host time of the completion: a Windows file time (100-ns units since 1601-01-01), 0 when
    // the stream path has none.
    uint64_t timeStamp = 0;
    // The stream path's per-buffer state (the transfer requests on IEEE-1394 and USB 2), set by
    // the stream start and cleared by the IEEE-1394 and USB 2 stop.
    void* halState = nullptr;
    uint8_t* data = nullptr;
    // The bus cycle word (IEEE-1394, USB 2) or the block id (GVSP with packet resend), else 0.
    uint32_t blockId = 0;
    // Cleared before each completion call on the IEEE-1394, USB 2 and GigE socket paths; the
    // driver's control-privilege test on the GigE filter-driver and adapter paths.
    uint8_t flags = 0;
    // Bytes received into `data`: 0 when a stream takes the buffer up, increased by each
    // transfer or payload copy.
    uint32_t receivedSize = 0;
    uint32_t imageSize = 0;  // bytes of image payload expected
    uint32_t spare = 0;
    platform::Handle event = nullptr;  // closed by the destructor when set
    uint32_t lastWord = 0;
};

// The image buffers of one stream: a count and the array of that many records.
struct HALBufferArray {
    uint32_t count = 0;
    HALBuffer* buffers = nullptr;
};

// The completion callback of a stream start: called once per completed transfer (IEEE-1394,
// USB 2) or delivered image (USB3 Vision, GigE) with status 0 or 30, on the stream path's own
// thread, with no lock of the stream path held; its result is not used.
typedef void (*HALBufferCallback)(HALBuffer* buffer, void* context, uint32_t status);

#endif  // VANTREL2_SRC_SHARED_HALBUFFER_H
