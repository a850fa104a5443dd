// The two bus-tree builders over driver data that says anything: the first byte picks the
// builder, the rest are self-ID quadlets as the topology map holds them (most significant byte
// first), or USB 3 topology records of 16 bytes. Each record is copied into its own exactly
// sized buffer so a read past the end is caught. Every tree must have no more nodes than
// records, plus the host-controller and group nodes of a USB tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus/TopologyBuilders.h"

namespace {

size_t CountNodes(const Vantrel2::TopologyNode& node) {
    size_t count = 1;
    for (unsigned int i = 0; i < node.GetNumChildren(); ++i) {
        count += CountNodes(node.GetChild(i));
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool usb = (data[0] & 1) != 0;
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;
    if (!usb) {
        const size_t count = bodySize / 4;
        std::vector<uint32_t> packets(count);
        if (count > 0) {
            std::memcpy(packets.data(), body, count * 4);
        }
        Vantrel2::TopologyNode tree;
        Vantrel2::TopologyBuilders::Build1394Topology(&tree, static_cast<uint32_t>(count),
                                                      count > 0 ? packets.data() : nullptr);
        if (count > 0 && CountNodes(tree) > count) {
            std::abort();
        }
        return 0;
    }
    const size_t count = bodySize / sizeof(UsbSelfId);
    std::vector<UsbSelfId> records(count);
    if (count > 0) {
        std::memcpy(records.data(), body, count * sizeof(UsbSelfId));
    }
    const Vantrel2::TopologyNode tree = Vantrel2::TopologyBuilders::BuildUsbHostControllerTree(
        count > 0 ? records.data() : nullptr, static_cast<uint32_t>(count));
    // The controller, one node per root-port group and at most one per record.
    if (CountNodes(tree) > 1 + 2 * count) {
        std::abort();
    }
    return 0;
}
