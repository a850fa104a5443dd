#ifndef VANTREL2_FEATURES_TRIGGER_H
#define VANTREL2_FEATURES_TRIGGER_H

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

#include "core/bus/IOBase.h"

namespace Vantrel2 {

// The camera's external trigger (TRIGGER_INQ, TRIGGER_MODE) and its software trigger. Setting a
// trigger first turns its source pin into an input in PIO_DIRECTION, the register the strobe
// outputs and the GPIO calls share; nothing makes that read-modify-write atomic against other
// callers of the same camera. No state is kept between calls.
//
// Broadcast reaches every camera of an IEEE-1394 bus; any other bus refuses it before the first
// access. Source and mode go to the camera as given, without a look at TRIGGER_INQ.
class Trigger : public IOBase {
  public:
    Trigger() = default;
    ~Trigger() override = default;

    // A failed read or an absent trigger clears the record.
    Error GetTriggerModeInfo(TriggerModeInfo* info);
    Error GetTriggerMode(TriggerMode* triggerMode);
    // The pin is switched for every call, also one that turns the trigger off. A pin that stays
    // an output (an output-only or opto-isolated pin) fails the call before TRIGGER_MODE is
    // written.
    Error SetTriggerMode(const TriggerMode* triggerMode, bool broadcast = false);
    // Fires whatever the trigger's state.
    Error FireSoftwareTrigger(bool broadcast = false);

  private:
    // Refuses broadcast where the bus cannot send it; success when it may go ahead.
    Error CheckBroadcast(bool broadcast);
};

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_TRIGGER_H
