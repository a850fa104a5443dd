#ifndef VANTREL2_CAMERA_COMPLETIONRECORD_H
#define VANTREL2_CAMERA_COMPLETIONRECORD_H

#include <cstdint>

#include "src/shared/HALBuffer.h"

namespace Vantrel2 {

// One completed piece of a stream buffer as the stream object queues it. The pointer is valid
// while the stream's buffer array lives, and the queues are emptied whenever a stream stops.
struct CompletionRecord {
    uint32_t piece = 0;           // the buffer's piece when it was reported
    HALBuffer* buffer = nullptr;  // the buffer the piece belongs to
    uint32_t status = 0;          // 0 complete, 30 incomplete or inconsistent, else as reported
    // The buffer's fields as the completion reported them: the lower layer goes on writing the
    // buffer of a partial image while the application looks at it.
    uint32_t receivedSize = 0;
    uint32_t blockId = 0;
    uint64_t timeStamp = 0;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_COMPLETIONRECORD_H
