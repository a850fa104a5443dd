#ifndef VANTREL2_SRC_GIGE_GIGEADAPTERRECEIVELOOP_H
#define VANTREL2_SRC_GIGE_GIGEADAPTERRECEIVELOOP_H

#include <cstdint>

#include "src/GigE/GigEDriverThread.h"
#include "src/GigE/transport/AdapterCameraInfo.h"

namespace hal {

class GigEAdapterStream;

// The receive thread of an adapter camera's stream: whole images reach the completion callback;
// an incomplete one goes straight back to the driver.
class GigEAdapterReceiveLoop final : public GigEDriverThread {
  public:
    GigEAdapterReceiveLoop(AdapterCameraInfo* record, GigEAdapterStream* stream);

  private:
    void Loop() override;
    void Wake() override;
    void Finished(uint32_t token, uint32_t status, const uint8_t* frameInfo);

    AdapterCameraInfo* m_record;
    GigEAdapterStream* m_stream;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEADAPTERRECEIVELOOP_H
