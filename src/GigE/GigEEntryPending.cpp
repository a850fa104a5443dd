// The GigE entry points as they answer on a machine without GigE cameras, until the transport
// serves each of them: enumeration and discovery find nothing, bus-event registrations never
// report, and a camera operation answers 20. The two record queries that tell a camera's kind
// read the record already, because every GigE interface's type rests on them.

#include "src/GigE/AdapterCameraInfo.h"
#include "src/GigE/GigECameraInfo.h"
#include "src/GigE/gige_entry.h"

namespace {

// A bus-event registration that never reports.
struct SilentBusRegistration {
    HALBusEventCallback callback = nullptr;
    void* context = nullptr;
};

HALError Unserved(void* camera) {
    return camera == nullptr ? HalInvalidArgument : HalNotSupported;
}

bool IsAdapterRecord(void* camera) {
    return static_cast<const GigERecord*>(camera)->kind == GigEKindAdapter;
}

}  // namespace

HALError HAL_GigEGetCameras(void** records, uint32_t* count) {
    if (records == nullptr || count == nullptr) {
        return HalInvalidArgument;
    }
    *count = 0;
    return HalOk;
}

HALError HAL_GigEFreeCamera(void* camera) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    if (IsAdapterRecord(camera)) {
        delete static_cast<AdapterCameraInfo*>(camera);
    } else {
        delete static_cast<GigECameraInfo*>(camera);
    }
    return HalOk;
}

HALError HAL_GigERegisterBusEvents(void** handle, HALBusEventCallback callback, void* context) {
    if (handle == nullptr) {
        return HalInvalidArgument;
    }
    auto* registration = new SilentBusRegistration;
    registration->callback = callback;
    registration->context = context;
    *handle = registration;
    return HalOk;
}

HALError HAL_GigEDeregisterBusEvents(void* handle) {
    delete static_cast<SilentBusRegistration*>(handle);
    return HalOk;
}

HALError HAL_GigEGetConfigInfo(void* camera, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                               char*, char*, uint32_t*, uint32_t*) {
    return Unserved(camera);
}

HALError HAL_GigECheckDriverCompatibility(void* camera, uint32_t, std::string&) {
    return camera == nullptr ? HalInvalidHandle : HalNotSupported;
}

HALError HAL_GigEGetDriverType(void* camera, uint32_t*) {
    return Unserved(camera);
}

HALError HAL_GigEIsLegacyCamera(void* camera, bool* legacy) {
    if (camera == nullptr || legacy == nullptr) {
        return HalInvalidArgument;
    }
    *legacy = !IsAdapterRecord(camera) && !static_cast<GigECameraInfo*>(camera)->gigEVisionCamera;
    return HalOk;
}

bool HAL_GigEIsUpdaterMode(void* camera) {
    if (camera == nullptr || IsAdapterRecord(camera)) {
        return false;
    }
    return static_cast<GigECameraInfo*>(camera)->updaterMode;
}

HALError HAL_GigEGetCameraIPAddress(void* camera, uint32_t*) {
    return Unserved(camera);
}

HALError HAL_GigEGetHostIPAddress(void* camera, uint32_t*) {
    return Unserved(camera);
}

HALError HAL_GigEGetHostPort(void* camera, uint32_t*) {
    return Unserved(camera);
}

HALError HAL_GigEGetPCIeBusSpeed(void*, uint32_t*) {
    return HalNotSupported;
}

HALError HAL_GigEDiscoverPacketSize(void* camera, uint32_t*) {
    return Unserved(camera);
}

HALError HAL_GigESetHeartbeat(void* camera, bool) {
    return Unserved(camera);
}

HALError HAL_GigEStreamInit(void* camera, IsoSettings*) {
    return Unserved(camera);
}

HALError HAL_GigEStreamStart(void* camera, HALBufferArray*, HALBufferCallback, void*) {
    return Unserved(camera);
}

HALError HAL_GigEStreamQueueBuffer(void* camera, HALBuffer*) {
    return Unserved(camera);
}

HALError HAL_GigEStreamStop(void* camera) {
    return Unserved(camera);
}

HALError HAL_GigEStreamDeinit(void* camera) {
    return Unserved(camera);
}

HALError HAL_GigERegisterEvent(void* camera, void**) {
    return Unserved(camera);
}

HALError HAL_GigEDeregisterEvent(void* camera, void*) {
    return Unserved(camera);
}

HALError HAL_GigESetPacketResendInfo(void* camera, const PacketResendInfo*) {
    return Unserved(camera);
}

HALError HAL_GigEGetPacketResendInfo(void* camera, PacketResendInfo*) {
    return Unserved(camera);
}

HALError HAL_GigEGetResendRequestedCount(void* camera, uint32_t*) {
    return Unserved(camera);
}

HALError HAL_GigEGetResendReceivedCount(void* camera, uint32_t*) {
    return Unserved(camera);
}

HALError HAL_GigEResetResendRequestedCount(void* camera) {
    return Unserved(camera);
}

HALError HAL_GigEResetResendReceivedCount(void* camera) {
    return Unserved(camera);
}

HALError HAL_GigESetPacketCapture(void* camera, std::shared_ptr<std::list<OriginalPacket>>,
                                  const std::vector<uint32_t>*) {
    return Unserved(camera);
}

HALError HAL_GigESetMulticastAddress(void* camera, uint32_t) {
    return Unserved(camera);
}

HALError HAL_GigESetReceiverMode(void* camera, bool) {
    return Unserved(camera);
}

HALError HAL_GvcpDiscovery(HALDiscoveryAck*, uint32_t* count) {
    if (count == nullptr) {
        return HalInvalidArgument;
    }
    *count = 0;
    return HalOk;
}

HALError HAL_GigEForceIPAddress(uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return HalOk;
}

HALError HAL_GigEForceAllIPAddresses() {
    return HalOk;
}

HALError HAL_GigEForceIPAddressBySerial(uint32_t) {
    return HalOk;
}
