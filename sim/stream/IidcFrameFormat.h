#ifndef VANTREL2_SIM_STREAM_IIDCFRAMEFORMAT_H
#define VANTREL2_SIM_STREAM_IIDCFRAMEFORMAT_H

#include <cstdint>

#include "sim/iidc/IidcCamera.h"
#include "sim/stream/FrameSource.h"

namespace sim {

// The frames an IIDC camera sends in its current format: a fixed video mode at its frame rate,
// or a Format 7 region in its colour coding, one packet of the programmed size per bus cycle.
struct IidcFrameShape {
    bool known = false;  // false: the format registers name nothing the camera can send
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t frameBytes = 0;
    uint32_t periodMicroseconds = 0;  // 0: as fast as the receiver takes them
};

// Read from the stored format registers (CUR_V_FORMAT, CUR_V_MODE, CUR_V_FRM_RATE and the
// current Format 7 mode's block), without bus accesses.
IidcFrameShape CurrentFrameShape(IidcCamera& camera);

// Gives `source` the camera's current shape, unless a test configured the source itself.
void FollowFrameShape(IidcCamera& camera, FrameSource& source);

}  // namespace sim

#endif  // VANTREL2_SIM_STREAM_IIDCFRAMEFORMAT_H
