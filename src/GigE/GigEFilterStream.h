#ifndef VANTREL2_SRC_GIGE_GIGEFILTERSTREAM_H
#define VANTREL2_SRC_GIGE_GIGEFILTERSTREAM_H

#include <cstdint>
#include <vector>

#include "src/GigE/transport/GigECameraInfo.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/HALError.h"

// The branch of the socket stream that a GigE filter driver receives: the driver assembles
// whole images into the queued buffers and asks for resends itself.
namespace hal {

// Whether the set-up sends this camera's stream through a filter driver: a GigE Vision camera
// of a compatible driver's list (kind 1), programmed by this host, with a driver present.
bool FilterPathWanted(const GigECameraInfo* camera, bool driverPresent);

// Fills the stream-open record (kStreamOpenSize bytes) from the stream settings, the host's
// reserved port, the frame template and the image period.
std::vector<uint8_t> BuildStreamOpenRecord(const GigECameraInfo* camera,
                                           const uint8_t resendFrame[62], uint32_t periodMs);

// The set-up of the filter path, after the packet size, packets per image and resend settings
// are in the stream state.
HALError FilterStreamInit(GigECameraInfo* camera);
// Queues every buffer with the driver, programs the channel and starts the grab thread.
HALError FilterStreamStart(GigECameraInfo* camera, HALBufferArray* buffers);
HALError FilterStreamQueue(GigECameraInfo* camera, HALBuffer* buffer);
// 1 from the stream's own thread.
HALError FilterStreamStop(GigECameraInfo* camera);
void FilterStreamDeinit(GigECameraInfo* camera);

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEFILTERSTREAM_H
