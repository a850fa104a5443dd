#ifndef VANTREL2_SIM_VIRTUAL1394_VIRTUALDRIVER1394_H
#define VANTREL2_SIM_VIRTUAL1394_VIRTUALDRIVER1394_H

#include <cstdint>
#include <memory>

#include "sim/1394/Ieee1394Bus.h"
#include "sim/1394/Ieee1394Driver.h"
#include "sim/iidc/IidcCamera.h"

namespace sim {

// The maker's virtual IEEE-1394 driver: the interface of a virtual device that a host
// controller carries once the Windows IEEE-1394 bus interface added it. It presents cameras on
// nodes 0 to k-1 of a bus of its own; a request's node id always names a node by its low six
// bits, and a node without a camera does not acknowledge, which ends a walk over the nodes. It
// does not keep a bus generation (the generation request is refused with 1).
class Ieee1394VirtualDriver : public Ieee1394Driver {
  public:
    Ieee1394VirtualDriver();

    // The next camera, at the next node number; answers that number.
    uint32_t AddCamera(std::shared_ptr<IidcCamera> camera);
    uint32_t CameraCount() const { return m_cameras; }

  protected:
    bool ResolveNode(uint16_t nodeId, bool nodeDirected, uint32_t* number) const override;
    uint16_t OwnNodeId() const override;

  private:
    uint32_t m_cameras = 0;
};

}  // namespace sim

#endif  // VANTREL2_SIM_VIRTUAL1394_VIRTUALDRIVER1394_H
