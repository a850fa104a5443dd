#include "src/GigE/gige_entry.h"

#include "src/GigE/transport/gige_transport.h"

HALError HAL_GigEGetAsyncParameters(void* camera, uint32_t* timeoutUs, uint32_t* retries) {
    if (camera == nullptr || timeoutUs == nullptr || retries == nullptr) {
        return HalInvalidArgument;
    }
    *timeoutUs = gige_get_timeout(camera) * 1000;
    *retries = gige_get_retries(camera);
    return HalOk;
}

HALError HAL_GigESetAsyncParameters(void* camera, uint32_t timeoutUs, uint32_t retries) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    // A 0-ms time-out would make every receive fail at once (and cost the socket each time).
    const uint32_t milliseconds = timeoutUs / 1000;
    gige_set_timeout(camera, milliseconds == 0 ? 1 : milliseconds);
    gige_set_retries(camera, retries);
    return HalOk;
}
