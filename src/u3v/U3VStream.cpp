/*
 * Receives camera images over USB3 Vision with overlapped driver requests and hands finished
 * buffers to a callback. U3VStreamInit opens the stream handle and fixes the piece size;
 * U3VStreamStart programs the camera, posts the buffers' transfers and starts the grab thread.
 * That thread takes buffers oldest first, collects leader, pieces and trailer, and calls back,
 * after which U3VStreamQueueBuffer can post the buffer again. U3VStreamStop joins the thread
 * before it closes the handle and frees the requests. In the shared U3VStreamState, requestMutex
 * keeps posting apart from release and queueMutex protects the order of the buffers.
 */
#include "src/u3v/U3VStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "platform/EventObject.h"
#include "platform/LastError.h"
#include "platform/WinError.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalSettings.h"
#include "src/shared/HalTrace.h"
#include "src/shared/RegisterAccess.h"
#include "src/shared/RunningStream.h"
#include "src/u3v/U3VControl.h"
#include "src/u3v/U3VFrames.h"

namespace {

// Limits a single wait, not a whole buffer: after a timeout U3VCompleteBuffer waits again for as
// long as the stream runs.
constexpr uint32_t kTransferWaitMs = 2000;
constexpr uint32_t kReleaseWaitMs = 100;
constexpr uint32_t kSpeedS480 = 6;

// The stream whose grab thread this is; set by the thread itself, so a stop from the completion
// callback is recognised even before the starting thread has stored the thread object.
thread_local const U3VStreamState* t_grabbing = nullptr;

// A re-queue may come from any thread while a stop ends the stream: the shared reference it
// finds keeps the state alive until it has left, and the stopping flag (set before anything is
// released) keeps it from posting.
std::shared_ptr<U3VStreamState> StateOf(const CameraInfo* record) {
    return hal::FindStreamOf<U3VStreamState>(record);
}

// Null is what a stop leaves in the record, kInvalidHandle is what a failed open returns; neither
// may be closed.
bool IsOpenHandle(platform::Handle handle) {
    return handle != nullptr && handle != platform::kInvalidHandle;
}

// Tells the grab thread and every re-queue that the stream ends.
void MarkStopping(U3VStreamState* state) {
    // U3VStreamQueueBuffer holds the same mutex from its check of the flag until its post is done.
    // Once this returns, a re-queue has therefore either posted completely, so a later cancel
    // reaches its requests, or will see the flag and post nothing.
    platform::MutexLock lock(state->requestMutex);
    state->stopping = true;
}

// The flag is atomic, yet it is cleared under queueMutex: otherwise TakeFront could test it, miss
// the notification and then sleep for good.
void ClearRunning(U3VStreamState* state) {
    platform::MutexLock lock(state->queueMutex);
    state->running = false;
    state->queueChanged.NotifyAll();
}

// Cancels every request of the stream, whichever thread posted it, and waits for the grab
// thread, which the cancelled requests release.
void CancelAndJoin(U3VStreamState* state) {
    if (state->streamHandle != nullptr) {
        platform::CancelRequest(state->streamHandle, nullptr);
    }
    // A cancel and a stop may both arrive here. The second waits for the first one's join, then
    // finds the thread no longer joinable and passes through.
    platform::MutexLock lock(state->joinMutex);
    if (state->grabThread.joinable()) {
        state->grabThread.join();
    }
}

// The next buffer the driver fills, or none once the stream stops.
HALBuffer* TakeFront(U3VStreamState* state) {
    // A buffer still queued is returned even when running is already false; null means both
    // stopped and empty. The grab loop tests running before each call, so at most one buffer is
    // taken this way, and it is reported as incomplete.
    platform::MutexLock lock(state->queueMutex);
    while (state->queue.empty() && state->running.load()) {
        state->queueChanged.Wait(lock);
    }
    if (state->queue.empty()) {
        return nullptr;
    }
    HALBuffer* buffer = state->queue.front();
    state->queue.pop_front();
    return buffer;
}

HALError WriteU32(CameraInfo* record, uint64_t address, uint32_t value) {
    uint8_t bytes[4];
    platform::StoreLe32(bytes, value);
    return U3VWriteMemory64(record, address, bytes, sizeof(bytes));
}

// Both events are attempted before either is checked. They are auto-reset, so the wait that
// consumes a completion also readies the event for the next post of the same transfer.
bool MakeEvents(U3VTransfer* transfer) {
    transfer->status.event = platform::CreateEventObject(false, false);
    transfer->data.event = platform::CreateEventObject(false, false);
    return transfer->status.event != platform::kInvalidHandle &&
           transfer->data.event != platform::kInvalidHandle;
}

// Runs once per transfer when the stream starts. A re-queue posts the same descriptor again
// without preparing it, so address and length must stay valid until the stream is released.
void PrepareDescriptor(U3VTransfer* transfer, uint8_t* address, uint32_t length) {
    std::memset(transfer->descriptor, 0, sizeof(transfer->descriptor));
    platform::StoreLe32(transfer->descriptor + kU3VDescriptorSizeWord, kU3VDescriptorSize);
    platform::StoreLe32(transfer->descriptor + kU3VDescriptorLength, length);
    platform::StoreLe64(transfer->descriptor + kU3VDescriptorAddress,
                        reinterpret_cast<uintptr_t>(address));
    transfer->address = address;
    transfer->length = length;
}

// The status request and then the data request of one transfer.
HALError PostTransfer(platform::Handle handle, U3VTransfer* transfer, uint32_t length) {
    // An overlapped request that is still pending counts as posted. The descriptor is the output
    // of the status request and the input of the data request, so it must neither move nor be
    // freed while either one is outstanding.
    uint32_t bytes = 0;
    if (!platform::DeviceControl(handle, kIoctlU3VStreamStatus, nullptr, 0, transfer->descriptor,
                                 kU3VDescriptorSize, &bytes, &transfer->status) &&
        platform::LastError() != platform::kErrorIoPending) {
        HAL_TRACE_LAST_ERROR();
        return HalDriverFailure;
    }
    if (!platform::DeviceControl(handle, kIoctlU3VStreamData, transfer->descriptor,
                                 kU3VDescriptorSize, transfer->address, length, &bytes,
                                 &transfer->data) &&
        platform::LastError() != platform::kErrorIoPending) {
        HAL_TRACE_LAST_ERROR();
        return HalDriverFailure;
    }
    return HalOk;
}

// A null event was never created or is already closed, which makes a repeated release harmless.
// For a posted request the wait gives the cancelled transfer up to 100 ms to finish before its
// event goes away; the result of the wait is ignored, so release goes on after a timeout.
void WaitAndClose(platform::Overlapped* overlapped, bool posted) {
    if (overlapped->event == nullptr) {
        return;
    }
    if (posted) {
        platform::WaitForObject(overlapped->event, kReleaseWaitMs);
    }
    platform::CloseHandle(overlapped->event);
    overlapped->event = nullptr;
}

void ReleaseTransfer(U3VTransfer* transfer, bool posted) {
    WaitAndClose(&transfer->status, posted);
    WaitAndClose(&transfer->data, posted);
}

}  // namespace

// A setting of 0 selects the default. The result is thus never 0, which the divisions by it rely
// on.
uint32_t U3VGetImageBreakupSize() {
    const uint32_t size = HAL_ReadU3VImageBreakupSize();
    return size == 0 ? kU3VDefaultBreakupSize : size;
}

uint32_t U3VGetNumImagePieces(uint32_t imageSize) {
    // The 64-bit piece keeps the sum from wrapping for image sizes near the 32-bit limit. With
    // 1048576-byte pieces an image of 2500000 bytes gives 3548575 / 1048576, so 3 pieces; an image
    // of 0 bytes gives 0.
    const uint64_t piece = U3VGetImageBreakupSize();
    return static_cast<uint32_t>((imageSize + piece - 1) / piece);
}

namespace hal {

// For 3 pieces of 1048576 and a buffer of 2500000, pieces 0 and 1 are full and the last gets
// 2500000 - 2097152 = 402848. With a buffer of 4000000 the remainder of 1902848 is cut to 1048576.
// A buffer that ends before the last piece gives 0 instead of wrapping below zero.
uint32_t U3VPieceLength(uint32_t piece, uint32_t pieces, uint32_t pieceSize, uint32_t bufferSize) {
    if (pieces <= 1) {
        return std::min(bufferSize, pieceSize);
    }
    if (piece + 1 < pieces) {
        return pieceSize;
    }
    const uint64_t before = static_cast<uint64_t>(pieceSize) * (pieces - 1);
    return static_cast<uint32_t>(
        std::min<uint64_t>(pieceSize, bufferSize > before ? bufferSize - before : 0));
}

}  // namespace hal

// Works on a handle of its own, so it does not need the overlapped stream handle. The results of
// the two endpoint requests are not looked at: HalOk says only that the device could be opened.
HALError ResetUsbStreamPipe(CameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        HAL_TRACE_LAST_ERROR();
        return HalInvalidHandle;
    }
    for (uint32_t feature : {3u, 1u}) {  // set feature, then clear feature: endpoint halt
        uint8_t request[24] = {};
        request[0] = 2;  // recipient: endpoint
        platform::StoreLe32(request + 4, feature);
        platform::StoreLe16(request + 8, 0);
        platform::StoreLe16(request + 10, 0x81);
        platform::StoreLe16(request + 12, 0);
        uint32_t bytes = 0;
        platform::DeviceControl(device, kIoctlUsbEndpoint, request, sizeof(request), request,
                                sizeof(request), &bytes, nullptr);
        // The endpoint stays halted for 5 ms before the second pass clears it; the pause after the
        // close follows the clear.
        if (feature == 3) {
            platform::Sleep(5);
        }
    }
    platform::CloseHandle(device);
    platform::Sleep(5);
    return HalOk;
}

// Must succeed before U3VStreamStart, which takes the handle, the sizes and the piece size from
// the record. On failure to open, the record's sizes keep their earlier values.
HALError U3VStreamInit(CameraInfo* record, IsoSettings* settings) {
    if (record == nullptr || settings == nullptr) {
        return HalInvalidArgument;
    }
    // A second set-up without a stop: the first one's stream (and handle) is let go first, so
    // the handle it opened is not lost.
    if (StateOf(record) || IsOpenHandle(record->streamHandle)) {
        // From the completion callback the stream cannot be stopped: it is left as it is.
        if (U3VStreamStop(record) == HalFailed) {
            return HalFailed;
        }
    }
    platform::Handle handle = nullptr;
    if (OpenDeviceOverlapped(record->devicePath, &handle) != platform::kErrorSuccess) {
        HAL_TRACE_LAST_ERROR();
        return HalFailed;
    }
    record->streamHandle = handle;
    // The record's names differ from the settings': its imageSize holds the size of a whole
    // buffer, and lastTransferSize the size of the image itself. U3VStreamStart insists that the
    // second is not larger than the first.
    record->imageSize = settings->bufferSize;
    record->lastTransferSize = settings->imageSize;
    record->firstTransferSize = 512;
    // Read once: a change of the setting while the stream runs must not change the number of
    // pieces that were allocated for it.
    record->transferSize = U3VGetImageBreakupSize();
    const uint64_t piece = record->transferSize;
    // The same rounding up as in U3VGetNumImagePieces, but against the size just stored in the
    // record, because calling that function would read the setting a second time.
    record->transfersPerBuffer = static_cast<uint32_t>((settings->imageSize + piece - 1) / piece);
    // The outcome is ignored, so a failed pipe reset does not fail the set-up.
    ResetUsbStreamPipe(record);
    return HalOk;
}

// Releases nothing. The handle from U3VStreamInit is closed by U3VStreamStop, even when the stream
// was never started.
HALError U3VStreamDeinit(CameraInfo* record) {
    return record == nullptr ? HalInvalidArgument : HalOk;
}

// On success the caller owns one array with an element per buffer. On an allocation failure the
// caller's pointer is set to null; on a refused argument it is left untouched.
HALError CreateInternalBuffers(U3VIsoRequest** requests, uint32_t numBuffers, uint32_t numPieces) {
    if (requests == nullptr || numBuffers == 0 || numPieces == 0) {
        return HalInvalidArgument;
    }
    U3VIsoRequest* made = new (std::nothrow) U3VIsoRequest[numBuffers];
    if (made == nullptr) {
        HAL_TRACE("Memory Allocation Error");
        *requests = nullptr;
        return HalBufferFailure;
    }
    // The nothrow form covers only the array itself; the piece vectors report a lack of memory by
    // throwing. Deleting the array then also frees the vectors already sized.
    try {
        for (uint32_t i = 0; i < numBuffers; ++i) {
            made[i].numPieces = numPieces;
            // Each element carries the count, so U3VReleaseStreamResources needs only the array
            // pointer to know how far to go.
            made[i].numBuffers = numBuffers;
            made[i].pieces.resize(numPieces);
        }
    } catch (const std::bad_alloc&) {
        HAL_TRACE("Memory Allocation Error");
        delete[] made;
        *requests = nullptr;
        return HalBufferFailure;
    }
    *requests = made;
    return HalOk;
}

// Frees memory only: the events have to be closed first, as U3VReleaseStreamResources does. The
// caller's pointer becomes null, so a second call is refused rather than freeing twice.
HALError U3VFreeInternalBuffers(U3VIsoRequest** requests) {
    if (requests == nullptr || *requests == nullptr) {
        return HalInvalidArgument;
    }
    delete[] * requests;
    *requests = nullptr;
    return HalOk;
}

// Contrary to its name, it waits for nothing and fetches no result; U3VCompleteBuffer collects
// what is posted here. A group's flag is set only after the whole group has been accepted, and the
// first failure ends the posting.
HALError U3VGetOverlappedResult(platform::Handle handle, U3VIsoRequest* request, uint32_t pieceSize,
                                uint32_t maxPacket) {
    if (handle == nullptr || request == nullptr) {
        return HalInvalidArgument;
    }
    HALError result = PostTransfer(handle, &request->leader, maxPacket);
    if (result != HalOk) {
        return result;
    }
    request->leaderPosted = 1;
    for (U3VTransfer& piece : request->pieces) {
        // Each piece was sized at start; no request exceeds the piece size read then.
        result = PostTransfer(handle, &piece, std::min(piece.length, pieceSize));
        if (result != HalOk) {
            return result;
        }
    }
    request->piecesPosted = 1;
    result = PostTransfer(handle, &request->trailer, maxPacket);
    if (result != HalOk) {
        return result;
    }
    request->trailerPosted = 1;
    return HalOk;
}

// After HalTimeout the request is still outstanding and may be waited for again; after the other
// results past the argument check, except HalIoPending, it is finished. A transfer that completes
// with no bytes is HalProtocolError. Any wait result other than a signalled event counts as a
// timeout.
HALError U3VCompleteTransfer(platform::Handle handle, platform::Overlapped* overlapped,
                             uint32_t* bytes) {
    if (handle == nullptr || overlapped == nullptr || bytes == nullptr) {
        return HalInvalidArgument;
    }
    if (platform::WaitForObject(overlapped->event, kTransferWaitMs) != platform::kWaitObject0) {
        return HalTimeout;
    }
    if (!platform::OverlappedResult(handle, overlapped, bytes, true)) {
        const uint32_t error = platform::LastError();
        if (error == platform::kErrorIoPending) {
            HAL_TRACE("IO pending");
            return HalIoPending;
        }
        HAL_TRACE(error);
        // The trace in between may change the thread's last error, which U3VCompleteBuffer and the
        // grab loop read after this returns.
        platform::SetLastError(error);
        return HalDriverFailure;
    }
    return *bytes > 0 ? HalOk : HalProtocolError;
}

// Handles one piece per call, plus the leader or trailer unless skipped, and waits on the data
// requests only. The byte count of the piece goes to the caller; those of leader and trailer are
// dropped. It returns true only if each awaited part completed well, so a stream stopped midway
// gives false.
bool U3VCompleteBuffer(platform::Handle handle, U3VIsoRequest* request, uint32_t* bytes,
                       const std::atomic<bool>* running, uint32_t pieceIndex, bool skipLeader,
                       bool skipTrailer) {
    if (handle == nullptr || request == nullptr || bytes == nullptr || running == nullptr ||
        pieceIndex >= request->pieces.size()) {
        return false;
    }
    // Every part is waited for even after another failed, so that its posted flag is cleared
    // and the buffer can be queued again.
    bool leaderDone = skipLeader;
    bool pieceDone = false;
    bool trailerDone = skipTrailer;
    bool good = true;
    // Returns false only to abandon the buffer. A timeout neither marks the part done nor spoils
    // the buffer: the loop below comes round to it again. Other failures mark it done and make the
    // final result false.
    auto finish = [&](HALError result, std::atomic<uint8_t>* posted, bool* done) {
        if (result == HalTimeout) {
            return true;
        }
        *done = true;
        posted->store(0);
        good = good && result == HalOk;
        // A device that is gone ends the buffer at once.
        return !(result != HalOk && platform::LastError() == platform::kErrorDevNotExist);
    };
    // With a silent camera and a one-piece buffer, a round takes up to three waits of 2 s, and
    // rounds repeat until running is cleared. Cancelled requests complete with an error, which
    // ends the waits early.
    while (running->load() && !(leaderDone && pieceDone && trailerDone)) {
        uint32_t ignored = 0;
        if (!leaderDone && !finish(U3VCompleteTransfer(handle, &request->leader.data, &ignored),
                                   &request->leaderPosted, &leaderDone)) {
            return false;
        }
        if (!pieceDone &&
            !finish(U3VCompleteTransfer(handle, &request->pieces[pieceIndex].data, bytes),
                    &request->piecesPosted, &pieceDone)) {
            return false;
        }
        if (!trailerDone && !finish(U3VCompleteTransfer(handle, &request->trailer.data, &ignored),
                                    &request->trailerPosted, &trailerDone)) {
            return false;
        }
    }
    return good && leaderDone && pieceDone && trailerDone;
}

// The state is a plain pointer here. It stays valid because U3VStreamStop joins this thread before
// it takes the stream off the record. The callback runs on this thread with no lock held, so it
// may re-queue the buffer it was given.
void U3VBufferGrabbingLoop(CameraInfo* record, U3VStreamState* state) {
    platform::SetCurrentThreadPriority(HAL_GetGrabThreadPriority());
    if (record == nullptr || state == nullptr) {
        return;
    }
    t_grabbing = state;
    HAL_TRACE("Entering loop");
    while (state->running.load()) {
        HALBuffer* buffer = TakeFront(state);
        if (buffer == nullptr) {
            break;
        }
        auto* request = static_cast<U3VIsoRequest*>(buffer->halState);
        // Without a request there is nothing to wait for; the buffer leaves the queue without a
        // callback.
        if (request == nullptr) {
            continue;
        }
        buffer->piece = 0;
        buffer->receivedSize = 0;
        const uint32_t pieces = request->numPieces;
        // Once set, it stays set for the rest of the buffer: one bad piece makes the whole image
        // incomplete. The later pieces are still collected, and the callback comes once, at the
        // last piece.
        bool failed = false;
        for (uint32_t p = 0; p < pieces; ++p) {
            // With 3 pieces, the first pass awaits the leader and piece 0, the second only piece
            // 1, the third piece 2 and the trailer. With a single piece nothing is skipped and one
            // pass awaits all three parts.
            const bool skipLeader = pieces > 1 && p != 0;
            const bool skipTrailer = pieces > 1 && p + 1 != pieces;
            uint32_t bytes = 0;
            // Some failures, such as a transfer without bytes, set no error of their own. Without
            // this reset, an old kErrorDevNotExist could be taken for a lost device.
            platform::SetLastError(0);
            const bool ok = U3VCompleteBuffer(state->streamHandle, request, &bytes, &state->running,
                                              p, skipLeader, skipTrailer);
            if (ok && !failed) {
                buffer->piece = 0;
                // Only the first pass has waited for the leader, so the time stamp is taken there.
                if (p == 0) {
                    buffer->timeStamp =
                        platform::LoadLe64(request->leader.descriptor + kU3VDescriptorTimeStamp);
                }
                buffer->blockId = 0;
                buffer->spare = 0;
                // The status record's count is the driver's word; what counts is no more than
                // the data request brought into the piece.
                buffer->receivedSize += std::min(
                    platform::LoadLe32(request->pieces[p].descriptor + kU3VDescriptorFilled),
                    bytes);
                // At this point receivedSize is the sum over the pieces; a full 2500000-byte image
                // in 1048576-byte pieces adds up to 1048576 + 1048576 + 402848.
                if (p + 1 == pieces && state->callback != nullptr) {
                    state->callback(buffer, state->context, HalOk);
                }
                continue;
            }
            failed = true;
            const uint32_t error = platform::LastError();
            if (error == platform::kErrorIoPending) {
                HAL_TRACE("IO pending");
            } else {
                HAL_TRACE(error);
            }
            // A lost device ends the loop without a callback for this buffer. No notification is
            // needed, since this thread is the only one that waits on queueChanged. The state and
            // its requests remain until U3VStreamStop.
            if (error == platform::kErrorDevNotExist) {
                state->running = false;
                break;
            }
            if (p + 1 == pieces && state->callback != nullptr) {
                state->callback(buffer, state->context, HalIncompleteImage);
            }
        }
    }
    HAL_TRACE("Exiting loop");
}

// Needs a successful U3VStreamInit. Once the state is installed, a failure returns without undoing
// anything: the stream stays on the record, and U3VStreamStop releases whatever was built,
// including a partly filled request array.
HALError U3VStreamStart(CameraInfo* record, HALBufferArray* buffers, HALBufferCallback callback,
                        void* context) {
    if (record == nullptr || buffers == nullptr || buffers->count == 0 ||
        buffers->buffers == nullptr) {
        return HalInvalidArgument;
    }
    // The driver writes each buffer up to its pieces' lengths: a buffer must hold the image.
    for (uint32_t i = 0; i < buffers->count; ++i) {
        const HALBuffer& buffer = buffers->buffers[i];
        // The sizes must satisfy image <= record's buffer size <= actual buffer, since the piece
        // lengths add up to no more than the middle one. An image of 0 is refused because it would
        // give no pieces.
        if (buffer.data == nullptr || buffer.bufferSize < record->imageSize ||
            record->imageSize < record->lastTransferSize || record->lastTransferSize == 0) {
            return HalInvalidArgument;
        }
    }
    if (hal::FindStream(record)) {
        return HalFailed;
    }
    // The writes form a chain in which the first failure skips the rest. The camera is told the
    // whole image as final transfer 1, with the other transfer sizes and the count at 0; the piece
    // size is not written here. Streaming is enabled only after these values are in place.
    uint64_t sirm = 0;
    HALError result = U3VGetSirmAddress(record, &sirm);
    if (result == HalOk) {
        result = WriteU32(record, sirm + kU3VSirmPayloadTransferSize, 0);
    }
    if (result == HalOk) {
        result = WriteU32(record, sirm + kU3VSirmPayloadTransferCount, 0);
    }
    if (result == HalOk) {
        result = WriteU32(record, sirm + kU3VSirmFinalTransfer1Size, record->lastTransferSize);
    }
    if (result == HalOk) {
        result = WriteU32(record, sirm + kU3VSirmFinalTransfer2Size, 0);
    }
    if (result == HalOk) {
        uint8_t zero[4] = {};
        result = U3VWriteMemory(record, kU3VStreamStartRegisterLow, 0xFFFF, zero, sizeof(zero));
    }
    if (result == HalOk) {
        result = U3VSetStreamEnable(record, true);
    }
    if (result != HalOk) {
        return result;
    }

    auto shared = std::make_shared<U3VStreamState>();
    U3VStreamState* state = shared.get();
    {
        // Nobody else can see the state yet; the lock is there because stopping is declared as
        // guarded by this mutex.
        platform::MutexLock lock(state->requestMutex);
        state->stopping = false;
    }
    // Set before the state is installed and the thread started: the grab loop would leave at once
    // on false, and setting it later could undo a cancel.
    state->running = true;
    state->bufferCount = buffers->count;
    // The buffers are borrowed, not copied, so the caller's array must outlive the stream.
    state->buffers = buffers->buffers;
    state->callback = callback;
    state->context = context;
    state->streamHandle = record->streamHandle;
    state->pieceSize = record->transferSize != 0 ? record->transferSize : U3VGetImageBreakupSize();
    const uint64_t pieceSize = state->pieceSize;
    state->piecesPerBuffer =
        static_cast<uint32_t>((record->lastTransferSize + pieceSize - 1) / pieceSize);
    if (!hal::InstallStream(record, shared)) {
        return HalFailed;
    }

    uint32_t speed = 0;
    result = GetMaxSpeed(record, &speed);
    if (result != HalOk) {
        return result;
    }
    // Leader and trailer each get an area of one bulk packet, which USB limits to 512 bytes at
    // high speed and 1024 at SuperSpeed.
    state->maxPacket = speed == kSpeedS480 ? 512 : 1024;
    if (CreateInternalBuffers(&state->requests, state->bufferCount, state->piecesPerBuffer) !=
        HalOk) {
        return HalBufferFailure;
    }
    // Buffers enter the queue in the order they are posted, which is the order in which the grab
    // thread waits for them. That thread starts after this loop, so it never meets a buffer
    // without its request.
    for (uint32_t i = 0; i < state->bufferCount; ++i) {
        HALBuffer* buffer = &state->buffers[i];
        U3VIsoRequest* request = &state->requests[i];
        request->buffer = buffer;
        {
            platform::MutexLock lock(state->queueMutex);
            state->queue.push_back(buffer);
        }
        buffer->halState = request;
        buffer->currentRequest = 0;
        request->leaderPosted = 0;
        request->piecesPosted = 0;
        request->trailerPosted = 0;
        // The area gets its final size before its address goes into the descriptor; resizing it
        // later could move the memory under a posted request.
        request->leader.area.assign(state->maxPacket, 0);
        PrepareDescriptor(&request->leader, request->leader.area.data(), state->maxPacket);
        bool events = MakeEvents(&request->leader);
        // Pieces lie end to end in the caller's buffer. For an image of 2500000 in a buffer size
        // of 2600000 they start at 0, 1048576 and 2097152, and the last is 502848 long, reaching
        // to the end of the buffer size rather than of the image.
        uint8_t* address = buffer->data;
        for (uint32_t p = 0; p < state->piecesPerBuffer; ++p) {
            const uint32_t length =
                hal::U3VPieceLength(p, state->piecesPerBuffer, state->pieceSize, record->imageSize);
            PrepareDescriptor(&request->pieces[p], address, length);
            events = MakeEvents(&request->pieces[p]) && events;
            address += length;
        }
        request->trailer.area.assign(state->maxPacket, 0);
        PrepareDescriptor(&request->trailer, request->trailer.area.data(), state->maxPacket);
        events = MakeEvents(&request->trailer) && events;
        if (!events) {
            return HalBufferFailure;
        }
        const uint32_t posted = U3VGetOverlappedResult(state->streamHandle, request,
                                                       state->pieceSize, state->maxPacket);
        if (posted != HalOk && posted != HalIoPending) {
            return HalDriverFailure;
        }
    }
    // Transfers may already have completed by now. Nothing is lost, because their events stay
    // signalled until this thread waits for them.
    state->grabThread = std::thread(U3VBufferGrabbingLoop, record, state);
    return HalOk;
}

// Gives a buffer back to the driver after its callback. A buffer that is still queued is accepted
// without being posted twice.
HALError U3VStreamQueueBuffer(CameraInfo* record, HALBuffer* buffer) {
    if (record == nullptr || buffer == nullptr) {
        return HalInvalidArgument;
    }
    std::shared_ptr<U3VStreamState> shared = StateOf(record);
    U3VStreamState* state = shared.get();
    if (state == nullptr) {
        return HalFailed;
    }
    {
        // This lock is dropped before requestMutex is taken, since the lock order puts
        // requestMutex first.
        platform::MutexLock lock(state->queueMutex);
        if (std::find(state->queue.begin(), state->queue.end(), buffer) != state->queue.end()) {
            return HalOk;
        }
    }
    // Held to the end, so a stop cannot free the requests between the checks and the post. It also
    // serialises re-queues: a second one for the same buffer finds the posted flags set and is
    // refused, and posting order matches queue order.
    platform::MutexLock lock(state->requestMutex);
    // The stopping flag first: once it is set the stop may be releasing the requests.
    if (state->stopping) {
        return HalDriverFailure;
    }
    auto* request = static_cast<U3VIsoRequest*>(buffer->halState);
    if (request == nullptr || request->leaderPosted || request->piecesPosted ||
        request->trailerPosted) {
        return HalDriverFailure;
    }
    const uint32_t posted =
        U3VGetOverlappedResult(state->streamHandle, request, state->pieceSize, state->maxPacket);
    if (posted != HalOk && posted != HalIoPending) {
        return HalDriverFailure;
    }
    {
        // Queued only after posting, so the grab thread never waits for a transfer the driver has
        // not been given.
        platform::MutexLock queueLock(state->queueMutex);
        state->queue.push_back(buffer);
        state->queueChanged.NotifyAll();
    }
    return HalOk;
}

// Expects the grab thread to have ended and the requests to be cancelled. Each exchange reads a
// posted flag and clears it, and thereby decides whether the events are waited for before they are
// closed.
void U3VReleaseStreamResources(U3VIsoRequest* requests) {
    if (requests == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < requests[0].numBuffers; ++i) {
        U3VIsoRequest& request = requests[i];
        ReleaseTransfer(&request.leader, request.leaderPosted.exchange(0) != 0);
        const bool piecesPosted = request.piecesPosted.exchange(0) != 0;
        for (U3VTransfer& piece : request.pieces) {
            ReleaseTransfer(&piece, piecesPosted);
        }
        ReleaseTransfer(&request.trailer, request.trailerPosted.exchange(0) != 0);
        request.leader.area.clear();
        request.trailer.area.clear();
        // The link is null for requests that a failed start never reached. Detaching halState
        // makes a later re-queue of the buffer fail instead of following a freed request.
        if (request.buffer != nullptr) {
            request.buffer->halState = nullptr;
        }
    }
    // Clears only the local copy of the pointer; the caller must reset its own.
    U3VFreeInternalBuffers(&requests);
}

HALError U3VStreamState::Cancel(CameraInfo* /*record*/) {
    if (t_grabbing == this) {
        // From the completion callback: the grab thread cannot wait for itself to end.
        return HalFailed;
    }
    // The order matters: re-queues are shut out first, then the loop is told to end, and only then
    // are the requests cancelled. Otherwise a re-queue could post a transfer after the cancel had
    // gone by.
    MarkStopping(this);
    ClearRunning(this);
    CancelAndJoin(this);
    return HalOk;
}

// Shuts the stream down from the camera inwards, then frees what it held. The result reflects only
// the driver's stop request; a failure there or in disabling the camera does not keep the rest
// from being released. Stopping again is harmless and gives HalOk.
HALError U3VStreamStop(CameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    std::shared_ptr<U3VStreamState> shared = StateOf(record);
    U3VStreamState* state = shared.get();
    if (state == nullptr) {
        // Set up but never started: the stream handle is all there is to release.
        if (IsOpenHandle(record->streamHandle)) {
            platform::CloseHandle(record->streamHandle);
            record->streamHandle = nullptr;
        }
        return HalOk;
    }
    if (t_grabbing == state) {
        // From the completion callback: the grab thread cannot wait for itself to end.
        return HalFailed;
    }
    MarkStopping(state);
    U3VSetStreamEnable(record, false);
    ClearRunning(state);

    HALError result = HalOk;
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        // The device is gone; what the stream holds is released all the same below.
        HAL_TRACE_LAST_ERROR();
        result = HalInvalidHandle;
    } else {
        uint32_t bytes = 0;
        if (!platform::DeviceControl(device, kIoctlU3VStopStream, nullptr, 0, nullptr, 0, &bytes,
                                     nullptr)) {
            HAL_TRACE_LAST_ERROR();
            result = HalDriverFailure;
        }
        platform::CloseHandle(device);
    }
    // Has to come before the handle is closed, because the grab thread still fetches its results
    // through that handle.
    CancelAndJoin(state);
    if (state->streamHandle != nullptr) {
        platform::CloseHandle(state->streamHandle);
    }
    record->streamHandle = nullptr;
    // No re-queue finds the stream once it is off the record; one that found it before sees the
    // stopping flag under the request mutex and leaves the requests alone.
    hal::RemoveStream(record, state);
    {
        // The local shared reference keeps the state, and with it this mutex, alive although the
        // record has already let go of it.
        platform::MutexLock lock(state->requestMutex);
        U3VReleaseStreamResources(state->requests);
        state->requests = nullptr;
    }
    return result;
}
