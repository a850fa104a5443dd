// The GigE entry points the transport does not serve yet, as they answer on a machine without
// GigE cameras: a camera operation answers 20.

#include "src/GigE/gige_entry.h"

namespace {

HALError Unserved(void* camera) {
    return camera == nullptr ? HalInvalidArgument : HalNotSupported;
}

}  // namespace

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
