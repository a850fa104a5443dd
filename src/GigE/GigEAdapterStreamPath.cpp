/*
 * Takes an adapter camera's image stream through its life: Init agrees on the packet size, claims
 * a port and opens the driver's stream, Start queues the buffers, points the camera at the host
 * and starts the receive thread, and Stop and Deinit undo these in turn. Between Start and Stop
 * the application returns each delivered buffer through SarventIsoQueueBuffer. All state lives in
 * the camera record, where `running` guards the order of calls and `counted` remembers a claim on
 * the machine-wide counter. The GigEPro calls that return a number report success as 1, unlike the
 * HALError results around them.
 */
#include "src/GigE/GigEAdapterStreamPath.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/NamedObjects.h"
#include "src/GigE/GigEAdapterDriver.h"
#include "src/GigE/GigEAdapterDriverRecords.h"
#include "src/GigE/GigEAdapterReceiveLoop.h"
#include "src/GigE/GigEAdapterStream.h"
#include "src/GigE/GigEStreamRegisters.h"
#include "src/GigE/GigEStreamSettings.h"
#include "src/GigE/gige_entry.h"
#include "src/gvcp/gvcp.h"
#include "src/shared/HalTrace.h"

using hal::GigEAdapterReceiveLoop;
using hal::GigEAdapterStream;

namespace {

constexpr uint32_t kMinimumPeriodMs = 100;
constexpr uint32_t kEthernetHeader = 14;
constexpr uint32_t kGvspOverhead = 36;

HALError WriteRegister(AdapterCameraInfo* record, uint32_t address, uint32_t value) {
    return HAL_GvcpWriteReg(record, address, &value);
}

// Maps the counter, applies `step` to it in one interlocked operation and unmaps it; false when
// the counter cannot be reached.
template <class Step>
bool WithCounter(AdapterCameraInfo* record, Step step) {
    // The mapping is created on first use, and its handle stays in the record after the view is
    // unmapped, so the shared counter outlasts this call. If mapping the view fails, the handle is
    // dropped and the next call starts afresh.
    if (record->sharedCounterMapping == nullptr) {
        platform::Handle mapping =
            platform::CreateSharedMemory(hal::kAdapterStreamCounterName, sizeof(uint32_t));
        if (mapping == platform::kInvalidHandle) {
            return false;
        }
        record->sharedCounterMapping = mapping;
    }
    auto* view = static_cast<uint32_t*>(platform::MapSharedMemory(record->sharedCounterMapping));
    if (view == nullptr) {
        platform::CloseHandle(record->sharedCounterMapping);
        record->sharedCounterMapping = nullptr;
        return false;
    }
    step(view);
    platform::UnmapSharedMemory(view);
    return true;
}

// Rounds up, in 64 bits so that the sum cannot overflow. An image of 1000000 bytes in packets of
// 1500 has 1464 payload bytes per packet: 683 packets carry 999912 bytes, so the result is 684.
// `packetSize` must be greater than 36.
uint32_t PacketsPerImage(uint32_t imageSize, uint32_t packetSize) {
    const uint32_t payload = packetSize - kGvspOverhead;
    return static_cast<uint32_t>((uint64_t{imageSize} + payload - 1) / payload);
}

}  // namespace

HALError SarventIsoInit(AdapterCameraInfo* record, IsoSettings* settings) {
    if (record == nullptr || settings == nullptr) {
        return HalInvalidArgument;
    }
    if (record->running) {
        return HalStreamRunning;
    }
    uint32_t packetSize = 0;
    HALError result = GetPacketSizeFromCamera(record, &packetSize);
    if (result != HalOk) {
        return result;
    }
    record->packetSize = packetSize;
    uint32_t port = hal::kStreamFirstPort;
    // The increment yields the new count, so the claim that raises it from 0 to 1 gets the first
    // port itself and the next one the port after it.
    if (!WithCounter(record, [&port](uint32_t* counter) {
            port += platform::InterlockedIncrement(counter) - 1;
        })) {
        return HalFailed;
    }
    // From here on a failure must give the count back, so later errors leave through
    // SarventIsoDeinit, which does so only when this flag is set.
    record->counted = true;
    record->streamPort = static_cast<uint16_t>(port);
    uint32_t period = 0;
    result = GetImagePeriod(record, packetSize, settings->imageSize, &period);
    if (result == HalOk) {
        uint8_t local[hal::kAddressRecordSize] = {};
        // If the driver does not answer, the addresses already in the record stay in use.
        if (GigEProGetAdapterInfo(record->adapter, local) == 1) {
            std::memcpy(record->local.mac, local + hal::kAddressMac, 6);
            record->local.address = platform::LoadBe32(local + hal::kAddressIp);
            record->local.port = platform::LoadBe16(local + hal::kAddressPort);
        }
        PacketResendInfo resend;
        result = gige_get_packet_resend_info(record, &resend);
        if (result == HalOk) {
            // The resend request is built ahead as a complete frame and handed over inside the
            // stream-open record. The record keeps addresses and port in host order, hence the
            // conversions.
            uint8_t frame[kGvcpResendFrameSize];
            const uint32_t cameraIp = htonl(record->peer.address);
            gvcp_build_resend_frame(record->peer.mac, record->local.mac, cameraIp,
                                    htonl(record->local.address), htons(record->local.port), 0,
                                    frame);
            uint8_t* r = record->streamOpenRecord;
            // Bytes 0 to 5 are not filled below and go out as zero. The fields then follow without
            // gaps: the frame takes bytes 20 to 81 and the image time-out starts at 82.
            std::memset(r, 0, hal::kAdapterStreamOpenSize);
            std::memcpy(r + hal::kAdapterStreamCameraIp, &cameraIp, 4);
            platform::StoreBe16(r + hal::kAdapterStreamHostPort, record->streamPort);
            platform::StoreLe32(r + hal::kAdapterStreamFrameSize, packetSize + kEthernetHeader);
            // The ceiling: rounding would leave out a last packet under half full.
            platform::StoreLe32(r + hal::kAdapterStreamPacketsPerImage,
                                PacketsPerImage(settings->imageSize, packetSize));
            std::memcpy(r + hal::kAdapterStreamResendFrame, frame, sizeof frame);
            // Two image periods, with a period of at least 100 ms: a period of 40 ms gives 200,
            // one of 250 ms gives 500.
            platform::StoreLe32(r + hal::kAdapterStreamImageTimeout,
                                2 * std::max(period, kMinimumPeriodMs));
            platform::StoreLe32(r + hal::kAdapterStreamResendTimeout, resend.timeoutMs);
            r[hal::kAdapterStreamResendEnabled] = (resend.enabled & 0xFF) != 0 ? 1 : 0;
            platform::StoreLe32(r + hal::kAdapterStreamResendMaxPackets, resend.maxPackets);
            // A stream left from an earlier Init is closed before its handle is overwritten.
            if (record->streamHandle != nullptr) {
                GigEProCloseStream(record->streamHandle);
            }
            record->streamHandle = GigEProOpenStream(record->adapter, r);
            result = record->streamHandle != nullptr ? HalOk : HalDriverFailure;
        }
    }
    if (result != HalOk) {
        SarventIsoDeinit(record);
        return result;
    }
    // Kept for SarventIsoStart, which limits the size of each queued buffer by it.
    record->imageSize = settings->imageSize;
    return HalOk;
}

// Needs the stream that SarventIsoInit opened. The record keeps a pointer to the caller's buffer
// array, not a copy, so the array must outlive the stream.
HALError SarventIsoStart(AdapterCameraInfo* record, HALBufferArray* buffers,
                         HALBufferCallback callback, void* context) {
    if (record == nullptr || buffers == nullptr) {
        return HalInvalidArgument;
    }
    GigEAdapterStream* stream = hal::AdapterStreamOf(record->streamHandle);
    if (stream == nullptr || record->running || record->receiveLoop) {
        return HalFailed;
    }
    record->bufferCount = buffers->count;
    record->bufferEntries = buffers->buffers;
    record->bufferCallback = callback;
    record->callbackContext = context;
    record->running = false;
    // All buffers are queued before the camera learns where to send, so the first image already
    // finds a place, and before the receive thread exists, since queueing shares an unlocked list
    // with it.
    for (uint32_t i = 0; i < buffers->count; ++i) {
        HALBuffer* buffer = &buffers->buffers[i];
        if (buffer->data == nullptr) {
            return HalFailed;
        }
        const uint32_t size = buffer->bufferSize != 0
                                  ? std::min(record->imageSize, buffer->bufferSize)
                                  : record->imageSize;
        if (GigEProPutBuffer(stream, buffer->data, size) != 1) {
            return HalBufferFailure;
        }
    }
    uint32_t value = 0;
    HALError result = WriteRegister(record, hal::kRegStreamDestination, record->local.address);
    if (result == HalOk) {
        result = WriteRegister(record, hal::kRegStreamPort, record->streamPort);
    }
    if (result == HalOk) {
        result = HAL_GvcpReadReg(record, hal::kRegStreamPacketSize, &value);
    }
    if (result == HalOk) {
        // Only the low 16 bits hold the packet size; the upper half is written back as read. With
        // 0x40000240 in the register and a size of 1500, 0x400005DC is written.
        result = WriteRegister(record, hal::kRegStreamPacketSize,
                               (value & 0xFFFF0000) | (record->packetSize & 0xFFFF));
    }
    if (result != HalOk) {
        return result;
    }
    // Set before the thread starts, because its loop ends as soon as it reads false.
    record->running = true;
    record->receiveLoop = std::make_shared<GigEAdapterReceiveLoop>(record, stream);
    record->receiveLoop->Start();
    return HalOk;
}

// Returns a delivered buffer to the driver. The entry must belong to the array given to
// SarventIsoStart; its token is still known from the first queueing, so a release is enough and no
// new queue request is made.
HALError SarventIsoQueueBuffer(AdapterCameraInfo* record, HALBuffer* buffer) {
    if (record == nullptr || buffer == nullptr) {
        return HalInvalidArgument;
    }
    GigEAdapterStream* stream = hal::AdapterStreamOf(record->streamHandle);
    if (stream == nullptr || buffer < record->bufferEntries ||
        buffer >= record->bufferEntries + record->bufferCount) {
        return HalInvalidArgument;
    }
    const uint32_t token = stream->TokenOf(buffer->data);
    if (token == 0 || GigEProReleaseBuffer(stream, token) != 1) {
        return HalBufferFailure;
    }
    return HalOk;
}

HALError SarventIsoStop(AdapterCameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // This copy keeps the loop object alive until the function returns, even after the record's
    // own reference is reset.
    std::shared_ptr<GigEAdapterReceiveLoop> loop = record->receiveLoop;
    if (loop && loop->OnOwnThread()) {
        // A completion callback cannot wait for its own thread to end.
        return HalFailed;
    }
    // The exchange lets just one caller stop the thread, and clears the flag before the thread is
    // told to end. With the handle cleared, SarventIsoDeinit will not close a stream still in use.
    if (record->running.exchange(false) && loop && !loop->Stop()) {
        // The thread still waits on the driver's stream: the stream stays open with it.
        record->streamHandle = nullptr;
    }
    record->receiveLoop.reset();
    // Port 0 tells the camera to stop sending. It is written even when nothing was running, which
    // also covers a Start that failed after setting the port.
    WriteRegister(record, hal::kRegStreamPort, 0);
    return HalOk;
}

HALError SarventIsoDeinit(AdapterCameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (record->running) {
        return HalStreamRunning;
    }
    if (record->streamHandle != nullptr) {
        GigEProCloseStream(record->streamHandle);
        record->streamHandle = nullptr;
    }
    if (record->counted) {
        // Cleared first, so that the count is given back at most once even if the counter cannot
        // be reached.
        record->counted = false;
        uint32_t left = 1;
        if (!WithCounter(record, [&left](uint32_t* counter) {
                left = platform::InterlockedDecrement(counter);
            })) {
            return HalFailed;
        }
        // With two streams counted, the first Deinit leaves 1 and keeps the mapping handle in its
        // record; the second reaches 0 and closes its own.
        if (left == 0) {
            platform::CloseHandle(record->sharedCounterMapping);
            record->sharedCounterMapping = nullptr;
        }
    }
    return HalOk;
}
