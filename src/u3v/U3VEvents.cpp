/*
 * Runs the event channel of a camera around a fixed set of read requests that circulate between
 * two queues. Registration switches events on in the camera, opens a handle of its own, posts the
 * reads and starts the event thread last. That thread waits on the oldest pending read and moves
 * it to the received events, from which a wait copies one out and posts its request again. A flush
 * posts requests again without copying. Deregistration runs this in reverse: stop the thread,
 * collect and cancel the reads, close the handle, wait for consumers to leave, then free the
 * channel.
 */
#include "src/u3v/U3VEvents.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/DeviceIo.h"
#include "platform/EventObject.h"
#include "platform/LastError.h"
#include "platform/Mutex.h"
#include "platform/WinError.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalTrace.h"
#include "src/u3v/U3VControl.h"
#include "src/u3v/U3VFrames.h"

namespace {

constexpr int64_t kWaitForever = -1;

// Requests live on the heap and the queues hold only pointers, so the record and buffer handed to
// the driver keep their address while a request changes queues. The buffer is sized once and
// reused by every later post.
U3VEventRequest* MakeRequest(uint32_t size) {
    auto* request = new U3VEventRequest();
    request->size = size;
    request->buffer.assign(size, 0);
    request->overlapped.event = platform::CreateEventObject(false, false);
    return request;
}

// The driver must be done with the read, because its record and buffer go away here. A null event
// is skipped, which lets a request that went through U3VCancelEventRead be freed without closing
// its event twice.
void FreeRequest(U3VEventRequest* request) {
    if (request->overlapped.event != nullptr &&
        request->overlapped.event != platform::kInvalidHandle) {
        platform::CloseHandle(request->overlapped.event);
    }
    delete request;
}

// Gives a read back to the driver. A read that completes at once holds an event: it joins the
// pending reads all the same, so the event thread delivers it in its turn after the reads
// posted before it. One that fails otherwise is dropped, and the channel circulates one read
// fewer.
void Repost(U3VEventInfo* channel, U3VEventRequest* request) {
    const bool completed = U3VPostEventRead(channel->handle, request);
    // The last error is taken before any other call can overwrite it, and only when the read did
    // not complete, since it means nothing after a success.
    const uint32_t error = completed ? platform::kErrorSuccess : platform::LastError();
    if (completed || error == platform::kErrorIoPending) {
        // Takes pendingMutex itself, so a caller must not hold it. Holding eventMutex, as the wait
        // and the flush do, fits the lock order.
        platform::MutexLock lock(channel->pendingMutex);
        channel->pending.push_back(request);
        channel->pendingChanged.NotifyOne();
        return;
    }
    HAL_TRACE(error);
    FreeRequest(request);
}

void FreeQueue(std::deque<U3VEventRequest*>* queue) {
    for (U3VEventRequest* request : *queue) {
        FreeRequest(request);
    }
    queue->clear();
}

// Once no thread uses the channel any more.
void DestroyChannel(U3VEventInfo* channel) {
    {
        // Each lock ends with its block, so neither mutex is held when the delete destroys it.
        platform::MutexLock lock(channel->eventMutex);
        FreeQueue(&channel->events);
    }
    {
        platform::MutexLock lock(channel->pendingMutex);
        FreeQueue(&channel->pending);
    }
    delete channel;
}

// Reads a little-endian 32-bit register; the value is left untouched when the read fails.
HALError ReadU32(CameraInfo* record, uint64_t address, uint32_t* value) {
    uint8_t bytes[4] = {};
    const HALError result = U3VReadMemory64(record, address, bytes, sizeof(bytes));
    if (result == HalOk) {
        *value = platform::LoadLe32(bytes);
    }
    return result;
}

}  // namespace

// Clears the byte count first, so a reused request does not keep the size of its previous event.
// For a pending read the count stays 0 until the event thread stores the real one.
bool U3VPostEventRead(platform::Handle handle, U3VEventRequest* request) {
    uint32_t bytes = 0;
    request->bytes = 0;
    if (platform::DeviceControl(handle, kIoctlU3VEventRead, nullptr, 0, request->buffer.data(),
                                request->size, &bytes, &request->overlapped)) {
        request->bytes = bytes;
        return true;
    }
    return false;
}

// The cancel only asks the driver to stop, so the blocking wait that follows is what makes it
// valid to free the buffer. Its result is ignored: the read may have been aborted or have
// completed just before, and either way its data is dropped.
void U3VCancelEventRead(platform::Handle handle, U3VEventRequest* request) {
    CancelIoCompat(handle, &request->overlapped);
    uint32_t bytes = 0;
    platform::OverlappedResult(handle, &request->overlapped, &bytes, true);
    if (request->overlapped.event != nullptr &&
        request->overlapped.event != platform::kInvalidHandle) {
        platform::CloseHandle(request->overlapped.event);
    }
    request->overlapped.event = nullptr;
}

// The caller's pointer is set only on full success. The camera's length decides the buffer size of
// all reads: 23 is refused, 24 is accepted and 100000 is cut to 65536.
HALError U3VRegisterEvent(CameraInfo* record, U3VEventInfo** channel) {
    if (record == nullptr || channel == nullptr) {
        return HalInvalidArgument;
    }
    if (!U3VIsEventChannelSupported(record)) {
        return HalNotSupported;
    }
    uint64_t eirm = 0;
    HALError result = U3VGetEirmAddress(record, &eirm);
    if (result != HalOk) {
        return result;
    }
    uint8_t enable[4];
    platform::StoreLe32(enable, 1);
    result = U3VWriteMemory64(record, eirm + kU3VEirmControl, enable, sizeof(enable));
    if (result != HalOk) {
        return result;
    }
    auto* made = new U3VEventInfo();
    result = ReadU32(record, eirm + kU3VEirmMaxEventTransferLength, &made->maxEventSize);
    if (result != HalOk) {
        delete made;
        return result;
    }
    // The length sizes every read buffer: one that cannot hold an event packet head is refused,
    // a huge one is held to what one event read may take.
    if (made->maxEventSize < kU3VMinEventSize) {
        HAL_TRACE("Maximum event transfer length too small");
        delete made;
        return HalProtocolError;
    }
    made->maxEventSize = std::min(made->maxEventSize, kU3VMaxEventSize);
    if (OpenDeviceOverlapped(record->devicePath, &made->handle) != platform::kErrorSuccess) {
        HAL_TRACE_LAST_ERROR();
        delete made;
        return HalFailed;
    }
    uint32_t failure = 0;
    for (uint32_t i = 0; i < kU3VEventReads && failure == 0; ++i) {
        U3VEventRequest* request = MakeRequest(made->maxEventSize);
        {
            // Queued before it is posted, so the failure path below finds every request made so
            // far in one place.
            platform::MutexLock lock(made->pendingMutex);
            made->pending.push_back(request);
        }
        // A read that completes at once stays in the pending queue: the event thread delivers
        // it first.
        if (!U3VPostEventRead(made->handle, request) &&
            platform::LastError() != platform::kErrorIoPending) {
            failure = platform::LastError();
        }
    }
    if (failure != 0) {
        {
            // All reads are cancelled and waited for while the handle is still open;
            // DestroyChannel then frees the requests, whose events are already closed and null.
            platform::MutexLock lock(made->pendingMutex);
            for (U3VEventRequest* request : made->pending) {
                U3VCancelEventRead(made->handle, request);
            }
        }
        platform::CloseHandle(made->handle);
        HAL_TRACE(failure);
        DestroyChannel(made);
        return HalDriverFailure;
    }
    made->stop = false;
    // Started after the last post, so the loop above never competes with the event thread for the
    // reads.
    made->thread = std::thread(U3VEventLoop, made);
    *channel = made;
    return HalOk;
}

// Body of the event thread. It delivers in posting order: it blocks on the front read even if a
// later one has completed, so events reach the consumer in the order their reads were queued.
void U3VEventLoop(U3VEventInfo* channel) {
    while (!channel->stop.load()) {
        U3VEventRequest* request = nullptr;
        {
            platform::MutexLock lock(channel->pendingMutex);
            while (channel->pending.empty() && !channel->stop.load()) {
                channel->pendingChanged.Wait(lock);
            }
            if (channel->stop.load()) {
                break;
            }
            // The request is only looked at here and stays in the queue during the wait, where
            // U3VEventCancelWait must find it to cancel it. The mutex is released first, or that
            // cancel and every repost would block behind this wait.
            request = channel->pending.front();
        }
        uint32_t bytes = 0;
        if (!platform::OverlappedResult(channel->handle, &request->overlapped, &bytes, true)) {
            const uint32_t error = platform::LastError();
            if (error == platform::kErrorOperationAborted) {
                break;
            }
            {
                // Taken out before the repost, which queues it again at the back; otherwise the
                // same request would stand in the queue twice. The block also releases
                // pendingMutex, which Repost locks.
                platform::MutexLock lock(channel->pendingMutex);
                channel->pending.erase(
                    std::find(channel->pending.begin(), channel->pending.end(), request));
            }
            Repost(channel, request);
            continue;
        }
        request->bytes = bytes;
        {
            platform::MutexLock lock(channel->pendingMutex);
            channel->pending.erase(
                std::find(channel->pending.begin(), channel->pending.end(), request));
        }
        platform::MutexLock lock(channel->eventMutex);
        channel->events.push_back(request);
        channel->eventChanged.NotifyOne();
    }
}

// On entry the size is the room in the buffer, on success the bytes of the event: with room for
// 64, a 40-byte event sets it to 40. A null buffer is accepted only with size 0. An event already
// queued is taken whatever the time-out.
HALError U3VEventWait(U3VEventInfo* channel, void* data, uint32_t* size, int64_t timeoutMs) {
    if (channel == nullptr || size == nullptr || (data == nullptr && *size != 0)) {
        return HalInvalidArgument;
    }
    platform::MutexLock lock(channel->eventMutex);
    ++channel->waiters;
    HALError result = HalOk;
    if (channel->events.empty()) {
        // Woken by an event or by a cancel of the wait.
        const uint64_t wakeups = channel->wakeups;
        if (timeoutMs == 0) {
            result = HalTimeout;
        } else if (timeoutMs == kWaitForever) {
            while (channel->events.empty() && channel->wakeups == wakeups) {
                channel->eventChanged.Wait(lock);
            }
        } else if (timeoutMs > 0) {
            // A fixed deadline keeps early returns from stretching the wait: woken after 50 of 200
            // ms without an event, the next pass waits only the remaining 150.
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (channel->events.empty() && channel->wakeups == wakeups) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= deadline) {
                    result = HalTimeout;
                    break;
                }
                channel->eventChanged.WaitFor(lock, deadline - now);
            }
        }
    }
    // Reached with an empty queue after a cancel, or at once for a negative time-out other than
    // -1. An event that arrived together with the cancel is still delivered.
    if (result == HalOk && channel->events.empty()) {
        result = HalNoEvent;
    }
    if (result == HalOk) {
        U3VEventRequest* request = channel->events.front();
        if (request->bytes > *size) {
            // The event stays at the front and the size is unchanged, so the caller can retry with
            // a larger buffer; U3VEventGetMaxSize gives a size that fits any event.
            result = HalBufferTooSmall;
        } else {
            *size = request->bytes;
            if (request->bytes != 0) {
                std::memcpy(data, request->buffer.data(), request->bytes);
            }
            channel->events.pop_front();
            // Only after the copy, since the driver may overwrite the buffer as soon as the read
            // is posted again.
            Repost(channel, request);
        }
    }
    --channel->waiters;
    channel->eventChanged.NotifyAll();  // a deregistration may wait for the last consumer
    return result;
}

// Drops the events received so far by posting their requests again. Holding eventMutex throughout
// keeps the event thread from adding more, so the loop ends. Reads that completed but are still
// pending are not dropped and arrive later.
HALError U3VEventFlush(U3VEventInfo* channel) {
    if (channel == nullptr) {
        return HalInvalidArgument;
    }
    platform::MutexLock lock(channel->eventMutex);
    while (!channel->events.empty()) {
        U3VEventRequest* request = channel->events.front();
        channel->events.pop_front();
        Repost(channel, request);
    }
    return HalOk;
}

HALError U3VEventCancelWait(U3VEventInfo* channel) {
    if (channel == nullptr) {
        return HalInvalidArgument;
    }
    {
        // Cancelled under the mutex: the event thread cannot give the read back or free it in
        // the meantime.
        platform::MutexLock lock(channel->pendingMutex);
        // Only the front read is cancelled, as it is the one the event thread blocks on.
        if (!channel->pending.empty()) {
            CancelIoCompat(channel->handle, &channel->pending.front()->overlapped);
        }
    }
    {
        platform::MutexLock lock(channel->eventMutex);
        // A counter rather than a flag, so one cancel releases every consumer waiting now and no
        // later one: a consumer that noted 3 leaves when it reads 4, while a new wait notes 4 and
        // sleeps.
        ++channel->wakeups;
        channel->eventChanged.NotifyAll();
    }
    return HalOk;
}

HALError U3VDeregisterEvent(CameraInfo* /*record*/, U3VEventInfo* channel) {
    if (channel == nullptr) {
        return HalInvalidArgument;
    }
    // Set before the cancel, so that the thread finds it once its read is aborted.
    channel->stop = true;
    U3VEventCancelWait(channel);
    {
        // The thread may be asleep on an empty pending queue, where no read can wake it. Notifying
        // under the mutex closes the gap between its test of the stop flag and its sleep.
        platform::MutexLock lock(channel->pendingMutex);
        channel->pendingChanged.NotifyAll();
    }
    if (channel->thread.joinable()) {
        channel->thread.join();
    }
    // Sends the requests of untaken events back to the pending reads, so the loop below has a
    // single queue to empty.
    U3VEventFlush(channel);
    platform::MutexLock pendingLock(channel->pendingMutex);
    while (!channel->pending.empty()) {
        U3VEventRequest* request = channel->pending.front();
        channel->pending.pop_front();
        U3VCancelEventRead(channel->handle, request);
        FreeRequest(request);
    }
    if (!platform::CloseHandle(channel->handle) &&
        platform::LastError() != platform::kErrorIoPending) {
        HAL_TRACE_LAST_ERROR();
        return HalFailed;
    }
    channel->handle = nullptr;
    // DestroyChannel locks this mutex again, and eventMutex must not be taken while it is held.
    pendingLock.Unlock();
    {
        // A consumer woken by the cancel may still be on its way out.
        platform::MutexLock lock(channel->eventMutex);
        while (channel->waiters != 0) {
            channel->eventChanged.Wait(lock);
        }
    }
    DestroyChannel(channel);
    return HalOk;
}

HALError U3VEventGetMaxSize(U3VEventInfo* channel, uint32_t* out) {
    if (channel == nullptr || out == nullptr) {
        return HalInvalidArgument;
    }
    *out = channel->maxEventSize;
    return HalOk;
}

// The id sits after the 12-byte header and a reserved word, hence offset 14; its 16 bits are
// widened to 64. The size check covers the whole 24-byte head, and the command id is not checked.
HALError U3VEventGetId(const void* packet, uint32_t size, uint64_t* out) {
    if (packet == nullptr || out == nullptr || size < kU3VEventHeadSize) {
        return HalInvalidArgument;
    }
    *out = platform::LoadLe16(static_cast<const uint8_t*>(packet) + 14);
    return HalOk;
}

// The 8-byte time stamp fills bytes 16 to 23, the end of the head, and is returned in the camera's
// own units.
HALError U3VEventGetTimestamp(const void* packet, uint32_t size, uint64_t* out) {
    if (packet == nullptr || out == nullptr || size < kU3VEventHeadSize) {
        return HalInvalidArgument;
    }
    *out = platform::LoadLe64(static_cast<const uint8_t*>(packet) + 16);
    return HalOk;
}
