#ifndef VANTREL2_SRC_U3V_U3VSTREAMSTATE_H
#define VANTREL2_SRC_U3V_U3VSTREAMSTATE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/Handle.h"
#include "src/shared/HALBuffer.h"
#include "src/u3v/U3VIsoRequest.h"

// One running USB3 Vision stream (the record's `streamState`).
//
// Lock order: requestMutex, then queueMutex.
struct U3VStreamState {
    std::atomic<bool> running{false};
    platform::Handle streamHandle = nullptr;
    uint32_t bufferCount = 0;
    HALBuffer* buffers = nullptr;
    // Buffers held by the driver, oldest first; the grab thread waits on queueChanged while it is
    // empty and the stream runs.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<HALBuffer*> queue;
    HALBufferCallback callback = nullptr;
    void* context = nullptr;
    std::thread grabThread;
    // Guards `stopping`: once set, no re-queue posts a buffer again.
    std::mutex requestMutex;
    bool stopping = false;
    uint32_t piecesPerBuffer = 0;
    // The piece size read once when the stream was set up; every post uses it.
    uint32_t pieceSize = 0;
    uint32_t maxPacket = 0;
    U3VIsoRequest* requests = nullptr;
};

#endif  // VANTREL2_SRC_U3V_U3VSTREAMSTATE_H
