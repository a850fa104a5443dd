#include "src/usb/UsbEntry.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/Handle.h"
#include "src/1394/IsoStream.h"
#include "src/shared/MakerSettings.h"
#include "src/shared/RegisterAccess.h"
#include "src/shared/RunningStream.h"
#include "src/u3v/U3VStream.h"

namespace {

enum class SetupKind { kNone, kIso, kU3V };

// What the record has set up: a running stream says its own kind; else only the IIDC-style
// set-up makes a descriptor, and only the USB3 Vision set-up holds a stream handle without one.
SetupKind CurrentSetup(const CameraInfo* record) {
    if (std::shared_ptr<hal::RunningStream> stream = hal::FindStream(record)) {
        return stream->Kind() == hal::StreamKind::kU3V ? SetupKind::kU3V : SetupKind::kIso;
    }
    if (record->streamDescriptor != nullptr) {
        return SetupKind::kIso;
    }
    if (record->streamHandle != nullptr && record->streamHandle != platform::kInvalidHandle) {
        return SetupKind::kU3V;
    }
    return SetupKind::kNone;
}

// Which path serves the record's stream calls: the one it was set up on. The USB3 Vision switch
// may change while a stream runs, so it decides only for a record with nothing set up.
bool ServedByU3V(const CameraInfo* record) {
    const SetupKind setup = CurrentSetup(record);
    return setup == SetupKind::kNone ? HAL_UsbIsU3VCamera(record) : setup == SetupKind::kU3V;
}

}  // namespace

namespace hal {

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

}  // namespace hal

HALError HAL_UsbStreamInit(CameraInfo* record, IsoSettings* settings) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // A new set-up follows the switch as it is now; one of the other path is let go first, on
    // its own path (each path's set-up lets its own earlier one go).
    const bool u3v = HAL_UsbIsU3VCamera(record);
    const SetupKind earlier = CurrentSetup(record);
    if (earlier == SetupKind::kIso && u3v && settings != nullptr) {
        IsoCleanup(record, *settings);
    } else if (earlier == SetupKind::kU3V && !u3v) {
        U3VStreamStop(record);
    }
    if (u3v) {
        return U3VStreamInit(record, settings);
    }
    const HALError result = IsoInit(record, settings);
    if (hal::UsbNeedsStreamPipeReset(record)) {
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
