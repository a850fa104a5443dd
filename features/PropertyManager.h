#ifndef VANTREL2_FEATURES_PROPERTYMANAGER_H
#define VANTREL2_FEATURES_PROPERTYMANAGER_H

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

#include "core/bus/IOBase.h"

namespace Vantrel2 {

// The camera's properties (brightness, shutter, gain, ...) through their inquiry, value and
// absolute-value registers, in camera units and, where the camera has an absolute-value block,
// in the physical unit of the property table.
//
// The record's `type` selects the property. Values go to the camera as given: the camera, not
// the library, holds them to the inquiry limits. No state is kept between calls, and a set is a
// read-modify-write of the value register that another caller of the same camera may come
// between. A failure leaves in the record whatever was filled before it.
class PropertyManager : public IOBase {
  public:
    PropertyManager() = default;
    ~PropertyManager() override = default;

    // Capabilities and integer range; the absolute range and the unit texts only where the
    // property is present with absolute values.
    Error GetPropertyInfo(PropertyInfo* info);
    // The current setting; `valueB` for white balance and shutter only, `absValue` 0 where the
    // camera has no absolute-value block.
    Error GetProperty(Property* prop);
    // `present` and `reserved` are not looked at. `broadcast` goes with every write; reads ask
    // this camera alone. A failed absolute set leaves the property under absolute control.
    Error SetProperty(const Property* prop, bool broadcast = false);

  private:
    // The command-register offset of the quadlet `byteOffset` bytes into the absolute-value
    // block at quadlet offset `q`; wraps when the block lies below the command registers.
    uint32_t AbsoluteBlockOffset(uint32_t q, uint32_t byteOffset);
};

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_PROPERTYMANAGER_H
