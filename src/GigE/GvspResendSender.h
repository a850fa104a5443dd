#ifndef VANTREL2_SRC_GIGE_GVSPRESENDSENDER_H
#define VANTREL2_SRC_GIGE_GVSPRESENDSENDER_H

#include <cstdint>

namespace hal {

// Where the image assembly sends its packet-resend requests: PACKETRESEND on the camera's
// control socket, or a test's log.
class GvspResendSender {
  public:
    virtual ~GvspResendSender() = default;
    // Asks the camera to send payload packets `first` to `last` (24-bit ids) of `blockId`
    // again; false when the request did not go out whole.
    virtual bool SendResend(uint16_t blockId, uint32_t first, uint32_t last) = 0;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GVSPRESENDSENDER_H
