#ifndef VANTREL2_SRC_GIGE_GIGEADAPTERSTREAMPATH_H
#define VANTREL2_SRC_GIGE_GIGEADAPTERSTREAMPATH_H

#include "src/GigE/transport/AdapterCameraInfo.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/HALError.h"
#include "src/shared/IsoSettings.h"

// The image stream of a camera behind the adapter driver: the driver assembles whole images
// into the queued buffers; the camera streams to the adapter's own address at a port of 8881
// plus a machine-wide count of such streams.
HALError SarventIsoInit(AdapterCameraInfo* record, IsoSettings* settings);
HALError SarventIsoStart(AdapterCameraInfo* record, HALBufferArray* buffers,
                         HALBufferCallback callback, void* context);
HALError SarventIsoQueueBuffer(AdapterCameraInfo* record, HALBuffer* buffer);
// 1 from the stream's own thread.
HALError SarventIsoStop(AdapterCameraInfo* record);
HALError SarventIsoDeinit(AdapterCameraInfo* record);

namespace hal {
// The name of the machine-wide counter of adapter streams.
inline constexpr const char* kAdapterStreamCounterName = "VT2SharedMemoryObject";
}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEADAPTERSTREAMPATH_H
