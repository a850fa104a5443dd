#ifndef VANTREL2_SRC_GIGE_GIGEFILTERGRABLOOP_H
#define VANTREL2_SRC_GIGE_GIGEFILTERGRABLOOP_H

#include <cstdint>

#include "src/GigE/GigEDriverThread.h"
#include "src/GigE/transport/IsoPrivateGigEInfo.h"

namespace hal {

class GigEFilterDriverObject;

// The thread of a stream that a GigE filter driver receives: it waits for the images the
// driver finished, fills in their buffer records and calls the completion callback.
class GigEFilterGrabLoop final : public GigEDriverThread {
  public:
    GigEFilterGrabLoop(IsoPrivateGigEInfo* stream, GigEFilterDriverObject* driver);

  private:
    void Loop() override;
    void Complete(uint32_t token, uint32_t status, const uint8_t* frameInfo);

    IsoPrivateGigEInfo* m_stream;
    GigEFilterDriverObject* m_driver;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEFILTERGRABLOOP_H
