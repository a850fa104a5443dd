#ifndef VANTREL2_SRC_GIGE_GIGEENUMERATION_H
#define VANTREL2_SRC_GIGE_GIGEENUMERATION_H

#include <cstdint>

#include "src/GigE/transport/GigECameraInfo.h"
#include "src/gvcp/HALDiscoveryAck.h"
#include "src/shared/HALError.h"

// The socket path's camera list: the maker's cameras answer a broadcast read of the older
// protocol on each local interface; the standard cameras that discovery found and that read
// gave no answer from follow. Every record has a control socket of its own on the interface
// that reaches its camera.

// Opens the record's control socket on `interfaceAddress` (network order) from `firstPort`
// upward; the camera address becomes the interface's directed broadcast address (the limited
// one when the interface's mask is unknown) at the control port. 1 when no socket binds.
HALError createOverlappedSocket(GigECameraInfo* record, uint32_t interfaceAddress,
                                uint32_t firstPort, uint32_t receiveTimeoutMs);

// `*count` in: the array's capacity; out: the cameras listed (also after a failure, which
// leaves the cameras listed so far in the array).
HALError HAL_InitializeComm(GigECameraInfo** array, uint32_t* count);

// True when the acknowledge's manufacturer information holds "<MAC>_Updater".
bool IsUpdaterCamera(const HALDiscoveryAck* ack);
// False when the family register cannot be read or holds the Tessal signature.
bool IsNotTessalCamera(GigECameraInfo* camera);

// Gives up the record's hold on its control socket, closing it with the last hold.
HALError HAL_DeinitializeComm(GigECameraInfo* camera);
HALError gige_delete_camera(GigECameraInfo* camera);

// Socket cameras, then the adapter driver's (none while no adapter driver is present).
// `*count` in: capacity; out: the cameras listed.
HALError gige_get_cameras(void** records, uint32_t* count);

// The GigE camera list for the bus master: 0 and no camera when GigE enumeration is disabled
// or the list cannot be built (nothing is left to free then).
HALError HAL_GigEGetCameras(void** records, uint32_t* count);
HALError HAL_GigEFreeCamera(void* camera);

#endif  // VANTREL2_SRC_GIGE_GIGEENUMERATION_H
