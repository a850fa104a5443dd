#ifndef VANTREL2_SRC_GIGE_GIGESTREAM_H
#define VANTREL2_SRC_GIGE_GIGESTREAM_H

#include <cstdint>

#include "platform/UdpSocket.h"
#include "src/GigE/transport/GigECameraInfo.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/HALError.h"
#include "src/shared/IsoSettings.h"

// The image stream of the socket path: GVSP from a GigE Vision camera, or the older protocol's
// stream, received into packet buffers and assembled into the capture layer's image buffers.
// Start and stop run on the caller's thread; the stream's own threads call the completion
// callback with no stream lock held.

HALError HAL_GigEIsoInit(void* camera, IsoSettings* settings);
HALError HAL_GigEIsoStart(void* camera, HALBufferArray* buffers, HALBufferCallback callback,
                          void* context);
// 1 while the stream does not run; 0 and nothing more for a buffer already queued.
HALError HAL_GigEIsoQueueBuffer(void* camera, HALBuffer* buffer);
HALError HAL_GigEIsoDeinit(void* camera);

// The dispatch beneath the stream entry points.
HALError gige_iso_init(void* camera, IsoSettings* settings);
HALError gige_iso_start(void* camera, HALBufferArray* buffers, HALBufferCallback callback,
                        void* context);
HALError gige_iso_queue_buffer(void* camera, HALBuffer* buffer);
HALError gige_iso_stop(void* camera);
HALError gige_iso_deinit(void* camera);

namespace hal {

// Stops the stream: 1 from the stream's own thread (a completion callback).
HALError Cleanup(void* camera);

// The stream socket on the host interface, port 8881 upward, 1 MiB receive buffer.
HALError InitIsoSocket(GigECameraInfo* camera);
// The packet buffers (packet buffer count of them, packet size bytes each) and their records.
HALError InitBuffers(GigECameraInfo* camera);
void FreeBuffers(GigECameraInfo* camera);

// The largest of 9000, 7000, 1440 and 576 whose test packet reaches the host; the camera's
// stream registers hold their values again afterwards.
HALError DiscoverPacketSize(GigECameraInfo* camera, uint32_t* packetSize);

// A 4-byte datagram from `socket` to the camera's stream source port, opening host firewalls.
HALError gige_send_test_socket(GigECameraInfo* camera, platform::UdpSocket& socket);

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGESTREAM_H
