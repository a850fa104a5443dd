#ifndef VANTREL2_CAMERA_SYNCCAPTURECOMPARISON_H
#define VANTREL2_CAMERA_SYNCCAPTURECOMPARISON_H

#include <vantrel2/Vantrel2Types.h>

namespace Vantrel2 {

// Whether the first images of a synchronised start were taken on the same bus cycles. Only the
// cycle seconds and cycle count take part; the distance is taken across the 128-second wrap of
// the cycle-seconds field.
class SyncCaptureComparison {
  public:
    static constexpr long long kCyclesPerSecond = 8000;
    // Cameras this many cycles apart or closer count as synchronised.
    static constexpr long long kToleranceCycles = 5;

    // Whether `other` is more than the tolerance away from `reference`.
    static bool OutOfStep(const TimeStamp& reference, const TimeStamp& other);
    // Whether any of the cameras from the second on is out of step with the first; every one is
    // compared, also after the first one out of step. Fewer than two cameras are in step.
    static bool AnyOutOfStep(const TimeStamp* stamps, unsigned int count);
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_SYNCCAPTURECOMPARISON_H
