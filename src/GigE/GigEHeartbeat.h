#ifndef VANTREL2_SRC_GIGE_GIGEHEARTBEAT_H
#define VANTREL2_SRC_GIGE_GIGEHEARTBEAT_H

#include <cstdint>

#include "src/shared/HALError.h"

// One heartbeat thread per camera record keeps the camera's control channel alive: it reads the
// heartbeat time-out register (then the control-privilege register, which some cameras alone
// count as a heartbeat) every half time-out, and after three failed beats in a row reports the
// camera lost, which the GigE bus-event threads turn into a bus reset.

// 2 for a null record. Starts the camera's heartbeat unless it has one; 0.
HALError gige_start_heartbeat(void* camera);

// 2 for a null record. Ends the camera's heartbeat, if any, and returns only once its thread
// has left the record (a beat still inside its transaction is waited for): 0.
HALError gige_stop_heartbeat(void* camera);

namespace hal {

// The wait between two beats for a heartbeat time-out register value (milliseconds): half of
// it, held between 100 ms and 5 s so that a time-out of 0 does not monopolise the GigE mutex
// and a huge one still finds a lost camera.
uint32_t gige_heartbeat_interval_ms(uint32_t timeoutRegister);

// Whether the record has a heartbeat entry, and how many heartbeat threads of the process are
// alive (for diagnostics and tests).
bool gige_has_heartbeat(void* camera);
uint32_t gige_heartbeat_threads();

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEHEARTBEAT_H
