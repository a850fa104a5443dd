/*
 * Answers questions about a camera's stream and stores its options, for socket and adapter records
 * alike. Packet size, image period and resend limits are worked out from camera registers; resend
 * settings sit in one process-wide map keyed by host interface; counters and packet capture live
 * in the record's stream, under that stream's own locks. Code that touches socket-record fields
 * first rules out an adapter record, because a void pointer says nothing of its type. The HAL_
 * functions for resend settings, counters and capture forward to the gige_ ones.
 */
#include "src/GigE/GigEStreamSettings.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <arpa/inet.h>

#include "platform/ByteOrder.h"
#include "platform/Mutex.h"
#include "src/GigE/GigEAdapterDriver.h"
#include "src/GigE/GigEAdapterDriverRecords.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/AdapterCameraInfo.h"
#include "src/GigE/transport/GigECameraInfo.h"
#include "src/GigE/transport/gige_transport.h"

namespace {

constexpr uint32_t kRegStreamPacketSize = 0x0D04;
constexpr uint32_t kLegacyPacketSize = 8004;
// Bytes of each packet that hold no image data: a packet size of 1500 carries 1464.
constexpr uint32_t kGvspOverhead = 36;
constexpr uint32_t kEthernetHeader = 14;
constexpr uint32_t kRegLinkSpeed = 0x0670;
constexpr uint32_t kRegTickFrequencyHigh = 0x093C;
constexpr uint32_t kRegTickFrequencyLow = 0x0940;
constexpr uint32_t kRegPacketDelay = 0xF0F0404C;  // the camera's delay between packets, in ticks

struct SettingsStore {
    platform::Mutex lock;
    std::map<uint32_t, PacketResendInfo> byInterface GUARDED_BY(lock);
};

// Built once on the first call, even when several threads make it at the same time.
SettingsStore& Store() {
    static SettingsStore store;
    return store;
}

// The host interface of a record (network order): the control socket's local address, or the
// adapter's address as its driver tells it now.
uint32_t InterfaceKey(void* record) {
    if (!gige_is_adapter_camera(record)) {
        return static_cast<GigECameraInfo*>(record)->localAddress.sin_addr.s_addr;
    }
    auto* adapter = static_cast<AdapterCameraInfo*>(static_cast<GigERecord*>(record));
    uint8_t address[hal::kAddressRecordSize] = {};
    // A failed query leaves the last address known in the record. The driver's address is loaded
    // into host order, and htonl turns it back so that it matches the network-order key of a
    // socket record on the same interface.
    if (GigEProGetAdapterInfo(adapter->adapter, address) == 1) {
        adapter->local.address = platform::LoadBe32(address + hal::kAddressIp);
    }
    return htonl(adapter->local.address);
}

}  // namespace

HALError GetPacketSizeFromCamera(void* record, uint32_t* packetSize) {
    if (record == nullptr || packetSize == nullptr) {
        return HalInvalidArgument;
    }
    *packetSize = 0;
    if (!gige_is_adapter_camera(record) &&
        !static_cast<GigECameraInfo*>(record)->gigEVisionCamera) {
        *packetSize = kLegacyPacketSize;
        return HalOk;
    }
    uint32_t value = 0;
    const HALError result = HAL_GvcpReadReg(record, kRegStreamPacketSize, &value);
    if (result != HalOk) {
        return result;
    }
    // Bits above the low 16 are not part of the size: 0x400005DC gives 0x05DC = 1500, which is
    // kept; 0 or 9001 gives 8004.
    const uint32_t size = value & 0xFFFF;
    *packetSize = size >= 576 && size <= 9000 ? size : kLegacyPacketSize;
    return HalOk;
}

// A packet size of 36 or less is refused because the image bytes per packet would be zero or wrap
// round. On a failed read *periodMs stays unwritten.
HALError GetImagePeriod(void* record, uint32_t packetSize, uint32_t imageSize, uint32_t* periodMs) {
    if (record == nullptr || periodMs == nullptr || packetSize <= kGvspOverhead) {
        return HalInvalidArgument;
    }
    // Kept as a fraction; 1464000 image bytes at packet size 1500 make 1464000 / 1464 = 1000
    // packets.
    const double packets = static_cast<double>(imageSize) / (packetSize - kGvspOverhead);
    uint32_t tickHigh = 0;
    uint32_t tickLow = 0;
    uint32_t delayTicks = 0;
    uint32_t linkSpeed = 0;
    HALError result = HAL_GvcpReadReg(record, kRegTickFrequencyHigh, &tickHigh);
    if (result == HalOk) {
        result = HAL_GvcpReadReg(record, kRegTickFrequencyLow, &tickLow);
    }
    if (result == HalOk) {
        result = HAL_GvcpReadReg(record, kRegPacketDelay, &delayTicks);
    }
    if (result == HalOk) {
        result = HAL_GvcpReadReg(record, kRegLinkSpeed, &linkSpeed);
    }
    if (result != HalOk) {
        return result;
    }
    const double frequency = static_cast<double>(tickHigh) * 4294967296.0 + tickLow;
    // 1000 Mbit/s gives 125000000 bytes per second, so a 1500-byte packet with its 14-byte
    // Ethernet header takes 1514 / 125000000 s = 12.112 us.
    const double bytesPerSecond = (linkSpeed == 0 ? 100.0 : linkSpeed) * 1e6 / 8;
    const double wireSeconds = (packetSize + kEthernetHeader) / bytesPerSecond;
    // Without a tick frequency the camera's delay cannot be converted: the wire time alone.
    const double delaySeconds = frequency == 0 ? 0 : delayTicks / frequency;
    // With 1000 such packets and a delay of 1 us each: 1 ms + 12.112 ms = 13.112, cut to 13. The
    // upper bound is tested first because converting a double beyond the uint32_t range is
    // undefined.
    const double period = (delaySeconds * packets + wireSeconds * packets) * 1000;
    *periodMs = period >= 4294967295.0 ? 0xFFFFFFFF : static_cast<uint32_t>(period);
    return HalOk;
}

HALError gige_set_packet_resend_info(void* record, const PacketResendInfo* settings) {
    if (record == nullptr || settings == nullptr) {
        return HalInvalidArgument;
    }
    // Worked out before the lock is taken, so that asking an adapter driver does not hold up other
    // cameras.
    const uint32_t key = InterfaceKey(record);
    SettingsStore& store = Store();
    platform::MutexLock hold(store.lock);
    // Replaces the set for every camera on the interface. The stream's own resendSettings, which
    // the assembler copies when it is built, are not touched here.
    store.byInterface[key] = *settings;
    return HalOk;
}

HALError gige_get_packet_resend_info(void* record, PacketResendInfo* settings) {
    if (record == nullptr || settings == nullptr) {
        return HalInvalidArgument;
    }
    const uint32_t key = InterfaceKey(record);
    SettingsStore& store = Store();
    platform::MutexLock hold(store.lock);
    *settings = store.byInterface[key];  // a new entry holds the defaults
    return HalOk;
}

HALError HAL_GigESetPacketResendInfo(void* camera, const PacketResendInfo* settings) {
    return gige_set_packet_resend_info(camera, settings);
}

HALError HAL_GigEGetPacketResendInfo(void* camera, PacketResendInfo* settings) {
    return gige_get_packet_resend_info(camera, settings);
}

// For an adapter camera nothing is stored and the result is still HalOk; HAL_GigESetReceiverMode
// below does the same.
HALError HAL_GigESetMulticastAddress(void* camera, uint32_t address) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    if (!gige_is_adapter_camera(camera)) {
        static_cast<GigECameraInfo*>(camera)->multicastAddress = address;
    }
    return HalOk;
}

HALError HAL_GigESetReceiverMode(void* camera, bool receiveOnly) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    if (!gige_is_adapter_camera(camera)) {
        static_cast<GigECameraInfo*>(camera)->receiverOnly = receiveOnly;
    }
    return HalOk;
}

namespace {

constexpr uint32_t kRegFrameRateOffset = 0xF0F0073C;
constexpr uint32_t kRegFrameRateBase = 0xF0000004;
// Only whether this register can be read matters; its value is not used.
constexpr uint32_t kRegResendTimingProbe = 0xF0F012E8;
constexpr uint32_t kResendTimeoutMs = 2000;
constexpr uint32_t kResendMaxBlockAge = 2;

}  // namespace

HALError gige_get_resend_timing(void* record, PacketResendInfo* settings) {
    if (record == nullptr || settings == nullptr || gige_is_adapter_camera(record)) {
        return HalInvalidArgument;
    }
    const auto* camera = static_cast<const GigECameraInfo*>(record);
    const uint32_t packets = camera->stream.packetsPerImage;
    // A camera without the frame-rate registers (any camera of the standard alone) is treated
    // as a stream below half a gigabit.
    uint32_t maxPackets = packets;
    uint32_t offset = 0;
    uint32_t rateBits = 0;
    uint32_t probe = 0;
    // The order matters: the first read tells where the rate register lies, as an offset counted
    // in 4-byte registers, so 0x10 leads to 0xF0000004 + 0x40 = 0xF0000044. A failure skips the
    // rest and leaves maxPackets at all packets of an image.
    if (HAL_GigEReadRegister(record, kRegFrameRateOffset, 0xFFFF, &offset) == HalOk &&
        HAL_GigEReadRegister(record, kRegFrameRateBase + offset * 4, 0xFFFF, &rateBits) == HalOk &&
        HAL_GigEReadRegister(record, kRegResendTimingProbe, 0xFFFF, &probe) == HalOk) {
        float rate = 0;
        // The register holds the bits of a float; memcpy reinterprets them without breaking the
        // aliasing rules.
        std::memcpy(&rate, &rateBits, sizeof rate);
        const float share = static_cast<float>(camera->stream.imageSize) * rate * 8.0f / 1e9f;
        // 5000000 bytes at 20 images a second use 0.8 of a gigabit. For 1000 packets, 90 % of the
        // free 0.2 gives 1000 * 0.18 / 0.8 / 2 = 112.5, so 112. A NaN rate fails the test and
        // keeps all packets.
        if (share >= 0.5f) {
            const float derived =
                static_cast<float>(packets) * ((1.0f - share) * 0.9f) / share / 2.0f;
            // A share of a whole link or more leaves nothing to resend in; one packet stays.
            maxPackets = derived >= static_cast<float>(packets)
                             ? packets
                             : static_cast<uint32_t>(std::max(derived, 1.0f));
        }
    }
    // The outer maximum comes last, so an image of 0 packets still gives 1.
    settings->maxPackets = std::max<uint32_t>(1, std::min(maxPackets, packets));
    settings->timeoutMs = kResendTimeoutMs;
    settings->maxBlockAge = kResendMaxBlockAge;
    return HalOk;
}

HALError gige_get_resend_requested(void* camera, uint32_t* count) {
    if (camera == nullptr || count == nullptr) {
        return HalInvalidArgument;
    }
    *count = 0;
    if (!gige_is_adapter_camera(camera)) {
        // The assembler raises both counters under this lock while the stream runs.
        IsoPrivateGigEInfo& stream = static_cast<GigECameraInfo*>(camera)->stream;
        platform::MutexLock hold(stream.counterLock);
        *count = stream.resendRequested;
    }
    return HalOk;
}

HALError gige_get_resend_received(void* camera, uint32_t* count) {
    if (camera == nullptr || count == nullptr) {
        return HalInvalidArgument;
    }
    *count = 0;
    if (!gige_is_adapter_camera(camera)) {
        IsoPrivateGigEInfo& stream = static_cast<GigECameraInfo*>(camera)->stream;
        platform::MutexLock hold(stream.counterLock);
        *count = stream.resendReceived;
    }
    return HalOk;
}

HALError gige_reset_resend_requested(void* camera) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    if (!gige_is_adapter_camera(camera)) {
        IsoPrivateGigEInfo& stream = static_cast<GigECameraInfo*>(camera)->stream;
        platform::MutexLock hold(stream.counterLock);
        stream.resendRequested = 0;
    }
    return HalOk;
}

HALError gige_reset_resend_received(void* camera) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    if (!gige_is_adapter_camera(camera)) {
        IsoPrivateGigEInfo& stream = static_cast<GigECameraInfo*>(camera)->stream;
        platform::MutexLock hold(stream.counterLock);
        stream.resendReceived = 0;
    }
    return HalOk;
}

HALError gige_set_packet_capture(void* camera, std::shared_ptr<std::list<OriginalPacket>> packets,
                                 const std::vector<uint32_t>* filter) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    if (gige_is_adapter_camera(camera)) {
        return HalNotImplemented;
    }
    IsoPrivateGigEInfo& stream = static_cast<GigECameraInfo*>(camera)->stream;
    // Capture tests the ids under this same lock, so once a call without a filter has returned, no
    // further packet is appended to the list.
    platform::MutexLock hold(stream.captureLock);
    if (filter == nullptr || filter->empty()) {
        stream.captureIds.reset();
        stream.captureSet = false;
        return HalOk;
    }
    // A copy, so the caller's filter may go away; the packet list, in contrast, is shared with the
    // caller.
    stream.captureIds = std::make_shared<std::vector<uint32_t>>(*filter);
    stream.captureList = std::move(packets);
    stream.captureSet = true;
    return HalOk;
}

HALError HAL_GigEGetResendRequestedCount(void* camera, uint32_t* count) {
    return gige_get_resend_requested(camera, count);
}

HALError HAL_GigEGetResendReceivedCount(void* camera, uint32_t* count) {
    return gige_get_resend_received(camera, count);
}

HALError HAL_GigEResetResendRequestedCount(void* camera) {
    return gige_reset_resend_requested(camera);
}

HALError HAL_GigEResetResendReceivedCount(void* camera) {
    return gige_reset_resend_received(camera);
}

HALError HAL_GigESetPacketCapture(void* camera, std::shared_ptr<std::list<OriginalPacket>> packets,
                                  const std::vector<uint32_t>* filter) {
    return gige_set_packet_capture(camera, std::move(packets), filter);
}
