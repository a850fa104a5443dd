#include "src/1394/IsoStream.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "platform/LastError.h"
#include "platform/WinError.h"
#include "src/1394/IsoStreamSetup.h"
#include "src/1394/IsoStreamTransfers.h"
#include "src/1394/IsoStreamTypes.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalSettings.h"
#include "src/shared/HalTrace.h"

// The running stream: start, the grab thread, re-queue, cancel and stop.

namespace {

uint32_t HeaderWord(const IsoTransferRequest& transfer, uint32_t offset) {
    return platform::LoadHost<uint32_t>(transfer.header + offset);
}

bool IsRunning(IsoStreamState* state) {
    platform::MutexLock lock(state->runningMutex);
    return state->running;
}

void ClearRunning(IsoStreamState* state) {
    {
        platform::MutexLock lock(state->runningMutex);
        state->running = false;
    }
    platform::MutexLock lock(state->queueMutex);
    state->stopping = true;
    state->queueChanged.NotifyAll();
}

bool InQueue(IsoStreamState* state, HALBuffer* buffer) {
    platform::MutexLock lock(state->queueMutex);
    return std::find(state->queue.begin(), state->queue.end(), buffer) != state->queue.end();
}

void Enqueue(IsoStreamState* state, HALBuffer* buffer) {
    {
        platform::MutexLock lock(state->queueMutex);
        state->queue.push_back(buffer);
    }
    // After the unlock, so that the woken grab thread does not block at once on this mutex.
    state->queueChanged.NotifyAll();
}

void DeliverBuffer(IsoStreamState* state, HALBuffer* buffer, uint32_t index, uint32_t status) {
    auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
    const IsoTransferRequest& transfer = transfers[index];
    buffer->timeStamp = HeaderWord(transfer, kGrabTimeLow) |
                        (static_cast<uint64_t>(HeaderWord(transfer, kGrabTimeHigh)) << 32);
    buffer->blockId = HeaderWord(transfer, kGrabCycleWord);
    buffer->piece = index;
    buffer->flags = 0;
    buffer->receivedSize += HeaderWord(transfer, kGrabFilled);
    state->callback(buffer, state->context, status);
}

// A re-queue on a stream already in hand: from the entry point, and from the grab thread,
// which gives buffers back on the state it runs on.
HALError RequeueOnState(IsoStreamState* state, HALBuffer* buffer) {
    if (!IsRunning(state)) {
        return HalFailed;
    }
    HALBufferArray* array = state->bufferArray;
    if (buffer < array->buffers || buffer >= array->buffers + array->count) {
        return HalInvalidArgument;
    }
    const uint32_t index = static_cast<uint32_t>(buffer - array->buffers);
    // The stop releases the transfers under the request mutex after clearing the running flag,
    // so both are looked at again under it.
    platform::MutexLock lock(state->requestMutex);
    if (!IsRunning(state)) {
        return HalFailed;
    }
    if (buffer->halState == nullptr) {
        return HalInvalidArgument;
    }
    if (InQueue(state, buffer)) {
        return HalOk;
    }
    if (state->heldByGrabThread[index] != 0 || hal::AnyInFlight(state, buffer)) {
        // The grab thread still collects or reports this buffer; it issues the buffer anew once
        // it is done with it.
        state->requeueWanted[index] = 1;
        return HalOk;
    }
    if (hal::IssueBuffer(state, buffer) != HalOk) {
        return HalDriverFailure;
    }
    Enqueue(state, buffer);
    return HalOk;
}

// Gives a buffer whose transfer brought nothing straight back to the driver.
void HandleCancelledImageGrab(IsoStreamState* state, HALBuffer* buffer) {
    const HALError result = RequeueOnState(state, buffer);
    if (result != HalOk) {
        HAL_TRACE("re-queue failed");
    }
}

// USB camera driver, split buffers: a transfer that went wrong loses the rest of the image.
// ISO_EN goes off, the buffer's remaining transfers are cancelled and collected, ISO_EN goes on
// again, and the remaining transfers are reported incomplete.
void RestartIsoTransmission(CameraInfo* record, IsoStreamState* state, HALBuffer* buffer,
                            uint32_t first) {
    auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
    const uint32_t count = state->transfersPerBuffer;
    {
        std::lock_guard<std::mutex> deviceLock(*record->deviceLock);
        if (!IsRunning(state)) {
            return;
        }
        StopIsoTransmission(record);
        for (uint32_t k = first; k < count; ++k) {
            if (transfers[k].queued.load() != 0) {
                CancelIoCompat(state->streamHandle, &transfers[k].data);
                CancelIoCompat(state->streamHandle, &transfers[k].status);
            }
        }
        if (IsRunning(state)) {
            StartIsoTransmission(record);
        }
    }
    for (uint32_t k = first; k < count; ++k) {
        if (transfers[k].queued.load() != 0) {
            hal::Collect(state->streamHandle, &transfers[k].status, nullptr);
            hal::Collect(state->streamHandle, &transfers[k].data, nullptr);
            transfers[k].queued.store(0);
        }
        platform::StoreHost<uint32_t>(transfers[k].header + kGrabFilled, 0);
    }
    for (uint32_t k = first; k < count; ++k) {
        DeliverBuffer(state, buffer, k, HalIncompleteImage);
    }
}

// The stream whose grab thread this is; set by the thread itself, so it is known before the
// starting thread has stored the thread object (a callback may come that early).
thread_local const IsoStreamState* t_grabbing = nullptr;

enum class TransferOutcome { Next, LeaveBuffer, DeviceGone };

TransferOutcome GrabTransfer(CameraInfo* record, IsoStreamState* state, HALBuffer* buffer,
                             uint32_t j) {
    auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
    IsoTransferRequest& transfer = transfers[j];
    const uint32_t count = state->transfersPerBuffer;
    const bool usb = state->driverKind == HalKindUsbCamera;
    uint32_t error = platform::kErrorSuccess;
    if (usb) {
        const uint32_t dataError = hal::Collect(state->streamHandle, &transfer.data, nullptr);
        const uint32_t statusError = hal::Collect(state->streamHandle, &transfer.status, nullptr);
        error = dataError != platform::kErrorSuccess ? dataError : statusError;
    } else {
        error = hal::Collect(state->streamHandle, &transfer.data, nullptr);
    }
    transfer.queued.store(0);
    if (error == platform::kErrorDevNotExist) {
        return TransferOutcome::DeviceGone;
    }
    const uint32_t filled = HeaderWord(transfer, kGrabFilled);
    // The driver's count is an answer from outside: more than the transfer's length cannot
    // have been written into it, so the transfer is taken as failed.
    if (error != platform::kErrorSuccess || filled > transfer.length) {
        if (error == platform::kErrorSuccess) {
            HAL_TraceError("BufferGrabbingLoop", "bytes filled beyond the transfer",
                           VT2_SOURCE_FILE, __LINE__);
        }
        platform::StoreHost<uint32_t>(transfer.header + kGrabFilled, 0);
        if (count > 1) {
            if (usb) {
                RestartIsoTransmission(record, state, buffer, j);
                return TransferOutcome::LeaveBuffer;
            }
            DeliverBuffer(state, buffer, j, HalIncompleteImage);
            return TransferOutcome::Next;
        }
        HandleCancelledImageGrab(state, buffer);
        return TransferOutcome::LeaveBuffer;
    }
    if (filled == 0) {
        if (usb && count > 1) {
            RestartIsoTransmission(record, state, buffer, j);
        } else {
            hal::ReclaimTransfers(state, buffer, j + 1);
            HandleCancelledImageGrab(state, buffer);
        }
        return TransferOutcome::LeaveBuffer;
    }
    uint32_t status = HalOk;
    const uint32_t driverStatus = HeaderWord(transfer, kGrabStatus);
    if (!usb) {
        if (driverStatus != 0 && driverStatus != 23) {
            HAL_TraceError("BufferGrabbingLoop", driverStatus, VT2_SOURCE_FILE, __LINE__);
        }
        // A one-transfer buffer holds the whole image; a split one is checked transfer by
        // transfer against the transfer's own length.
        const uint32_t expected = count == 1 ? buffer->imageSize : transfer.length;
        if ((driverStatus == 23 && filled != expected) || (count == 1 && filled < expected)) {
            status = HalIncompleteImage;
        }
    } else if (count > 1) {
        const uint32_t size = record->transferSize;
        const uint32_t lastMin = size != 0 && record->lastTransferSize % size != 0
                                     ? record->lastTransferSize % size
                                     : size;
        const uint32_t lastMax =
            size != 0 && record->imageSize % size != 0 ? record->imageSize % size : size;
        const bool bad = j < count - 1 ? filled < size : (filled < lastMin || filled > lastMax);
        if (bad) {
            RestartIsoTransmission(record, state, buffer, j);
            return TransferOutcome::LeaveBuffer;
        }
    } else if (filled < buffer->imageSize) {
        status = HalIncompleteImage;
    }
    DeliverBuffer(state, buffer, j, status);
    return TransferOutcome::Next;
}

// The next buffer the driver fills, or none once the stream stops.
HALBuffer* TakeFront(IsoStreamState* state) {
    platform::MutexLock lock(state->queueMutex);
    while (!state->stopping && state->queue.empty()) {
        state->queueChanged.Wait(lock);
    }
    if (state->stopping) {
        return nullptr;
    }
    HALBuffer* buffer = state->queue.front();
    state->queue.pop_front();
    return buffer;
}

void BufferGrabbingLoop(CameraInfo* record, IsoStreamState* state) {
    t_grabbing = state;
    platform::SetCurrentThreadPriority(HAL_GetGrabThreadPriority());
    while (IsRunning(state)) {
        HALBuffer* buffer = TakeFront(state);
        if (buffer == nullptr) {
            break;
        }
        const uint32_t index = static_cast<uint32_t>(buffer - state->bufferArray->buffers);
        {
            platform::MutexLock lock(state->requestMutex);
            state->heldByGrabThread[index] = 1;
        }
        buffer->piece = 0;
        buffer->receivedSize = 0;
        bool gone = false;
        for (uint32_t j = 0; j < state->transfersPerBuffer; ++j) {
            const TransferOutcome outcome = GrabTransfer(record, state, buffer, j);
            if (outcome == TransferOutcome::DeviceGone) {
                gone = true;
                break;
            }
            if (outcome == TransferOutcome::LeaveBuffer || !IsRunning(state)) {
                break;
            }
        }
        if (gone) {
            ClearRunning(state);
            break;
        }
        // A re-queue that came while the buffer was still in flight or held here.
        bool wanted = false;
        {
            platform::MutexLock lock(state->requestMutex);
            state->heldByGrabThread[index] = 0;
            wanted = state->requeueWanted[index] != 0;
            state->requeueWanted[index] = 0;
        }
        if (wanted) {
            HandleCancelledImageGrab(state, buffer);
        }
    }
}

// A stop or cancel from the completion callback: the grab thread cannot wait for itself.
bool OnGrabThread(const IsoStreamState* state) {
    return t_grabbing == state;
}

// What a cancel and a stop share: the grab thread is told to leave, the driver's requests on
// the stream are cancelled, and the thread is waited for (an interrupt first on a cancel).
// HalInvalidHandle when the device can no longer be opened; every request on the stream handle
// is cancelled all the same.
HALError EndGrabbing(CameraInfo* record, IsoStreamState* state, bool interrupt) {
    ClearRunning(state);
    platform::Handle device = OpenDevice(record->devicePath);
    const HALError result = hal::IsOpenHandle(device) ? HalOk : HalInvalidHandle;
    hal::CancelIsoDriverRequests(record, device);
    if (hal::IsOpenHandle(device)) {
        platform::CloseHandle(device);
    }
    if (state->grabThread.joinable()) {
        if (interrupt) {
            state->grabThread.interrupt();
        }
        state->grabThread.join();
    }
    return result;
}

}  // namespace

HALError IsoStreamState::Cancel(CameraInfo* record) {
    if (OnGrabThread(this)) {
        return HalFailed;
    }
    const HALError result = EndGrabbing(record, this, true);
    {
        std::lock_guard<std::mutex> lock(*record->deviceLock);
        if (record->driverKind != HalKindIncompatible && result == HalOk) {
            StopIsoTransmission(record);
        }
    }
    return result;
}

HALError IsoStart(CameraInfo* record, HALBufferArray* buffers, HALBufferCallback callback,
                  void* context) {
    if (record == nullptr || buffers == nullptr || callback == nullptr ||
        (buffers->count != 0 && buffers->buffers == nullptr)) {
        return HalInvalidArgument;
    }
    std::shared_ptr<IsoStreamState> shared(new (std::nothrow) IsoStreamState);
    if (!shared) {
        return HalBufferFailure;
    }
    IsoStreamState* state = shared.get();
    {
        platform::MutexLock lock(state->runningMutex);
        state->running = true;
    }
    state->streamHandle = record->streamHandle;
    state->bufferCount = buffers->count;
    state->bufferArray = buffers;
    state->callback = callback;
    state->context = context;
    state->transfersPerBuffer = std::max<uint32_t>(record->transfersPerBuffer, 1);
    state->driverKind = record->driverKind;
    {
        platform::MutexLock lock(state->requestMutex);
        state->requeueWanted.assign(buffers->count, 0);
        state->heldByGrabThread.assign(buffers->count, 0);
    }
    if (!hal::InstallStream(record, shared)) {
        return HalStreamRunning;
    }

    // A start that fails half-way leaves the buffers not yet reached without transfers.
    for (uint32_t i = 0; i < buffers->count; ++i) {
        buffers->buffers[i].halState = nullptr;
    }
    for (uint32_t i = 0; i < buffers->count; ++i) {
        HALBuffer* buffer = &buffers->buffers[i];
        HALError result = hal::BuildTransfers(record, state, i, buffer);
        if (result != HalOk) {
            return result;
        }
        Enqueue(state, buffer);
        platform::MutexLock lock(state->requestMutex);
        if (hal::IssueBuffer(state, buffer) != HalOk) {
            return HalDriverFailure;
        }
    }
    state->grabThread =
        boost::thread([record, shared] { BufferGrabbingLoop(record, shared.get()); });
    return HalOk;
}

HALError IsoRequeueBuffer(CameraInfo* record, HALBuffer* buffer) {
    if (record == nullptr || buffer == nullptr) {
        return HalInvalidArgument;
    }
    std::shared_ptr<IsoStreamState> state = hal::FindStreamOf<IsoStreamState>(record);
    if (!state) {
        return HalFailed;
    }
    return RequeueOnState(state.get(), buffer);
}

HALError HAL_StreamCancel(CameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // Either path's stream: the record's own says which it is.
    std::shared_ptr<hal::RunningStream> stream = hal::FindStream(record);
    if (!stream) {
        return HalOk;
    }
    return stream->Cancel(record);
}

HALError IsoStop(CameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    std::shared_ptr<IsoStreamState> shared = hal::FindStreamOf<IsoStreamState>(record);
    IsoStreamState* state = shared.get();
    if (state == nullptr) {
        return HalOk;
    }
    if (OnGrabThread(state)) {
        return HalFailed;
    }
    const HALError result = EndGrabbing(record, state, false);
    {
        platform::MutexLock lock(state->queueMutex);
        state->queue.clear();
    }
    const bool eventWaits =
        state->driverKind == HalKindUsbCamera || state->driverKind == HalKindUsbHost;
    // Re-queues that overlap the stop have issued their transfers or given up once this lock
    // is ours; nothing issues transfers after it.
    platform::MutexLock requestLock(state->requestMutex);
    HALBufferArray* array = state->bufferArray;
    for (uint32_t i = 0; i < array->count; ++i) {
        HALBuffer* buffer = &array->buffers[i];
        auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
        if (transfers == nullptr) {
            continue;
        }
        for (uint32_t j = 0; j < state->transfersPerBuffer; ++j) {
            if (transfers[j].queued.load() != 0) {
                hal::CollectAtStop(state, &transfers[j].data, 10, eventWaits ? 100 : 2);
                if (state->driverKind == HalKindUsbCamera) {
                    hal::CollectAtStop(state, &transfers[j].status, 10, 100);
                }
            }
            transfers[j].queued.store(0);
        }
        hal::ReleaseTransfers(state, buffer);
    }
    hal::RemoveStream(record, state);
    return result;
}

HALError HAL_LockStream(CameraInfo* record, uint32_t lock) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (lock != 0) {
        record->deviceLock->lock();
    } else {
        record->deviceLock->unlock();
    }
    return HalOk;
}

HALError HAL_1394StreamInit(CameraInfo* record, IsoSettings* settings) {
    return IsoInit(record, settings);
}

HALError HAL_1394StreamDeinit(CameraInfo* record, IsoSettings settings) {
    return IsoCleanup(record, settings);
}

HALError HAL_1394StreamStart(CameraInfo* record, HALBufferArray* buffers,
                             HALBufferCallback callback, void* context) {
    return IsoStart(record, buffers, callback, context);
}

HALError HAL_1394StreamQueueBuffer(CameraInfo* record, HALBuffer* buffer) {
    return IsoRequeueBuffer(record, buffer);
}

HALError HAL_1394StreamStop(CameraInfo* record) {
    return IsoStop(record);
}
