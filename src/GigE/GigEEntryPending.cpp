// The GigE entry points the transport does not serve yet, as they answer on a machine without
// GigE cameras: a camera operation answers 20.

#include "src/GigE/gige_entry.h"

namespace {

HALError Unserved(void* camera) {
    return camera == nullptr ? HalInvalidArgument : HalNotSupported;
}

}  // namespace

HALError HAL_GigEDiscoverPacketSize(void* camera, uint32_t*) {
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
