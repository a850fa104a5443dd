#ifndef VANTREL2_SRC_U3V_U3VSTREAMSTATE_H
#define VANTREL2_SRC_U3V_U3VSTREAMSTATE_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>

#include "platform/Handle.h"
#include "platform/Mutex.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/HALError.h"
#include "src/shared/RunningStream.h"
#include "src/u3v/U3VIsoRequest.h"

// One running USB3 Vision stream (the record's `streamState`).
//
// Lock order: joinMutex, then requestMutex, then queueMutex. None is held while the completion
// callback runs.
struct U3VStreamState final : hal::RunningStream {
    static constexpr hal::StreamKind kKind = hal::StreamKind::kU3V;

    U3VStreamState() : RunningStream(kKind) {}
    // Ends every pending request of the stream and the grab thread, as a stop does; the state
    // and the camera's streaming stay for the stop.
    HALError Cancel(CameraInfo* record) override;

    std::atomic<bool> running{false};
    platform::Handle streamHandle = nullptr;
    uint32_t bufferCount = 0;
    HALBuffer* buffers = nullptr;
    // Serialises the join of the grab thread between a cancel and a stop.
    platform::Mutex joinMutex ACQUIRED_BEFORE(requestMutex);
    // Guards `stopping`: once set, no re-queue posts a buffer again; the requests are released
    // under it too, so a re-queue that still holds the state finds them either whole or gone.
    platform::Mutex requestMutex ACQUIRED_BEFORE(queueMutex);
    bool stopping GUARDED_BY(requestMutex) = false;
    // Buffers held by the driver, oldest first; the grab thread waits on queueChanged while it is
    // empty and the stream runs.
    platform::Mutex queueMutex;
    platform::ConditionVariable queueChanged;
    std::deque<HALBuffer*> queue GUARDED_BY(queueMutex);
    HALBufferCallback callback = nullptr;
    void* context = nullptr;
    std::thread grabThread;
    uint32_t piecesPerBuffer = 0;
    // The piece size read once when the stream was set up; every post uses it.
    uint32_t pieceSize = 0;
    uint32_t maxPacket = 0;
    U3VIsoRequest* requests = nullptr;
};

#endif  // VANTREL2_SRC_U3V_U3VSTREAMSTATE_H
