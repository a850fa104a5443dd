// The GigE entry points the transport does not serve yet, as they answer on a machine without
// GigE cameras: bus-event registrations never report, and a camera operation answers 20.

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
