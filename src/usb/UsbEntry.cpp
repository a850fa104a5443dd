#include "src/usb/UsbEntry.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "src/1394/IsoStream.h"
#include "src/shared/MakerSettings.h"
#include "src/shared/RegisterAccess.h"
#include "src/shared/RunningStream.h"
#include "src/u3v/U3vStream.h"

namespace {

// Which path serves the record's stream: a running stream's own kind; else the set-up's (only
// the IIDC-style set-up makes a descriptor); else the camera's USB3 Vision answer. The USB3
// Vision switch may change while a stream runs, so it decides only for a record with neither.
bool ServedByU3V(const CameraInfo* record) {
    if (std::shared_ptr<hal::RunningStream> stream = hal::FindStream(record)) {
        return stream->Kind() == hal::StreamKind::kU3V;
    }
    if (record->streamDescriptor != nullptr) {
        return false;
    }
    return HAL_UsbIsU3VCamera(record);
}

}  // namespace

bool UsbNeedsStreamPipeReset(const CameraInfo* record) {
    if (record == nullptr) {
        return false;
    }
    std::string id(record->deviceId, strnlen(record->deviceId, sizeof(record->deviceId)));
    for (char& c : id) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    char hardwareId[32];
    std::snprintf(hardwareId, sizeof(hardwareId), "USB\\VID_%04X&PID_3800",
                  kMakerUsbVendorId & 0xFFFF);
    return id.compare(0, std::strlen(hardwareId), hardwareId) == 0;
}

HALError HAL_UsbStreamInit(CameraInfo* record, IsoSettings* settings) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (ServedByU3V(record)) {
        return U3VStreamInit(record, settings);
    }
    const HALError result = IsoInit(record, settings);
    if (UsbNeedsStreamPipeReset(record)) {
        ResetUsbStreamPipe(record);
    }
    return result;
}

HALError HAL_UsbStreamDeinit(CameraInfo* record, IsoSettings settings) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (ServedByU3V(record)) {
        return U3VStreamDeinit(record);
    }
    return IsoCleanup(record, settings);
}

HALError HAL_UsbStreamStart(CameraInfo* record, HALBufferArray* buffers, HALBufferCallback callback,
                            void* context) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (ServedByU3V(record)) {
        return U3VStreamStart(record, buffers, callback, context);
    }
    return IsoStart(record, buffers, callback, context);
}

HALError HAL_UsbStreamStop(CameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (ServedByU3V(record)) {
        return U3VStreamStop(record);
    }
    return IsoStop(record);
}

HALError HAL_UsbStreamQueueBuffer(CameraInfo* record, HALBuffer* buffer) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (ServedByU3V(record)) {
        return U3VStreamQueueBuffer(record, buffer);
    }
    return IsoRequeueBuffer(record, buffer);
}

HALError HAL_UsbReservedOperation1(CameraInfo* /*record*/) {
    return HalOk;
}

HALError HAL_UsbReservedOperation2(CameraInfo* /*record*/) {
    return HalOk;
}
