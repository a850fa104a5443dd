/*
 * Prepares a camera and its driver for isochronous streaming and undoes that again. IsoInit builds
 * a set-up request, sends it over a short-lived synchronous handle, opens the overlapped stream
 * handle, leaves an attach request pending on it and programs the camera with the channel the
 * driver answered. What must outlive the call stays in the record: the stream handle, the transfer
 * sizes and a heap descriptor that owns the attach request's buffer and event. IsoCleanup releases
 * these, closing the stream handle first because the pending request still uses that memory.
 */
#include "src/1394/IsoStreamSetup.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "platform/EventObject.h"
#include "platform/WinError.h"
#include "src/1394/IsoStream.h"
#include "src/1394/IsoStreamTypes.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalTrace.h"
#include "src/shared/RegisterAccess.h"

namespace {

bool IsIeee1394Kind(uint32_t kind) {
    return kind == HalKind1394Camera || kind == HalKind1394Bus || kind == HalKindVirtual1394;
}

uint32_t NextToken() {
    static std::atomic<uint32_t> counter{0};
    // The atomic increment gives concurrent set-ups different tokens, and the loop skips 0 when
    // the counter wraps past 0xFFFFFFFF.
    uint32_t token = ++counter;
    while (token == 0) {
        token = ++counter;
    }
    return token;
}

// Releases what a set-up made and leaves the descriptor empty.
void ReleaseSetup(CameraInfo* record, IsoStreamDescriptor* descriptor) {
    if (hal::IsOpenHandle(record->streamHandle)) {
        // Closing completes the pending attach request, which writes its OVERLAPPED.
        platform::CloseHandle(record->streamHandle);
        record->streamHandle = nullptr;
    }
    if (descriptor == nullptr) {
        return;
    }
    // The event and request buffers go only after the stream handle, because the pending attach
    // refers to them until that handle is closed.
    if (descriptor->attach.event != nullptr) {
        platform::CloseHandle(descriptor->attach.event);
        descriptor->attach.event = nullptr;
    }
    descriptor->attachIssued = false;
    descriptor->attachRequest.clear();
    descriptor->setupRequest.clear();
}

// A set-up that failed leaves nothing behind: no clean-up follows a failed one.
void AbandonSetup(CameraInfo* record, IsoStreamDescriptor* descriptor) {
    ReleaseSetup(record, descriptor);
    delete descriptor;
    // IsoInit takes a non-null pointer here as an earlier set-up, so a stale one would make it
    // clean up freed memory.
    record->streamDescriptor = nullptr;
}

// Picks the request by driver kind. A USB camera is switched off, sent the cancel request and has
// its stream handle cancelled too. The bus and USB host kinds get a stop request carrying their
// attach record; other kinds, or these two before that record exists, get the plain cancel
// request. Without an open device only the stream handle can be cancelled, and that counts as
// success.
HALError IsoCancelRequests(platform::Handle device, CameraInfo* record,
                           IsoStreamDescriptor* descriptor) {
    const platform::Handle stream = record->streamHandle;
    uint32_t bytes = 0;
    if (!hal::IsOpenHandle(device)) {
        if (hal::IsOpenHandle(stream)) {
            platform::CancelRequest(stream, nullptr);
        }
        return HalOk;
    }
    const uint32_t kind = record->driverKind;
    if (kind == HalKindUsbCamera) {
        // The result is ignored on purpose of order: the driver requests are cancelled even if the
        // camera does not confirm that it stopped.
        StopIsoTransmission(record);
        uint8_t zeros[8] = {};
        const bool sent =
            platform::DeviceControl(device, kIoctlIsoCancel, zeros, 8, nullptr, 0, &bytes, nullptr);
        if (hal::IsOpenHandle(stream)) {
            platform::CancelRequest(stream, nullptr);
        }
        return sent ? HalOk : HalFailed;
    }
    if ((kind == HalKind1394Bus || kind == HalKindUsbHost) && descriptor != nullptr &&
        descriptor->attachRequest.size() == kAttachSize) {
        if (kind == HalKindUsbHost) {
            StopIsoTransmission(record);
        }
        // The driver gets a copy, because the attach may still be pending on the original buffer
        // and this call writes its answer back.
        std::vector<uint8_t> attach = descriptor->attachRequest;
        const bool sent = platform::DeviceControl(device, kIoctlIsoStop, attach.data(), kAttachSize,
                                                  attach.data(), kAttachSize, &bytes, nullptr);
        return sent ? HalOk : HalFailed;
    }
    uint8_t zeros[8] = {};
    if (!platform::DeviceControl(device, kIoctlIsoCancel, zeros, 8, nullptr, 0, &bytes, nullptr)) {
        HAL_TRACE_LAST_ERROR();
        if (hal::IsOpenHandle(stream)) {
            platform::CancelRequest(stream, nullptr);
        }
        return HalFailed;
    }
    return HalOk;
}

}  // namespace

namespace hal {

bool IsOpenHandle(platform::Handle handle) {
    return handle != nullptr && handle != platform::kInvalidHandle;
}

HALError CancelIsoDriverRequests(CameraInfo* record, platform::Handle device) {
    // std::mutex is not recursive, so a caller that already holds deviceLock would deadlock here.
    std::lock_guard<std::mutex> lock(*record->deviceLock);
    return IsoCancelRequests(device, record,
                             static_cast<IsoStreamDescriptor*>(record->streamDescriptor));
}

}  // namespace hal

HALError PrepareIsoSettings(const CameraInfo* record, const IsoSettings* settings, uint8_t* setup) {
    if (record == nullptr || settings == nullptr || setup == nullptr) {
        return HalInvalidArgument;
    }
    const uint32_t kind = record->driverKind;
    std::memset(setup, 0, kSetupSize);
    if (IsIeee1394Kind(kind)) {
        // These kinds need a packet size: 0 gives HalFailed, while all ones is reported separately
        // as HalInvalidPacketSize.
        if (settings->packetSize == 0) {
            return HalFailed;
        }
        if (settings->packetSize == 0xFFFFFFFF) {
            return HalInvalidPacketSize;
        }
        platform::StoreHost<uint32_t>(setup + kSetupPacketWord, settings->packetSize);
    } else if (kind != HalKindUsbCamera && kind != HalKindUsbHost) {
        return HalFailed;
    }
    const uint32_t speedFlag = SpeedToSpeedFlag(settings->isochSpeed);
    platform::StoreHost<uint32_t>(setup + kSetupMarker, 0xFFFFFFFF);
    platform::StoreHost<uint32_t>(setup + kSetupSpeedFlag, speedFlag);
    platform::StoreHost<uint32_t>(setup + kSetupSpeedFlagAgain, speedFlag);
    platform::StoreHost<uint32_t>(setup + kSetupConstant60, 1);
    platform::StoreHost<uint32_t>(setup + kSetupDriverWord0, settings->driverWord0);
    platform::StoreHost<uint32_t>(setup + kSetupDriverWord1, settings->driverWord1);
    platform::StoreHost<uint32_t>(setup + kSetupConstant76, 1);
    platform::StoreHost<uint32_t>(setup + kSetupConstant80, 1);
    uint32_t length = 0;
    // Zero or one piece means one transfer per image: USB host, and a USB camera at speed code 7
    // or above, use imageSize and the others bufferSize. With more pieces USB host still uses
    // imageSize, and the rest use pieceSize.
    if (settings->piecesPerImage < 2) {
        const bool imageBytes =
            kind == HalKindUsbHost || (kind == HalKindUsbCamera && settings->isochSpeed >= 7);
        length = imageBytes ? settings->imageSize : settings->bufferSize;
    } else {
        length = kind == HalKindUsbHost ? settings->imageSize : settings->pieceSize;
    }
    platform::StoreHost<uint32_t>(setup + kSetupTransferLength, length);
    // Counts transfers, not images: 4 buffers of 3 pieces give 12.
    platform::StoreHost<uint32_t>(setup + kSetupRequestCount,
                                  settings->numBuffers * settings->piecesPerImage);
    platform::StoreHost<uint16_t>(
        setup + kSetupNode,
        kind == HalKindUsbHost ? static_cast<uint16_t>(record->nodeId & 63) : uint16_t{0});
    // The low nibble holds the flag and the high nibble its complement: 1 gives 0xE1 and 0 gives
    // 0xF0.
    const uint8_t allocation = record->bandwidthAllocation != 0 ? 1 : 0;
    setup[kSetupAllocation] = static_cast<uint8_t>(allocation | ((~allocation & 0x0F) << 4));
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
    // A maximum above 5 other than 6, 7 or 8 forces speed code 2, but still takes the second
    // register layout below.
    if (maximum > 5 && !usb) {
        speedCode = 2;
    }
    uint32_t value = 0;
    // First layout: the channel starts at bit 28 and the speed takes bits 24-25, so channel 5 at
    // speed 2 gives 0x52000000. Codes 6, 7 and 8 pass the check and are masked to 2, 3 and 0;
    // other codes from 3 up become 2.
    if (usb || maximum < 3) {
        if (speedCode >= 3 && speedCode != 6 && speedCode != 7 && speedCode != 8) {
            speedCode = 2;
        }
        value = (channel << 28) + ((speedCode & 3) << 24);
    } else {
        // Second layout: bit 15 is set, the channel takes bits 8-13 and the speed the low three.
        // Channel 5 at speed 3 gives 0x8503.
        value = 0x8000 + ((channel & 63) << 8) + (speedCode & 7);
    }
    return WriteQuad(record, kIsoChannelSpeedRegister, 0xFFFF, value, false);
}

// A successful write does not prove that the camera has switched, so the top bit is read back up
// to ten times with 10 ms pauses, about 100 ms in all. A failed register access ends the polling
// at once.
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

// Allows more time than the start, ten reads with 100 ms pauses or about a second, and waits for
// the whole register to read 0, not just its top bit.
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

// Each failure path must undo what exists by then: `device` is closed here by hand, while
// AbandonSetup takes care of the stream handle and the descriptor.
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
        AbandonSetup(record, descriptor);
        return result;
    }
    descriptor->setupRequest = setup;
    platform::Handle device = OpenDevice(record->devicePath);
    if (!hal::IsOpenHandle(device)) {
        HAL_TRACE_LAST_ERROR();
        AbandonSetup(record, descriptor);
        return HalInvalidHandle;
    }
    uint32_t bytes = 0;
    // The driver answers in the same buffer, so a short answer also fails: the node, channel and
    // refusal words read below might not have been filled in.
    if (!platform::DeviceControl(device, kIoctlIsoSetup, setup.data(), kSetupSize, setup.data(),
                                 kSetupSize, &bytes, nullptr) ||
        bytes < kSetupSize) {
        HAL_TRACE_LAST_ERROR();
        platform::CloseHandle(device);
        AbandonSetup(record, descriptor);
        return HalDriverFailure;
    }
    descriptor->setupRequest = setup;
    platform::Handle stream = nullptr;
    if (OpenDeviceOverlapped(record->devicePath, &stream) != platform::kErrorSuccess) {
        HAL_TRACE_LAST_ERROR();
        platform::CloseHandle(device);
        AbandonSetup(record, descriptor);
        return HalFailed;
    }
    // Stored before the remaining failure paths, since ReleaseSetup finds the stream handle
    // through the record.
    record->streamHandle = stream;

    const uint32_t channel = platform::LoadHost<uint32_t>(setup.data() + kSetupChannel);
    // This vector must not be resized or freed while the attach is pending, because the driver
    // uses its memory for input and output.
    descriptor->attachRequest.assign(kAttachSize, 0);
    uint8_t* attach = descriptor->attachRequest.data();
    platform::StoreHost<uint16_t>(attach + kAttachNode,
                                  platform::LoadHost<uint16_t>(setup.data() + kSetupNode));
    attach[kAttachChannel] = static_cast<uint8_t>(channel);
    attach[kAttachChannelComplement] = static_cast<uint8_t>(~channel);
    descriptor->attach.event = platform::CreateEventObject(false, false);
    // Pending for the stream's life; its result is not waited for.
    platform::DeviceControl(stream, kIoctlIsoAttach, descriptor->attachRequest.data(), kAttachSize,
                            descriptor->attachRequest.data(), kAttachSize, &bytes,
                            &descriptor->attach);
    descriptor->attachIssued = true;

    // BuildTransfers splits buffers by these copies. The names shift on the way: the record's
    // imageSize takes bufferSize, and its firstTransferSize takes packetSize.
    record->isoChannel = channel;
    record->imageSize = settings->bufferSize;
    record->lastTransferSize = settings->imageSize;
    record->firstTransferSize = settings->packetSize;
    record->transferSize = settings->pieceSize;
    record->transfersPerBuffer = settings->piecesPerImage;
    record->isoSpeed = settings->isochSpeed;

    // The attach is already issued when the refusal word is tested, so the requests are cancelled
    // first, while the device is open and the descriptor still holds the attach record.
    if (platform::LoadHost<uint32_t>(setup.data() + kSetupRefused) != 0) {
        hal::CancelIsoDriverRequests(record, device);
        platform::CloseHandle(device);
        AbandonSetup(record, descriptor);
        return HalFailed;
    }
    result = SetIsoChannelAndSpeed(record, channel, settings->isochSpeed);
    if (result != HalOk) {
        hal::CancelIsoDriverRequests(record, device);
        platform::CloseHandle(device);
        AbandonSetup(record, descriptor);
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
    if (hal::FindStreamOf<IsoStreamState>(record) && IsoStop(record) == HalFailed) {
        // Only HalFailed keeps the set-up alive; after any other answer from IsoStop the release
        // goes on.
        return HalFailed;
    }
    auto* descriptor = static_cast<IsoStreamDescriptor*>(record->streamDescriptor);
    ReleaseSetup(record, descriptor);
    delete descriptor;
    record->streamDescriptor = nullptr;
    return HalOk;
}
