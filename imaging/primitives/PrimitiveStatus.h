#ifndef VANTREL2_IMAGING_PRIMITIVES_PRIMITIVESTATUS_H
#define VANTREL2_IMAGING_PRIMITIVES_PRIMITIVESTATUS_H

namespace Vantrel2 {
namespace primitives {

// Every primitive answers a status: 0 is success, a negative value names what was refused.
enum PrimitiveStatus : int {
    StatusOk = 0,
    StatusSizeErr = -6,         // a width or height below 1, or a size too large to address
    StatusNullPtrErr = -8,      // a null pointer argument
    StatusMemAllocErr = -9,     // memory could not be allocated
    StatusStepErr = -14,        // a row step shorter than a row of pixels
    StatusHistoLevelsErr = -15  // fewer than two histogram levels
};

}  // namespace primitives
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_PRIMITIVESTATUS_H
