/*
 * Sets up a 1394 driver on a bus of its own, numbers cameras upwards from node 0 and maps request
 * node ids onto those numbers.
 */
#include "sim/virtual1394/Ieee1394VirtualDriver.h"

namespace sim {

Ieee1394VirtualDriver::Ieee1394VirtualDriver() : Ieee1394Driver(std::make_shared<Ieee1394Bus>()) {
    SetGenerationSupported(false);
}

uint32_t Ieee1394VirtualDriver::AddCamera(std::shared_ptr<IidcCamera> camera) {
    const uint32_t node = m_cameras++;
    Bus().SetNode(node, std::move(camera));
    return node;
}

// Succeeds even for a node without a camera; 0xFFC1 gives node 1.
bool Ieee1394VirtualDriver::ResolveNode(uint16_t nodeId, bool /*nodeDirected*/,
                                        uint32_t* number) const {
    *number = nodeId & 63u;
    return true;
}

uint16_t Ieee1394VirtualDriver::OwnNodeId() const {
    // The virtual device's own node follows its cameras.
    return static_cast<uint16_t>(0xFFC0 | (m_cameras & 63u));
}

}  // namespace sim
