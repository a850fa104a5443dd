/*
 * Splits an image buffer into overlapped driver requests and carries them through issue,
 * completion, cancellation and release. BuildTransfers hangs an array of transfers on the buffer's
 * halState, and the other buffer-level functions work on that array, with each transfer's `queued`
 * flag telling whether it still has to be collected. A USB camera needs two requests per transfer,
 * status and data; other kinds need one. The driver writes into the headers and OVERLAPPED
 * structures inside the array, so ReleaseTransfers may run only once nothing is pending.
 */
#include "src/1394/IsoStreamTransfers.h"

#include <vector>

#include "platform/ByteOrder.h"
#include "platform/DeviceIo.h"
#include "platform/EventObject.h"
#include "platform/LastError.h"
#include "platform/WinError.h"
#include "src/1394/IsoStream.h"
#include "src/shared/HalDevice.h"

namespace hal {

namespace {

// Answer of one request start: 0 completed, 22 pending, 21 failed.
HALError StartResult(bool completed) {
    if (completed) {
        return HalOk;
    }
    // An overlapped call that returns false may only be pending, and the last error tells the two
    // apart, so no other call may come between.
    return platform::LastError() == platform::kErrorIoPending ? HalIoPending : HalDriverFailure;
}

// A cancel only asks the driver to let go; the wait in Collect makes sure that it has. The flag is
// cleared last, when no request of the transfer is outstanding.
void CancelAndCollect(IsoStreamState* state, IsoTransferRequest* transfer) {
    CancelIoCompat(state->streamHandle, &transfer->data);
    Collect(state->streamHandle, &transfer->data, nullptr);
    if (state->driverKind == HalKindUsbCamera) {
        CancelIoCompat(state->streamHandle, &transfer->status);
        Collect(state->streamHandle, &transfer->status, nullptr);
    }
    transfer->queued.store(0);
}

// Issues one transfer on the stream handle.
HALError IssueTransfer(IsoStreamState* state, IsoTransferRequest* transfer) {
    // The same header serves each issue of the transfer, so values from the previous round are
    // cleared first.
    platform::StoreHost<uint32_t>(transfer->header + kGrabTimeLow, 0);
    platform::StoreHost<uint32_t>(transfer->header + kGrabTimeHigh, 0);
    platform::StoreHost<uint32_t>(transfer->header + kGrabCycleWord, 0);
    platform::StoreHost<uint32_t>(transfer->header + kGrabStatus, 0);
    platform::StoreHost<uint32_t>(transfer->header + kGrabFilled, 0);
    const platform::Handle stream = state->streamHandle;
    uint32_t bytes = 0;
    if (state->driverKind != HalKindUsbCamera) {
        // IsochHVNCamGrabStartOverlappedImageGrabExt
        const bool done =
            platform::DeviceControl(stream, kIoctlIsoGrab, transfer->header, kGrabHeaderSize,
                                    transfer->header, kGrabHeaderSize, &bytes, &transfer->data);
        const HALError result = StartResult(done);
        // A request that completed at once is marked as well, since its completion still has to be
        // collected.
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
    // IssueBuffer accepts both answers; HalOk here means that neither request is pending.
    return status == HalOk && data == HalOk ? HalOk : HalIoPending;
}

}  // namespace

HALError BuildTransfers(const CameraInfo* record, IsoStreamState* state, uint32_t index,
                        HALBuffer* buffer) {
    const uint32_t count = state->transfersPerBuffer;
    const uint32_t kind = record->driverKind;
    std::vector<uint32_t> lengths(count, 0);
    // 64 bits keep the product for the last piece below from overflowing.
    const uint64_t transferSize = record->transferSize;
    if (count > 1) {
        // Outside the USB camera kind, the first two pieces together make one transferSize and the
        // last takes the rest. With imageSize 10000, transferSize 4096, first size 1024 and four
        // pieces, the lengths are 1024, 3072, 4096 and 1808. A USB camera has equal pieces with
        // the remainder last: 4096, 4096, 1808 for three.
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
    // The checks are finished before anything is allocated, so a refused buffer keeps its halState
    // unchanged.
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
        // A single transfer gets flags 3. When the buffer is split, only the first piece gets 3
        // and the others 2, except for a USB camera, where each piece gets 2.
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
        // Widened to 64 bits first, so the shift by 32 below is also valid where pointers have 32
        // bits.
        const uint64_t address = reinterpret_cast<uintptr_t>(transfer.address);
        platform::StoreHost<uint32_t>(transfer.header + kGrabAddressLow,
                                      static_cast<uint32_t>(address));
        platform::StoreHost<uint32_t>(transfer.header + kGrabAddressHigh,
                                      static_cast<uint32_t>(address >> 32));
        platform::StoreHost<uint32_t>(transfer.header + kGrabFlags, flags);
        platform::StoreHost<uint32_t>(transfer.header + kGrabLength, lengths[j]);
        platform::StoreHost<uint16_t>(transfer.header + kGrabNode, node);
        transfer.header[kGrabChannel] = static_cast<uint8_t>(record->isoChannel);
        transfer.header[kGrabChannelComplement] = static_cast<uint8_t>(~record->isoChannel);
        offset += lengths[j];
    }
    buffer->halState = transfers;
    buffer->currentRequest = 0;
    return HalOk;
}

// Accepts a buffer without transfers. The count in the state must still be the one used by
// BuildTransfers, because it bounds the walk over the array.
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

// Issues in order and stops at the first failure. If transfer 2 fails, transfers 0 and 1 are
// cancelled and collected here, while IssueTransfer has already cleaned up after transfer 2
// itself.
HALError IssueBuffer(IsoStreamState* state, HALBuffer* buffer) {
    auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
    for (uint32_t j = 0; j < state->transfersPerBuffer; ++j) {
        const HALError result = IssueTransfer(state, &transfers[j]);
        if (result != HalOk && result != HalIoPending) {
            // The buffer goes back wholly out of the driver's hands.
            for (uint32_t k = 0; k < j; ++k) {
                CancelAndCollect(state, &transfers[k]);
            }
            return HalDriverFailure;
        }
    }
    return HalOk;
}

// True means not yet collected, which includes transfers the driver has already finished.
bool AnyInFlight(IsoStreamState* state, HALBuffer* buffer) {
    auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
    for (uint32_t j = 0; j < state->transfersPerBuffer; ++j) {
        if (transfers[j].queued.load() != 0) {
            return true;
        }
    }
    return false;
}

uint32_t Collect(platform::Handle stream, platform::Overlapped* overlapped, uint32_t* bytes) {
    uint32_t count = 0;
    if (platform::OverlappedResult(stream, overlapped, &count, true)) {
        if (bytes != nullptr) {
            *bytes = count;
        }
        return platform::kErrorSuccess;
    }
    // A cancelled request also ends here with its own error code, and `bytes` is left untouched.
    return platform::LastError();
}

void ReclaimTransfers(IsoStreamState* state, HALBuffer* buffer, uint32_t first) {
    auto* transfers = static_cast<IsoTransferRequest*>(buffer->halState);
    for (uint32_t k = first; k < state->transfersPerBuffer; ++k) {
        // Skips transfers that were never issued or are already collected.
        if (transfers[k].queued.load() != 0) {
            CancelAndCollect(state, &transfers[k]);
        }
    }
}

// Polls without blocking, then sleeps on the event, so 3 rounds of 100 ms wait up to about 300 ms
// before the cancel; 0 rounds cancel at once. An error other than "incomplete" means the request
// has ended. The `queued` flag is not touched here.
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
    // A request that finished during the last wait also comes this way; Collect then simply
    // returns its result.
    CancelIoCompat(state->streamHandle, overlapped);
    Collect(state->streamHandle, overlapped, nullptr);
}

}  // namespace hal
