#ifndef VANTREL2_SRC_GIGE_GIGERESENDSENDER_H
#define VANTREL2_SRC_GIGE_GIGERESENDSENDER_H

#include "src/GigE/GvspResendSender.h"

struct GigECameraInfo;

namespace hal {

// PACKETRESEND for stream channel 0 on the camera's control socket, without an acknowledge.
// It does not take the GigE mutex: the control socket's send is safe beside a transaction
// that re-opens it after a time-out.
class GigEResendSender : public GvspResendSender {
  public:
    explicit GigEResendSender(GigECameraInfo* camera) : m_camera(camera) {}
    bool SendResend(uint16_t blockId, uint32_t first, uint32_t last) override;

  private:
    GigECameraInfo* m_camera;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGERESENDSENDER_H
