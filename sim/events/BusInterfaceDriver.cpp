/*
 * Answers one control code with three fixed words, copied out whole as 12 bytes; a shorter output
 * buffer gets an error and none of the words.
 */
#include "sim/events/BusInterfaceDriver.h"

#include "platform/WinError.h"

namespace sim {

void BusInterfaceDriver::Handle(const std::shared_ptr<platform::DeviceRequest>& request) {
    if (request->Code() != kBusNumbers) {
        Complete(request, platform::kErrorInvalidFunction, 0);
        return;
    }
    if (request->OutputLength() < sizeof(m_words)) {
        Complete(request, platform::kErrorInsufficientBuffer, 0);
        return;
    }
    CompleteWithOutput(request, platform::kErrorSuccess, m_words, sizeof(m_words));
}

}  // namespace sim
