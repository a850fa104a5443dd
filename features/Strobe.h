#ifndef VANTREL2_FEATURES_STROBE_H
#define VANTREL2_FEATURES_STROBE_H

#include <cstdint>

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

#include "core/bus/IOBase.h"

namespace Vantrel2 {

// The camera's strobe outputs: GPIO pins 0-3 driven as outputs, each with an inquiry and a
// control register in the strobe block the camera announces. Delay and duration are 12-bit
// register values, converted to and from times through one fixed piecewise-linear table.
//
// Strobe writes never broadcast. Setting a strobe leaves its pin an output in PIO_DIRECTION,
// which the trigger and the GPIO calls share; nothing makes those read-modify-writes atomic
// against other callers of the same camera. No state is kept between calls.
class Strobe : public IOBase {
  public:
    Strobe() = default;
    ~Strobe() override = default;

    // A camera without strobe outputs succeeds with `present` false. The pin drives as an output
    // while its inquiry is read, then gets its direction back, also when that read fails.
    Error GetStrobeInfo(StrobeInfo* info);
    // A camera without the output fails with "Strobe not supported.".
    Error GetStrobe(StrobeControl* control);
    // The pin is switched to output before delay and duration are converted, so a time out of
    // range fails with the pin already switched and the control register untouched.
    Error SetStrobe(const StrobeControl* control, bool broadcast = false);

    // Register value (0-4095) to time.
    static Error ValueToTime(uint32_t value, float* time);
    // Time (up to 63.93) to register value; a time at or below 0 gives 0.
    static Error TimeToValue(float time, uint32_t* value);
    // Zeroes everything but `source`.
    static void ClearStrobeControl(StrobeControl* control);

  private:
    enum class Presence { kPresent, kNoStrobe, kNoOutput };
    // Finds output `source`: the strobe block's quadlet offset and whether the output exists.
    // A read failure comes back wrapped.
    Error Locate(uint32_t source, uint32_t* blockOffset, Presence* presence);
};

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_STROBE_H
