#ifndef VANTREL2_CAMERA_BUFFERARRAYDELETER_H
#define VANTREL2_CAMERA_BUFFERARRAYDELETER_H

#include <cstdint>
#include <memory>

#include "src/shared/HALBuffer.h"

namespace Vantrel2 {

// Frees a stream's buffer set once its last holder lets go: the memory of every buffer the
// library allocated, the records and the set itself.
void bufferArrayDeleter(HALBufferArray* array);

// A buffer set of `count` records under shared ownership with bufferArrayDeleter; null when the
// records cannot be allocated.
std::shared_ptr<HALBufferArray> MakeBufferArray(uint32_t count);

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_BUFFERARRAYDELETER_H
