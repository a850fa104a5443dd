#ifndef VANTREL2_CAMERA_CALLBACKTHREADSTATE_H
#define VANTREL2_CAMERA_CALLBACKTHREADSTATE_H

#include <cstdint>

#include "platform/Mutex.h"

namespace Vantrel2 {

// What an image-callback thread waits on. The stream object and each of its callback threads
// own it together, so that a thread told to stop from inside its own callback (where it cannot
// be joined) still has its wait state after the stream object is gone.
struct CallbackThreadState {
    platform::Mutex pendingCallbacksMutex;
    platform::ConditionVariable callbackCondition;
    // Raised by every start and stop of a callback thread; a thread runs while it holds the
    // current value, so a stopped thread that has not left yet never takes work meant for its
    // successor.
    uint64_t run GUARDED_BY(pendingCallbacksMutex) = 0;
    uint32_t pendingCallbacks GUARDED_BY(pendingCallbacksMutex) = 0;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_CALLBACKTHREADSTATE_H
