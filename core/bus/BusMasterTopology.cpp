// The bus-topology tree of the bus registry, built from its lists and the drivers' topology reads.

#include <algorithm>
#include <map>
#include <vector>

#include "core/InternalError.h"
#include "core/bus/BusMaster.h"
#include "core/bus/GigEInterface.h"
#include "core/bus/TopologyBuilders.h"

namespace Vantrel2 {
namespace {

using TopologyBuilders::PortList;

// Besides plain success, the tree code needs to recognise "not supported", which turns a USB 3
// camera into a simple leaf instead of dropping it.
constexpr HALError kHalOk = 0;
constexpr HALError kHalNotSupported = 20;

// The children and ports one bus node will get.
struct BusCollector {
    // The port list starts with the link to the parent, so children[i] belongs to ports[i + 1].
    // GetTopology clears that first entry for the host, which has no parent.
    std::vector<TopologyNode> children;
    PortList ports{TopologyNode::PortConnectedToParent};

    // Children and ports grow together here; adding to one alone would break their pairing.
    void AddLeaf(TopologyNode node) {
        children.push_back(std::move(node));
        ports.push_back(TopologyNode::PortConnectedToChild);
    }
};

// A camera node with nothing below it: the camera's own port to its bus.
TopologyNode PlainCameraNode(const BusMasterHandle& camera, int deviceId, InterfaceType type) {
    TopologyNode node(camera.guid, deviceId, TopologyNode::NodeTypeCamera, type);
    node.AddPortType(TopologyNode::PortConnectedToParent);
    return node;
}

// What one pass over the camera list has built so far for the trees of its buses.
struct TreeState {
    BusCollector ieee1394;
    BusCollector usb2;
    BusCollector usb3;
    BusCollector gige;
    std::vector<uint32_t> builtIeee1394Buses;             // position = child of ieee1394
    std::map<uint32_t, std::vector<uint32_t>> nodeWords;  // per IEEE-1394 bus value
    std::map<uint32_t, size_t> usb3Trees;                 // bus value -> child of usb3
};

void MarkCamera(TopologyNode* tree, const BusMasterHandle& camera,
                const std::vector<uint32_t>& words) {
    // A camera whose serial number is not among its bus's words stays unmarked rather than
    // marking whichever device sits at node 0.
    const int node = TopologyBuilders::FindNodeNumber(words, camera.serialNumber);
    if (node >= 0) {
        tree->AssignGuidToNode(camera.guid, node);
    }
}

// The first camera on a bus builds the tree for the whole bus, and later cameras on it only mark
// their node. A failed read adds nothing for this camera.
void AddIeee1394Camera(const BusMasterHandle& camera, const BusMasterHandleList& devices,
                       TreeState* state) {
    HardwareInterface& device = *camera.hwInterface;
    uint32_t node = 0;
    uint32_t bus = 0;
    uint32_t count = 0;
    // Without a buffer this call serves as a probe for the bus value and the number of packets to
    // allocate.
    if (device.ReadTopologyMap(&node, &bus, &count, nullptr) != kHalOk) {
        return;
    }
    const auto built =
        std::find(state->builtIeee1394Buses.begin(), state->builtIeee1394Buses.end(), bus);
    if (built != state->builtIeee1394Buses.end()) {
        // The position in the bus list is also the child's index, because both are appended
        // together once a tree is complete.
        const size_t position = static_cast<size_t>(built - state->builtIeee1394Buses.begin());
        MarkCamera(&state->ieee1394.children[position], camera, state->nodeWords[bus]);
        return;
    }
    std::vector<uint32_t> words(count, 0);
    device.ReadNodeGuids(words);
    state->nodeWords[bus] = words;
    std::vector<uint32_t> packets(count, 0);
    uint32_t capacity = count;
    // Leaving here does not record the bus as built, so the next camera on the same bus tries
    // again.
    if (count == 0 || device.ReadTopologyMap(&node, &bus, &capacity, packets.data()) != kHalOk) {
        return;
    }
    TopologyNode tree;
    // The second read may report more packets than the buffer holds: with count 4 and capacity 6,
    // only 4 are used.
    if (TopologyBuilders::Build1394Topology(&tree, std::min(capacity, count), packets.data()) !=
        ErrorOk) {
        return;
    }
    MarkCamera(&tree, camera, words);
    // Devices are placed by the node number their driver reports, not by serial number as cameras
    // are. Those on another bus, without an interface or with a failing query are passed over.
    for (const auto& handle : devices) {
        uint32_t busIndex = 0;
        uint32_t busValue = 0;
        uint32_t deviceNode = 0;
        if (handle->hwInterface &&
            handle->hwInterface->GetBusNodeInfo(&busIndex, &busValue, &deviceNode) == kHalOk &&
            busValue == bus) {
            tree.AssignGuidToNode(handle->guid, static_cast<int>(deviceNode),
                                  TopologyNode::NodeTypeDevice);
        }
    }
    // These two steps belong together and come last; a bus recorded without its child would shift
    // the positions that later cameras rely on.
    state->ieee1394.AddLeaf(std::move(tree));
    state->builtIeee1394Buses.push_back(bus);
}

// Works like the IEEE-1394 case, but the driver gives the camera's node number directly, so no
// serial number search is needed.
void AddUsb3Camera(const BusMasterHandle& camera, TreeState* state) {
    HardwareInterface& device = *camera.hwInterface;
    uint32_t node = 0;
    uint32_t bus = 0;
    uint32_t count = 0;
    const HALError probe = device.ReadUsbTopology(&node, &bus, &count, nullptr);
    // Such a camera hangs directly under the USB 3 bus. These leaves share the child list with
    // host-controller trees, which is why usb3Trees maps a bus value to a child index instead of
    // relying on build order.
    if (probe == kHalNotSupported) {
        const int deviceId = static_cast<int>(state->usb3.children.size());
        state->usb3.AddLeaf(PlainCameraNode(camera, deviceId, InterfaceUsb3));
        return;
    }
    if (probe != kHalOk) {
        return;
    }
    const auto built = state->usb3Trees.find(bus);
    if (built != state->usb3Trees.end()) {
        state->usb3.children[built->second].AssignGuidToNode(camera.guid, static_cast<int>(node));
        return;
    }
    std::vector<UsbSelfId> records(count);
    uint32_t capacity = count;
    if (count == 0 || device.ReadUsbTopology(&node, &bus, &capacity, records.data()) != kHalOk) {
        return;
    }
    // The layer reports the driver's count, which may exceed what it copied.
    TopologyNode tree =
        TopologyBuilders::BuildUsbHostControllerTree(records.data(), std::min(capacity, count));
    tree.AssignGuidToNode(camera.guid, static_cast<int>(node));
    // The size must be taken before AddLeaf: with two children present, the new tree becomes child
    // 2.
    state->usb3Trees[bus] = state->usb3.children.size();
    state->usb3.AddLeaf(std::move(tree));
}

void AddBusNode(BusCollector* collector, InterfaceType type, BusCollector* root) {
    // A bus type without cameras gets no node at all, rather than an empty one.
    if (collector->children.empty()) {
        return;
    }
    TopologyNode bus(HVNGuid(), 0, TopologyNode::NodeTypeBus, type);
    TopologyBuilders::AddChildren(&bus, collector->children);
    TopologyBuilders::AddPortTypes(&bus, collector->ports);
    root->children.push_back(std::move(bus));
    root->ports.push_back(TopologyNode::PortConnectedToChild);
}

}  // namespace

// Sorts the cameras into four bus collectors, then hangs the non-empty ones under a host node. The
// list mutex stays held during the driver reads, so the handles cannot change under the pass.
Error BusMaster::GetTopology(TopologyNode* root) {
    platform::MutexLock lists(m_listMutex);
    if (root == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid topology node address.");
    }
    {
        // Taken inside the list mutex and released straight after the check. Code that needs both
        // must keep this order, or two threads could block each other.
        platform::MutexLock state(m_stateMutex);
        if (!m_initialized) {
            return VT2_ERROR(ErrorNotInitialized, "Object not initialized.");
        }
    }
    TreeState state;
    for (const auto& camera : m_cameras) {
        if (!camera->hwInterface) {
            continue;
        }
        switch (camera->hwInterface->GetInterfaceType()) {
            case InterfaceUsb2:
                state.usb2.AddLeaf(PlainCameraNode(
                    *camera, static_cast<int>(state.usb2.children.size()), InterfaceUsb2));
                break;
            case InterfaceGigE:
                state.gige.AddLeaf(PlainCameraNode(
                    *camera, static_cast<int>(state.gige.children.size()), InterfaceGigE));
                break;
            case InterfaceUsb3:
                AddUsb3Camera(*camera, &state);
                break;
            case InterfaceIeee1394:
                // A GigE camera of the older register protocol hangs under the GigE bus.
                if (dynamic_cast<GigEInterface*>(camera->hwInterface.get()) != nullptr) {
                    // The node keeps the type InterfaceIeee1394 although its parent is the GigE
                    // bus.
                    state.gige.AddLeaf(PlainCameraNode(
                        *camera, static_cast<int>(state.gige.children.size()), InterfaceIeee1394));
                } else {
                    AddIeee1394Camera(*camera, m_devices, &state);
                }
                break;
            default:
                break;
        }
    }
    BusCollector host;
    host.ports.clear();
    // This call order fixes the order of the buses below the host.
    AddBusNode(&state.ieee1394, InterfaceIeee1394, &host);
    AddBusNode(&state.usb2, InterfaceUsb2, &host);
    AddBusNode(&state.usb3, InterfaceUsb3, &host);
    AddBusNode(&state.gige, InterfaceGigE, &host);
    // The tree is completed in a local node and then copied, so an early error return leaves the
    // caller's node as it was.
    TopologyNode tree(HVNGuid(), 0, TopologyNode::NodeTypeHost, InterfaceUnknown);
    TopologyBuilders::AddChildren(&tree, host.children);
    TopologyBuilders::AddPortTypes(&tree, host.ports);
    *root = tree;
    return VT2_OK();
}

}  // namespace Vantrel2
