// The GigE entry points the transport does not serve yet, as they answer on a machine without
// GigE cameras: bus-event registrations never report, and a camera operation answers 20.

#include "src/GigE/gige_entry.h"

namespace {

// A bus-event registration that never reports.
struct SilentBusRegistration {
    HALBusEventCallback callback = nullptr;
    void* context = nullptr;
};

HALError Unserved(const void* camera) {
    return camera == nullptr ? HalInvalidArgument : HalNotSupported;
}

}  // namespace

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

HALError HAL_GigESetHeartbeat(void* camera, bool) {
    return Unserved(camera);
}

HALError HAL_GigERegisterEvent(void* camera, void**) {
    return Unserved(camera);
}

HALError HAL_GigEDeregisterEvent(void* camera, void*) {
    return Unserved(camera);
}

HALError HAL_GigEEventWait(void* eventHandle, void*, uint32_t*, uint32_t, uint32_t) {
    return Unserved(eventHandle);
}

HALError HAL_GigEEventCancelWait(void* eventHandle) {
    return Unserved(eventHandle);
}

HALError HAL_GigEEventFlush(void* eventHandle) {
    return Unserved(eventHandle);
}

HALError HAL_GigEEventGetMaxSize(void* eventHandle, uint32_t*) {
    return Unserved(eventHandle);
}

HALError HAL_GigEEventGetId(const void* eventData, uint32_t, uint64_t*) {
    return Unserved(eventData);
}

HALError HAL_GigEEventGetTimestamp(const void* eventData, uint32_t, uint64_t*) {
    return Unserved(eventData);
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
