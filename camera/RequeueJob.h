#ifndef VANTREL2_CAMERA_REQUEUEJOB_H
#define VANTREL2_CAMERA_REQUEUEJOB_H

#include <cstdint>
#include <memory>

#include "src/shared/HALBuffer.h"

namespace Vantrel2 {

// A released buffer waiting for the stream thread to give it back to the driver. It keeps its
// buffer array alive until it has run, and names that array so that a job of an earlier stream
// is never run in a later one.
struct RequeueJob {
    uint32_t bufferNumber = 0;
    std::shared_ptr<HALBufferArray> buffers;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_REQUEUEJOB_H
