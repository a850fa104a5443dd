// The stream entry points and their dispatch: an adapter-driver record goes to its own path,
// any other record to the socket path.

#include "src/GigE/GigEAdapterStreamPath.h"
#include "src/GigE/GigEStream.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/gige_transport.h"

namespace {

bool AdapterPath(void* camera) {
    return gige_is_adapter_camera(camera);
}

// The record arrives as the address of its GigERecord base, so the pointer is read as that type
// first; the second cast then applies whatever offset the base has inside AdapterCameraInfo. Valid
// only after AdapterPath has returned true.
AdapterCameraInfo* Adapter(void* camera) {
    return static_cast<AdapterCameraInfo*>(static_cast<GigERecord*>(camera));
}

}  // namespace

// Null arguments end here, before AdapterPath is asked, so the record's kind is looked up only for
// a non-null camera. The four dispatchers below keep the same order.
HALError gige_iso_init(void* camera, IsoSettings* settings) {
    if (camera == nullptr || settings == nullptr) {
        return HalInvalidArgument;
    }
    return AdapterPath(camera) ? SarventIsoInit(Adapter(camera), settings)
                               : HAL_GigEIsoInit(camera, settings);
}

// The callback and its context pass through untested; GvspImageAssembler::Deliver tests the
// callback before it calls it.
HALError gige_iso_start(void* camera, HALBufferArray* buffers, HALBufferCallback callback,
                        void* context) {
    if (camera == nullptr || buffers == nullptr) {
        return HalInvalidArgument;
    }
    return AdapterPath(camera) ? SarventIsoStart(Adapter(camera), buffers, callback, context)
                               : HAL_GigEIsoStart(camera, buffers, callback, context);
}

HALError gige_iso_queue_buffer(void* camera, HALBuffer* buffer) {
    if (camera == nullptr || buffer == nullptr) {
        return HalInvalidArgument;
    }
    return AdapterPath(camera) ? SarventIsoQueueBuffer(Adapter(camera), buffer)
                               : HAL_GigEIsoQueueBuffer(camera, buffer);
}

// On the socket path the stop is hal::Cleanup, which answers 1 on the stream's own thread, so a
// caller must look at the result before it frees the image buffers.
HALError gige_iso_stop(void* camera) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    return AdapterPath(camera) ? SarventIsoStop(Adapter(camera)) : hal::Cleanup(camera);
}

HALError gige_iso_deinit(void* camera) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    return AdapterPath(camera) ? SarventIsoDeinit(Adapter(camera)) : HAL_GigEIsoDeinit(camera);
}

HALError HAL_GigEStreamInit(void* camera, IsoSettings* settings) {
    return gige_iso_init(camera, settings);
}

HALError HAL_GigEStreamStart(void* camera, HALBufferArray* buffers, HALBufferCallback callback,
                             void* context) {
    return gige_iso_start(camera, buffers, callback, context);
}

HALError HAL_GigEStreamQueueBuffer(void* camera, HALBuffer* buffer) {
    return gige_iso_queue_buffer(camera, buffer);
}

HALError HAL_GigEStreamStop(void* camera) {
    return gige_iso_stop(camera);
}

HALError HAL_GigEStreamDeinit(void* camera) {
    return gige_iso_deinit(camera);
}
