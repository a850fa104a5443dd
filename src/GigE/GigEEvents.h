#ifndef VANTREL2_SRC_GIGE_GIGEEVENTS_H
#define VANTREL2_SRC_GIGE_GIGEEVENTS_H

#include <cstddef>
#include <cstdint>

#include "src/shared/HALError.h"

// What the message channel does with one datagram that reached its socket.
struct EventDatagramVerdict {
    bool queue = false;        // an event command from the camera, whole and within size
    bool acknowledge = false;  // the camera asked for an acknowledge (only when queued)
    uint16_t command = 0;
    uint16_t requestId = 0;
};

namespace hal {

// Checks a datagram of `received` bytes from `senderIp` (host order) against the camera at
// `cameraIp`: EVENT or EVENTDATA, at most 576 bytes, its length field matching what arrived.
EventDatagramVerdict gige_check_event_datagram(const uint8_t* bytes, size_t received,
                                               uint32_t senderIp, uint32_t cameraIp);

}  // namespace hal

// Whether the camera has a message channel and reports events on it.
bool IsMessageChannelSupported(void* camera);

#endif  // VANTREL2_SRC_GIGE_GIGEEVENTS_H
