#ifndef VANTREL2_IMAGING_PRIMITIVES_PRIMITIVEMEMORY_H
#define VANTREL2_IMAGING_PRIMITIVES_PRIMITIVEMEMORY_H

#include "imaging/primitives/PrimitiveTypes.h"

namespace Vantrel2 {
namespace primitives {

// Image buffers with 64-byte aligned rows: the row step chosen is written to *step. Null for a
// size of zero or less, or when memory runs out. Release with Free.
uint8_t* Malloc_8u_C1(long width, long height, std::ptrdiff_t* step);
uint8_t* Malloc_8u_C2(long width, long height, std::ptrdiff_t* step);
uint8_t* Malloc_8u_C3(long width, long height, std::ptrdiff_t* step);
uint8_t* Malloc_8u_C4(long width, long height, std::ptrdiff_t* step);
uint16_t* Malloc_16u_C3(long width, long height, std::ptrdiff_t* step);
void Free(void* buffer);

}  // namespace primitives
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_PRIMITIVEMEMORY_H
