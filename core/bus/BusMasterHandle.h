#ifndef VANTREL2_CORE_BUS_BUSMASTERHANDLE_H
#define VANTREL2_CORE_BUS_BUSMASTERHANDLE_H

#include <cstdint>
#include <memory>
#include <vector>

#include <vantrel2/Vantrel2Types.h>

#include "core/bus/HardwareInterface.h"

namespace Vantrel2 {

// One enumerated camera or IEEE-1394 bus device. Deleting a handle only drops its reference on
// the interface object; closing the object (and so freeing the layer's record) is always an
// explicit step before, so a holder of the interface elsewhere sees a closed object, never a
// freed one.
struct BusMasterHandle {
    uint32_t serialNumber = 0;
    HVNGuid guid;
    std::shared_ptr<HardwareInterface> hwInterface;
};

// Lists share their handles: a handle that arrived in a pass is in the camera list and in that
// pass's arrival list at once.
using BusMasterHandleList = std::vector<std::shared_ptr<BusMasterHandle>>;

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_BUSMASTERHANDLE_H
