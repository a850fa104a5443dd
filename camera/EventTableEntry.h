#ifndef VANTREL2_CAMERA_EVENTTABLEENTRY_H
#define VANTREL2_CAMERA_EVENTTABLEENTRY_H

#include <cstdint>
#include <string>

#include <vantrel2/Vantrel2Types.h>

namespace Vantrel2 {

// One event a camera model offers, as a row of the events table gives it, with the
// registration that an application made for it. Register addresses and values reach the
// camera as their low 32 bits.
struct EventTableEntry {
    EventCallback callback = nullptr;
    std::string eventName;
    uint64_t eventId = 0;
    uint64_t selectorRegister = 0;
    uint64_t selectorValue = 0;
    uint64_t notificationRegister = 0;
    uint64_t enableValue = 0;
    uint64_t disableValue = 0;
    const void* userData = nullptr;
    uint32_t userDataSize = 0;
    bool enabledOnCamera = false;
    bool registered = false;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_EVENTTABLEENTRY_H
