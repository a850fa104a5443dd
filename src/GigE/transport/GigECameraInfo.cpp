/*
 * Builds a socket-path record from the transport settings and turns serial-number text into a
 * number.
 */
#include "src/GigE/transport/GigECameraInfo.h"

#include "src/shared/HalSettings.h"

GigECameraInfo::GigECameraInfo(uint32_t recordKind)
    : GigERecord(recordKind), socketLock(std::make_shared<std::mutex>()) {
    const uint32_t timeout = HAL_GetGigEAsyncTimeout();
    // A configured 0 also becomes 100 ms, whereas 0 retries is kept as 0 below.
    timeoutMs = timeout == 0 ? 100 : timeout;
    const uint32_t configuredRetries = HAL_GetGigENumberOfRetries();
    retries = configuredRetries == 0xFFFFFFFFu ? 3 : configuredRetries;
}

GigECameraInfo::~GigECameraInfo() = default;

namespace hal {

uint32_t gige_parse_serial_number(const char* text, size_t fieldSize) {
    if (text == nullptr) {
        return 0;
    }
    // 64 bits let the overflow show: 4294967295 is returned, 4294967296 gives 0.
    uint64_t value = 0;
    for (size_t i = 0; i < fieldSize && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > 0xFFFFFFFFull) {
            return 0;
        }
    }
    return static_cast<uint32_t>(value);
}

}  // namespace hal
