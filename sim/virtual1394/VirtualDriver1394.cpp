/*
 * Sets up a 1394 driver on its own bus, where cameras take consecutive node numbers from 0.
 */
#include "sim/virtual1394/VirtualDriver1394.h"

namespace sim {

VirtualDriver1394::VirtualDriver1394() : Ieee1394Driver(std::make_shared<Bus1394>()) {
    SetGenerationSupported(false);
}

uint32_t VirtualDriver1394::AddCamera(std::shared_ptr<IidcCamera> camera) {
    const uint32_t node = m_cameras++;
    Bus().SetNode(node, std::move(camera));
    return node;
}

bool VirtualDriver1394::ResolveNode(uint16_t nodeId, bool /*nodeDirected*/,
                                    uint32_t* number) const {
    *number = nodeId & 63u;
    return true;
}

// The low six bits hold the camera count, the first number not yet given out: two cameras give
// 0xFFC2.
uint16_t VirtualDriver1394::OwnNodeId() const {
    // The virtual device's own node follows its cameras.
    return static_cast<uint16_t>(0xFFC0 | (m_cameras & 63u));
}

}  // namespace sim
