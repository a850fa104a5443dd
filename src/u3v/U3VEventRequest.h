#ifndef VANTREL2_SRC_U3V_U3VEVENTREQUEST_H
#define VANTREL2_SRC_U3V_U3VEVENTREQUEST_H

#include <cstdint>
#include <vector>

#include "platform/Overlapped.h"

// One event read posted with the driver: its record (with its own auto-reset event), the bytes
// received and a buffer of the channel's maximum event size.
struct U3VEventRequest {
    platform::Overlapped overlapped;
    uint32_t bytes = 0;
    uint32_t size = 0;
    std::vector<uint8_t> buffer;
};

#endif  // VANTREL2_SRC_U3V_U3VEVENTREQUEST_H
