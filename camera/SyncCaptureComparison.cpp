#include "camera/SyncCaptureComparison.h"

#include <cstdlib>

namespace Vantrel2 {

namespace {

// Half the 128-second span of the cycle-seconds field, in cycles: a distance d is taken as
// 512000 - | 512000 - |d| |, the shorter way round.
constexpr long long kHalfWrapCycles = 64 * SyncCaptureComparison::kCyclesPerSecond;

}  // namespace

bool SyncCaptureComparison::OutOfStep(const TimeStamp& reference, const TimeStamp& other) {
    const long long d =
        (static_cast<long long>(reference.cycleSeconds) -
         static_cast<long long>(other.cycleSeconds)) *
            kCyclesPerSecond +
        (static_cast<long long>(reference.cycleCount) - static_cast<long long>(other.cycleCount));
    return std::llabs(kHalfWrapCycles - std::llabs(d)) < kHalfWrapCycles - kToleranceCycles;
}

bool SyncCaptureComparison::AnyOutOfStep(const TimeStamp* stamps, unsigned int count) {
    bool outOfStep = false;
    for (unsigned int i = 1; i < count; ++i) {
        if (OutOfStep(stamps[0], stamps[i])) {
            outOfStep = true;
        }
    }
    return outOfStep;
}

}  // namespace Vantrel2
