/*
 * Defines the base class's constructor and destructor, both defaulted, out of line.
 */
#include <vantrel2/CameraBase.h>

namespace Vantrel2 {

CameraBase::CameraBase() = default;

CameraBase::~CameraBase() = default;

}  // namespace Vantrel2
