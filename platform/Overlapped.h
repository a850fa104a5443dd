#ifndef VANTREL2_PLATFORM_OVERLAPPED_H
#define VANTREL2_PLATFORM_OVERLAPPED_H

#include <cstdint>

#include "platform/Handle.h"

namespace platform {

// The caller's record of one overlapped device request. The platform writes the status and the
// byte count at completion, then sets the event (when there is one). It must stay valid, and
// must not be reused, until the request has completed.
struct Overlapped {
    uint32_t internalStatus = 0;  // 997 while pending, then the completion's error code
    uint32_t internalBytes = 0;
    Handle event = nullptr;
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_OVERLAPPED_H
