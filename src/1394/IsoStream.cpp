#include "src/1394/IsoStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "platform/EventObject.h"
#include "platform/LastError.h"
#include "platform/WinError.h"
#include "src/1394/IsoStreamTypes.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalSettings.h"
#include "src/shared/HalTrace.h"
#include "src/shared/RegisterAccess.h"

namespace {

constexpr uint32_t kSetupSize = 168;
constexpr uint32_t kAttachSize = 44;

void PutU32(uint8_t* bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes + offset, &value, 4);
}
void PutU16(uint8_t* bytes, size_t offset, uint16_t value) {
    std::memcpy(bytes + offset, &value, 2);
}
uint32_t GetU32(const uint8_t* bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}
uint16_t GetU16(const uint8_t* bytes, size_t offset) {
    uint16_t value = 0;
    std::memcpy(&value, bytes + offset, 2);
    return value;
}

bool IsOpen(platform::Handle handle) {
    return handle != nullptr && handle != platform::kInvalidHandle;
}

bool IsIeee1394Kind(uint32_t kind) {
    return kind == HalKind1394Camera || kind == HalKind1394Bus || kind == HalKindVirtual1394;
}

uint32_t NextToken() {
    static std::atomic<uint32_t> counter{0};
    uint32_t token = ++counter;
    while (token == 0) {
        token = ++counter;
    }
    return token;
}

// The record's `streamState` holds a shared reference to the running stream, so a re-queue
// from another thread that overlaps a stop keeps the state alive until it has left. The field
// itself is read and written under this mutex (a leaf).
std::mutex g_streamStateMutex;
using StreamStateHolder = std::shared_ptr<IsoStreamState>;

std::shared_ptr<IsoStreamState> AcquireState(const CameraInfo* record) {
    std::lock_guard<std::mutex> lock(g_streamStateMutex);
    auto* holder = static_cast<StreamStateHolder*>(record->streamState);
    return holder != nullptr ? *holder : nullptr;
}

bool HasState(const CameraInfo* record) {
    std::lock_guard<std::mutex> lock(g_streamStateMutex);
    return record->streamState != nullptr;
}

bool IsRunning(IsoStreamState* state) {
    std::lock_guard<std::mutex> lock(state->runningMutex);
    return state->running;
}

void ClearRunning(IsoStreamState* state) {
    {
        std::lock_guard<std::mutex> lock(state->runningMutex);
        state->running = false;
    }
    std::lock_guard<std::mutex> lock(state->queueMutex);
    state->stopping = true;
    state->queueChanged.notify_all();
}

// Releases what a set-up made and leaves the descriptor empty.
void ReleaseSetup(CameraInfo* record, IsoStreamDescriptor* descriptor) {
    if (IsOpen(record->streamHandle)) {
        // Closing completes the pending attach request, which writes its OVERLAPPED.
        platform::CloseHandle(record->streamHandle);
        record->streamHandle = nullptr;
    }
    if (descriptor == nullptr) {
        return;
    }
    if (descriptor->attach.event != nullptr) {
        platform::CloseHandle(descriptor->attach.event);
        descriptor->attach.event = nullptr;
    }
    descriptor->attachIssued = false;
    descriptor->attachRequest.clear();
    descriptor->setupRequest.clear();
}

// The driver requests of a stream: what stops the driver filling transfers. Runs under the
// record's device lock, with `device` an open synchronous handle (or none, when the device can
// no longer be opened: then every request on the stream handle is cancelled).
HALError IsoCancelRequests(platform::Handle device, CameraInfo* record,
                           IsoStreamDescriptor* descriptor) {
    const platform::Handle stream = record->streamHandle;
    uint32_t bytes = 0;
    if (!IsOpen(device)) {
        if (IsOpen(stream)) {
            platform::CancelRequest(stream, nullptr);
        }
        return HalOk;
    }
    const uint32_t kind = record->driverKind;
    if (kind == HalKindUsbCamera) {
        StopIsoTransmission(record);
        uint8_t zeros[8] = {};
        const bool sent =
            platform::DeviceControl(device, kIoctlIsoCancel, zeros, 8, nullptr, 0, &bytes, nullptr);
        if (IsOpen(stream)) {
            platform::CancelRequest(stream, nullptr);
        }
        return sent ? HalOk : HalFailed;
    }
    if ((kind == HalKind1394Bus || kind == HalKindUsbHost) && descriptor != nullptr &&
        descriptor->attachRequest.size() == kAttachSize) {
        if (kind == HalKindUsbHost) {
            StopIsoTransmission(record);
        }
        std::vector<uint8_t> attach = descriptor->attachRequest;
        const bool sent = platform::DeviceControl(device, kIoctlIsoStop, attach.data(), kAttachSize,
                                                  attach.data(), kAttachSize, &bytes, nullptr);
        return sent ? HalOk : HalFailed;
    }
    uint8_t zeros[8] = {};
    if (!platform::DeviceControl(device, kIoctlIsoCancel, zeros, 8, nullptr, 0, &bytes, nullptr)) {
        HAL_TraceLastError("IsoCancelRequests", "src/1394", __LINE__);
        if (IsOpen(stream)) {
            platform::CancelRequest(stream, nullptr);
        }
        return HalFailed;
    }
    return HalOk;
}

HALError CancelRequestsLocked(CameraInfo* record, platform::Handle device) {
    std::lock_guard<std::mutex> lock(*record->deviceLock);
    return IsoCancelRequests(device, record,
                             static_cast<IsoStreamDescriptor*>(record->streamDescriptor));
}

// Answer of one request start: 0 completed, 22 pending, 21 failed.
HALError StartResult(bool completed) {
    if (completed) {
        return HalOk;
    }
    return platform::LastError() == platform::kErrorIoPending ? HalIoPending : HalDriverFailure;
}

// Waits for one overlapped request without a limit (the cancel of a stop releases it); the
// Windows error of its completion.
uint32_t Collect(platform::Handle stream, platform::Overlapped* overlapped, uint32_t* bytes) {
    uint32_t count = 0;
    if (platform::OverlappedResult(stream, overlapped, &count, true)) {
        if (bytes != nullptr) {
            *bytes = count;
        }
        return platform::kErrorSuccess;
    }
    return platform::LastError();
}

// Issues one transfer on the stream handle.
HALError IssueTransfer(IsoStreamState* state, IsoTransferRequest* transfer) {
    PutU32(transfer->header, kGrabTimeLow, 0);
    PutU32(transfer->header, kGrabTimeHigh, 0);
    PutU32(transfer->header, kGrabCycleWord, 0);
    PutU32(transfer->header, kGrabStatus, 0);
    PutU32(transfer->header, kGrabFilled, 0);
    const platform::Handle stream = state->streamHandle;
    uint32_t bytes = 0;
    if (state->driverKind != HalKindUsbCamera) {
        // IsochHVNCamGrabStartOverlappedImageGrabExt
        const bool done =
            platform::DeviceControl(stream, kIoctlIsoGrab, transfer->header, kGrabHeaderSize,
                                    transfer->header, kGrabHeaderSize, &bytes, &transfer->data);
        const HALError result = StartResult(done);
        if (result != HalDriverFailure) {
            transfer->queued.store(1);
        }
        return result;
    }
    // IsochHVNCamGrabStartOverlappedImageGrabUsb: the status request, then the data request.
    const HALError status = StartResult(
        platform::DeviceControl(stream, kIoctlIsoUsbStatus, nullptr, 0, transfer->header,
                                kGrabHeaderSize, &bytes, &transfer->status));
    if (status == HalDriverFailure) {
        return HalDriverFailure;
    }
    const HALError data = StartResult(
        platform::DeviceControl(stream, kIoctlIsoUsbData, transfer->header, kGrabHeaderSize,
                                transfer->address, transfer->length, &bytes, &transfer->data));
    if (data == HalDriverFailure) {
        // A status request without its data request would never be collected.
        CancelIoCompat(stream, &transfer->status);
        Collect(stream, &transfer->status, nullptr);
        return HalDriverFailure;
    }
    transfer->queued.store(1);
    return status == HalOk && data == HalOk ? HalOk : HalIoPending;
}

// Issues every transfer of a buffer; on a failure the transfers issued already are cancelled
// and collected, so the buffer is wholly out of the driver's hands.
HALError IssueBuffer(IsoStreamState* state, HALBuffer* buffer) {
    auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
    for (uint32_t j = 0; j < state->transfersPerBuffer; ++j) {
        const HALError result = IssueTransfer(state, &transfers[j]);
        if (result != HalOk && result != HalIoPending) {
            for (uint32_t k = 0; k < j; ++k) {
                CancelIoCompat(state->streamHandle, &transfers[k].data);
                Collect(state->streamHandle, &transfers[k].data, nullptr);
                if (state->driverKind == HalKindUsbCamera) {
                    CancelIoCompat(state->streamHandle, &transfers[k].status);
                    Collect(state->streamHandle, &transfers[k].status, nullptr);
                }
                transfers[k].queued.store(0);
            }
            return HalDriverFailure;
        }
    }
    return HalOk;
}

bool AnyInFlight(IsoStreamState* state, HALBuffer* buffer) {
    auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
    for (uint32_t j = 0; j < state->transfersPerBuffer; ++j) {
        if (transfers[j].queued.load() != 0) {
            return true;
        }
    }
    return false;
}

bool InQueue(IsoStreamState* state, HALBuffer* buffer) {
    std::lock_guard<std::mutex> lock(state->queueMutex);
    return std::find(state->queue.begin(), state->queue.end(), buffer) != state->queue.end();
}

void Enqueue(IsoStreamState* state, HALBuffer* buffer) {
    std::lock_guard<std::mutex> lock(state->queueMutex);
    state->queue.push_back(buffer);
    state->queueChanged.notify_all();
}

// Builds the transfer requests of buffer `index`.
HALError BuildTransfers(const CameraInfo* record, IsoStreamState* state, uint32_t index,
                        HALBuffer* buffer) {
    const uint32_t count = state->transfersPerBuffer;
    const uint32_t kind = record->driverKind;
    std::vector<uint32_t> lengths(count, 0);
    const uint64_t transferSize = record->transferSize;
    if (count > 1) {
        for (uint32_t j = 0; j < count; ++j) {
            uint64_t length = transferSize;
            if (kind == HalKindUsbCamera) {
                if (j == count - 1 && transferSize != 0 && record->imageSize % transferSize != 0) {
                    length = record->imageSize % transferSize;
                }
            } else if (j == 0) {
                length = record->firstTransferSize;
            } else if (j == 1) {
                length = transferSize - record->firstTransferSize;
            } else if (j == count - 1) {
                length = static_cast<uint64_t>(record->imageSize) - (j - 1) * transferSize;
            }
            // Settings that do not split the buffer into positive lengths within it are refused
            // (the differences above would wrap around).
            if (length == 0 || length > record->imageSize) {
                return HalInvalidArgument;
            }
            lengths[j] = static_cast<uint32_t>(length);
        }
    } else {
        lengths[0] = buffer->bufferSize;
    }
    uint64_t total = 0;
    for (uint32_t length : lengths) {
        total += length;
    }
    if (total > buffer->bufferSize || buffer->data == nullptr || lengths[0] == 0) {
        return HalInvalidArgument;
    }
    auto* transfers = new IsoTransferRequest[count];
    uint64_t offset = 0;
    for (uint32_t j = 0; j < count; ++j) {
        IsoTransferRequest& transfer = transfers[j];
        transfer.bufferIndex = index;
        transfer.address = buffer->data + offset;
        transfer.length = lengths[j];
        transfer.data.event = platform::CreateEventObject(false, false);
        if (kind == HalKindUsbCamera) {
            transfer.status.event = platform::CreateEventObject(false, false);
        }
        uint32_t flags = 2;
        uint16_t node = 0;
        if (count == 1) {
            flags |= 1;
            if (kind == HalKindUsbHost) {
                node = record->nodeId & 63;
            }
        } else if (j == 0 && kind != HalKindUsbCamera) {
            flags |= 1;
        }
        const uint64_t address = reinterpret_cast<uintptr_t>(transfer.address);
        PutU32(transfer.header, kGrabAddressLow, static_cast<uint32_t>(address));
        PutU32(transfer.header, kGrabAddressHigh, static_cast<uint32_t>(address >> 32));
        PutU32(transfer.header, kGrabFlags, flags);
        PutU32(transfer.header, kGrabLength, lengths[j]);
        PutU16(transfer.header, kGrabNode, node);
        transfer.header[kGrabChannel] = static_cast<uint8_t>(record->isoChannel);
        transfer.header[kGrabChannelComplement] = static_cast<uint8_t>(~record->isoChannel);
        offset += lengths[j];
    }
    buffer->halState = transfers;
    buffer->currentRequest = 0;
    return HalOk;
}

void ReleaseTransfers(IsoStreamState* state, HALBuffer* buffer) {
    auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
    if (transfers == nullptr) {
        return;
    }
    for (uint32_t j = 0; j < state->transfersPerBuffer; ++j) {
        if (transfers[j].data.event != nullptr) {
            platform::CloseHandle(transfers[j].data.event);
        }
        if (transfers[j].status.event != nullptr) {
            platform::CloseHandle(transfers[j].status.event);
        }
    }
    delete[] transfers;
    buffer->halState = nullptr;
}

void DeliverBuffer(IsoStreamState* state, HALBuffer* buffer, uint32_t index, uint32_t status) {
    auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
    const IsoTransferRequest& transfer = transfers[index];
    buffer->timeStamp = GetU32(transfer.header, kGrabTimeLow) |
                        (static_cast<uint64_t>(GetU32(transfer.header, kGrabTimeHigh)) << 32);
    buffer->blockId = GetU32(transfer.header, kGrabCycleWord);
    buffer->piece = index;
    buffer->flags = 0;
    buffer->receivedSize += GetU32(transfer.header, kGrabFilled);
    state->callback(buffer, state->context, status);
}

// Gives a buffer whose transfer brought nothing straight back to the driver.
void HandleCancelledImageGrab(CameraInfo* record, HALBuffer* buffer) {
    const HALError result = IsoRequeueBuffer(record, buffer);
    if (result != HalOk) {
        HAL_TraceError("HandleCancelledImageGrab", "re-queue failed", "src/1394", __LINE__);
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
            Collect(state->streamHandle, &transfers[k].status, nullptr);
            Collect(state->streamHandle, &transfers[k].data, nullptr);
            transfers[k].queued.store(0);
        }
        PutU32(transfers[k].header, kGrabFilled, 0);
    }
    for (uint32_t k = first; k < count; ++k) {
        DeliverBuffer(state, buffer, k, HalIncompleteImage);
    }
}

// Takes the transfers after `first` back from the driver: cancelled where still pending and
// collected, so the buffer can be issued again.
void ReclaimTransfers(IsoStreamState* state, HALBuffer* buffer, uint32_t first) {
    auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
    for (uint32_t k = first; k < state->transfersPerBuffer; ++k) {
        if (transfers[k].queued.load() == 0) {
            continue;
        }
        CancelIoCompat(state->streamHandle, &transfers[k].data);
        Collect(state->streamHandle, &transfers[k].data, nullptr);
        if (state->driverKind == HalKindUsbCamera) {
            CancelIoCompat(state->streamHandle, &transfers[k].status);
            Collect(state->streamHandle, &transfers[k].status, nullptr);
        }
        transfers[k].queued.store(0);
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
        const uint32_t dataError = Collect(state->streamHandle, &transfer.data, nullptr);
        const uint32_t statusError = Collect(state->streamHandle, &transfer.status, nullptr);
        error = dataError != platform::kErrorSuccess ? dataError : statusError;
    } else {
        error = Collect(state->streamHandle, &transfer.data, nullptr);
    }
    transfer.queued.store(0);
    if (error == platform::kErrorDevNotExist) {
        return TransferOutcome::DeviceGone;
    }
    if (error != platform::kErrorSuccess) {
        PutU32(transfer.header, kGrabFilled, 0);
        if (count > 1) {
            if (usb) {
                RestartIsoTransmission(record, state, buffer, j);
                return TransferOutcome::LeaveBuffer;
            }
            DeliverBuffer(state, buffer, j, HalIncompleteImage);
            return TransferOutcome::Next;
        }
        HandleCancelledImageGrab(record, buffer);
        return TransferOutcome::LeaveBuffer;
    }
    const uint32_t filled = GetU32(transfer.header, kGrabFilled);
    if (filled == 0) {
        if (usb && count > 1) {
            RestartIsoTransmission(record, state, buffer, j);
        } else {
            ReclaimTransfers(state, buffer, j + 1);
            HandleCancelledImageGrab(record, buffer);
        }
        return TransferOutcome::LeaveBuffer;
    }
    uint32_t status = HalOk;
    const uint32_t driverStatus = GetU32(transfer.header, kGrabStatus);
    if (!usb) {
        if (driverStatus != 0 && driverStatus != 23) {
            HAL_TraceError("BufferGrabbingLoop", driverStatus, "src/1394", __LINE__);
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

void BufferGrabbingLoop(CameraInfo* record, IsoStreamState* state) {
    t_grabbing = state;
    platform::SetCurrentThreadPriority(HAL_GetGrabThreadPriority());
    while (IsRunning(state)) {
        HALBuffer* buffer = nullptr;
        {
            std::unique_lock<std::mutex> lock(state->queueMutex);
            state->queueChanged.wait(lock,
                                     [&] { return state->stopping || !state->queue.empty(); });
            if (state->stopping) {
                break;
            }
            buffer = state->queue.front();
            state->queue.pop_front();
        }
        const uint32_t index = static_cast<uint32_t>(buffer - state->bufferArray->buffers);
        {
            std::lock_guard<std::mutex> lock(state->requestMutex);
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
            std::lock_guard<std::mutex> lock(state->requestMutex);
            state->heldByGrabThread[index] = 0;
            wanted = state->requeueWanted[index] != 0;
            state->requeueWanted[index] = 0;
        }
        if (wanted) {
            HandleCancelledImageGrab(record, buffer);
        }
    }
}

// Waits for a transfer the stop did not collect: a bounded wait first, then a cancel of the
// request and a wait for its completion, so nothing is freed while the driver holds it.
void CollectAtStop(IsoStreamState* state, platform::Overlapped* overlapped, uint32_t rounds,
                   uint32_t milliseconds) {
    if (overlapped->event == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < rounds; ++i) {
        uint32_t bytes = 0;
        if (platform::OverlappedResult(state->streamHandle, overlapped, &bytes, false) ||
            platform::LastError() != platform::kErrorIoIncomplete) {
            return;
        }
        platform::WaitForObject(overlapped->event, milliseconds);
    }
    CancelIoCompat(state->streamHandle, overlapped);
    Collect(state->streamHandle, overlapped, nullptr);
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
    const HALError result = IsOpen(device) ? HalOk : HalInvalidHandle;
    CancelRequestsLocked(record, device);
    if (IsOpen(device)) {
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

HALError PrepareIsoSettings(const CameraInfo* record, const IsoSettings* settings, uint8_t* setup) {
    if (record == nullptr || settings == nullptr || setup == nullptr) {
        return HalInvalidArgument;
    }
    const uint32_t kind = record->driverKind;
    std::memset(setup, 0, kSetupSize);
    if (IsIeee1394Kind(kind)) {
        if (settings->packetSize == 0) {
            return HalFailed;
        }
        if (settings->packetSize == 0xFFFFFFFF) {
            return HalInvalidPacketSize;
        }
        PutU32(setup, 112, settings->packetSize);
    } else if (kind != HalKindUsbCamera && kind != HalKindUsbHost) {
        return HalFailed;
    }
    const uint32_t speedFlag = SpeedToSpeedFlag(settings->isochSpeed);
    PutU32(setup, 0, 0xFFFFFFFF);
    PutU32(setup, 20, speedFlag);
    PutU32(setup, 36, speedFlag);
    PutU32(setup, 60, 1);
    PutU32(setup, 68, settings->driverWord0);
    PutU32(setup, 72, settings->driverWord1);
    PutU32(setup, 76, 1);
    PutU32(setup, 80, 1);
    uint32_t length = 0;
    if (settings->piecesPerImage < 2) {
        const bool imageBytes =
            kind == HalKindUsbHost || (kind == HalKindUsbCamera && settings->isochSpeed >= 7);
        length = imageBytes ? settings->imageSize : settings->bufferSize;
    } else {
        length = kind == HalKindUsbHost ? settings->imageSize : settings->pieceSize;
    }
    PutU32(setup, 100, length);
    PutU32(setup, 128, settings->numBuffers * settings->piecesPerImage);
    PutU16(setup, 132, kind == HalKindUsbHost ? static_cast<uint16_t>(record->nodeId & 63) : 0);
    const uint8_t allocation = record->bandwidthAllocation != 0 ? 1 : 0;
    setup[134] = static_cast<uint8_t>(allocation | ((~allocation & 0x0F) << 4));
    return HalOk;
}

HALError SetIsoChannelAndSpeed(CameraInfo* record, uint32_t channel, uint32_t speedCode) {
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    // Valid channels are 0-63: 64 would wrap to channel 0 in either register form.
    if (channel > 63) {
        return HalInvalidArgument;
    }
    uint32_t maximum = 0;
    const HALError result = GetMaxSpeed(record, &maximum);
    if (result != HalOk) {
        return result;
    }
    const bool usb = maximum == 6 || maximum == 7 || maximum == 8;
    if (maximum > 5 && !usb) {
        speedCode = 2;
    }
    uint32_t value = 0;
    if (usb || maximum < 3) {
        if (speedCode >= 3 && speedCode != 6 && speedCode != 7 && speedCode != 8) {
            speedCode = 2;
        }
        value = (channel << 28) + ((speedCode & 3) << 24);
    } else {
        value = 0x8000 + ((channel & 63) << 8) + (speedCode & 7);
    }
    return WriteQuad(record, kIsoChannelSpeedRegister, 0xFFFF, value, false);
}

bool StartIsoTransmission(CameraInfo* record) {
    if (WriteQuad(record, kIsoEnableRegister, 0xFFFF, 0x80000000u, false) != HalOk) {
        return false;
    }
    for (uint32_t i = 0; i < 10; ++i) {
        uint32_t value = 0;
        if (ReadQuad(record, kIsoEnableRegister, 0xFFFF, &value) != HalOk) {
            return false;
        }
        if ((value & 0x80000000u) != 0) {
            return true;
        }
        platform::Sleep(10);
    }
    return false;
}

bool StopIsoTransmission(CameraInfo* record) {
    if (WriteQuad(record, kIsoEnableRegister, 0xFFFF, 0, false) != HalOk) {
        return false;
    }
    for (uint32_t i = 0; i < 10; ++i) {
        uint32_t value = 0;
        if (ReadQuad(record, kIsoEnableRegister, 0xFFFF, &value) != HalOk) {
            return false;
        }
        if (value == 0) {
            return true;
        }
        platform::Sleep(100);
    }
    return false;
}

HALError IsoInit(CameraInfo* record, IsoSettings* settings) {
    if (record == nullptr || settings == nullptr) {
        return HalInvalidArgument;
    }
    if (record->streamDescriptor != nullptr) {
        // A second set-up without a clean-up: the first one's resources are let go first.
        IsoCleanup(record, *settings);
    }
    auto* descriptor = new IsoStreamDescriptor;
    descriptor->token = NextToken();
    record->streamDescriptor = descriptor;
    settings->halStream = descriptor->token;

    std::vector<uint8_t> setup(kSetupSize, 0);
    HALError result = PrepareIsoSettings(record, settings, setup.data());
    if (result != HalOk) {
        return result;
    }
    descriptor->setupRequest = setup;
    platform::Handle device = OpenDevice(record->devicePath);
    if (!IsOpen(device)) {
        HAL_TraceLastError("IsoInit", "src/1394", __LINE__);
        ReleaseSetup(record, descriptor);
        return HalInvalidHandle;
    }
    uint32_t bytes = 0;
    if (!platform::DeviceControl(device, kIoctlIsoSetup, setup.data(), kSetupSize, setup.data(),
                                 kSetupSize, &bytes, nullptr) ||
        bytes < kSetupSize) {
        HAL_TraceLastError("IsoInit", "src/1394", __LINE__);
        platform::CloseHandle(device);
        ReleaseSetup(record, descriptor);
        return HalDriverFailure;
    }
    descriptor->setupRequest = setup;
    platform::Handle stream = nullptr;
    if (OpenDeviceOverlapped(record->devicePath, &stream) != platform::kErrorSuccess) {
        HAL_TraceLastError("IsoInit", "src/1394", __LINE__);
        platform::CloseHandle(device);
        ReleaseSetup(record, descriptor);
        return HalFailed;
    }
    record->streamHandle = stream;

    const uint32_t channel = GetU32(setup.data(), 4);
    descriptor->attachRequest.assign(kAttachSize, 0);
    PutU16(descriptor->attachRequest.data(), 8, GetU16(setup.data(), 132));
    descriptor->attachRequest[10] = static_cast<uint8_t>(channel);
    descriptor->attachRequest[11] = static_cast<uint8_t>(~channel);
    descriptor->attach.event = platform::CreateEventObject(false, false);
    // Pending for the stream's life; its result is not waited for.
    platform::DeviceControl(stream, kIoctlIsoAttach, descriptor->attachRequest.data(), kAttachSize,
                            descriptor->attachRequest.data(), kAttachSize, &bytes,
                            &descriptor->attach);
    descriptor->attachIssued = true;

    record->isoChannel = channel;
    record->imageSize = settings->bufferSize;
    record->lastTransferSize = settings->imageSize;
    record->firstTransferSize = settings->packetSize;
    record->transferSize = settings->pieceSize;
    record->transfersPerBuffer = settings->piecesPerImage;
    record->isoSpeed = settings->isochSpeed;

    if (GetU32(setup.data(), 116) != 0) {
        CancelRequestsLocked(record, device);
        platform::CloseHandle(device);
        ReleaseSetup(record, descriptor);
        return HalFailed;
    }
    result = SetIsoChannelAndSpeed(record, channel, settings->isochSpeed);
    if (result != HalOk) {
        CancelRequestsLocked(record, device);
        platform::CloseHandle(device);
        ReleaseSetup(record, descriptor);
        return result;
    }
    platform::CloseHandle(device);
    return HalOk;
}

HALError IsoCleanup(CameraInfo* record, IsoSettings /*settings*/) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // A clean-up must not free what a running stream still uses; from the completion callback
    // the stream cannot be stopped, so it is left as it is.
    if (HasState(record) && IsoStop(record) == HalFailed) {
        return HalFailed;
    }
    auto* descriptor = static_cast<IsoStreamDescriptor*>(record->streamDescriptor);
    ReleaseSetup(record, descriptor);
    delete descriptor;
    record->streamDescriptor = nullptr;
    return HalOk;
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
        std::lock_guard<std::mutex> lock(state->runningMutex);
        state->running = true;
    }
    state->streamHandle = record->streamHandle;
    state->bufferCount = buffers->count;
    state->bufferArray = buffers;
    state->callback = callback;
    state->context = context;
    state->transfersPerBuffer = std::max<uint32_t>(record->transfersPerBuffer, 1);
    state->driverKind = record->driverKind;
    state->requeueWanted.assign(buffers->count, 0);
    state->heldByGrabThread.assign(buffers->count, 0);
    {
        std::lock_guard<std::mutex> lock(g_streamStateMutex);
        if (record->streamState != nullptr) {
            return HalStreamRunning;
        }
        record->streamState = new StreamStateHolder(shared);
    }

    // A start that fails half-way leaves the buffers not yet reached without transfers.
    for (uint32_t i = 0; i < buffers->count; ++i) {
        buffers->buffers[i].halState = nullptr;
    }
    for (uint32_t i = 0; i < buffers->count; ++i) {
        HALBuffer* buffer = &buffers->buffers[i];
        HALError result = BuildTransfers(record, state, i, buffer);
        if (result != HalOk) {
            return result;
        }
        Enqueue(state, buffer);
        std::lock_guard<std::mutex> lock(state->requestMutex);
        if (IssueBuffer(state, buffer) != HalOk) {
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
    std::shared_ptr<IsoStreamState> shared = AcquireState(record);
    IsoStreamState* state = shared.get();
    if (state == nullptr || !IsRunning(state)) {
        return HalFailed;
    }
    HALBufferArray* array = state->bufferArray;
    if (buffer < array->buffers || buffer >= array->buffers + array->count) {
        return HalInvalidArgument;
    }
    const uint32_t index = static_cast<uint32_t>(buffer - array->buffers);
    // The stop releases the transfers under the request mutex after clearing the running flag,
    // so both are looked at again under it.
    std::lock_guard<std::mutex> lock(state->requestMutex);
    if (!IsRunning(state)) {
        return HalFailed;
    }
    if (buffer->halState == nullptr) {
        return HalInvalidArgument;
    }
    if (InQueue(state, buffer)) {
        return HalOk;
    }
    if (state->heldByGrabThread[index] != 0 || AnyInFlight(state, buffer)) {
        // The grab thread still collects or reports this buffer; it issues the buffer anew once
        // it is done with it.
        state->requeueWanted[index] = 1;
        return HalOk;
    }
    if (IssueBuffer(state, buffer) != HalOk) {
        return HalDriverFailure;
    }
    Enqueue(state, buffer);
    return HalOk;
}

HALError HAL_StreamCancel(CameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    std::shared_ptr<IsoStreamState> shared = AcquireState(record);
    IsoStreamState* state = shared.get();
    if (state == nullptr) {
        return HalOk;
    }
    if (OnGrabThread(state)) {
        return HalFailed;
    }
    const HALError result = EndGrabbing(record, state, true);
    {
        std::lock_guard<std::mutex> lock(*record->deviceLock);
        if (record->driverKind != HalKindIncompatible && result == HalOk) {
            StopIsoTransmission(record);
        }
    }
    return result;
}

HALError IsoStop(CameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    std::shared_ptr<IsoStreamState> shared = AcquireState(record);
    IsoStreamState* state = shared.get();
    if (state == nullptr) {
        return HalOk;
    }
    if (OnGrabThread(state)) {
        return HalFailed;
    }
    const HALError result = EndGrabbing(record, state, false);
    {
        std::lock_guard<std::mutex> lock(state->queueMutex);
        state->queue.clear();
    }
    const bool eventWaits =
        state->driverKind == HalKindUsbCamera || state->driverKind == HalKindUsbHost;
    // Re-queues that overlap the stop have issued their transfers or given up once this lock
    // is ours; nothing issues transfers after it.
    std::lock_guard<std::mutex> requestLock(state->requestMutex);
    HALBufferArray* array = state->bufferArray;
    for (uint32_t i = 0; i < array->count; ++i) {
        HALBuffer* buffer = &array->buffers[i];
        auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
        if (transfers == nullptr) {
            continue;
        }
        for (uint32_t j = 0; j < state->transfersPerBuffer; ++j) {
            if (transfers[j].queued.load() != 0) {
                CollectAtStop(state, &transfers[j].data, 10, eventWaits ? 100 : 2);
                if (state->driverKind == HalKindUsbCamera) {
                    CollectAtStop(state, &transfers[j].status, 10, 100);
                }
            }
            transfers[j].queued.store(0);
        }
        ReleaseTransfers(state, buffer);
    }
    {
        std::lock_guard<std::mutex> lock(g_streamStateMutex);
        delete static_cast<StreamStateHolder*>(record->streamState);
        record->streamState = nullptr;
    }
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
