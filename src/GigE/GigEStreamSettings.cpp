#include "src/GigE/GigEStreamSettings.h"

#include <map>

#include "platform/Mutex.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/GigECameraInfo.h"
#include "src/GigE/transport/gige_transport.h"

namespace {

constexpr uint32_t kRegStreamPacketSize = 0x0D04;
constexpr uint32_t kLegacyPacketSize = 8004;

struct SettingsStore {
    platform::Mutex lock;
    std::map<uint32_t, PacketResendInfo> byInterface GUARDED_BY(lock);
};

SettingsStore& Store() {
    static SettingsStore store;
    return store;
}

}  // namespace

HALError GetPacketSizeFromCamera(void* record, uint32_t* packetSize) {
    if (record == nullptr || packetSize == nullptr) {
        return HalInvalidArgument;
    }
    *packetSize = 0;
    if (gige_is_adapter_camera(record)) {
        return HalInvalidHandle;
    }
    auto* camera = static_cast<GigECameraInfo*>(record);
    if (!camera->gigEVisionCamera) {
        *packetSize = kLegacyPacketSize;
        return HalOk;
    }
    uint32_t value = 0;
    const HALError result = HAL_GvcpReadReg(record, kRegStreamPacketSize, &value);
    if (result != HalOk) {
        return result;
    }
    const uint32_t size = value & 0xFFFF;
    *packetSize = size >= 576 && size <= 9000 ? size : kLegacyPacketSize;
    return HalOk;
}

HALError gige_set_packet_resend_info(void* record, const PacketResendInfo* settings) {
    if (record == nullptr || settings == nullptr) {
        return HalInvalidArgument;
    }
    if (gige_is_adapter_camera(record)) {
        return HalInvalidHandle;  // the adapter path's interface address comes with its issue
    }
    const uint32_t key = static_cast<GigECameraInfo*>(record)->localAddress.sin_addr.s_addr;
    SettingsStore& store = Store();
    platform::MutexLock hold(store.lock);
    store.byInterface[key] = *settings;
    return HalOk;
}

HALError gige_get_packet_resend_info(void* record, PacketResendInfo* settings) {
    if (record == nullptr || settings == nullptr) {
        return HalInvalidArgument;
    }
    if (gige_is_adapter_camera(record)) {
        return HalInvalidHandle;
    }
    const uint32_t key = static_cast<GigECameraInfo*>(record)->localAddress.sin_addr.s_addr;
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
