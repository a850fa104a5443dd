#ifndef VANTREL2_SIM_1394_BUS1394_H
#define VANTREL2_SIM_1394_BUS1394_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/1394/BusCycleClock.h"
#include "sim/1394/PhyRegisterFile.h"
#include "sim/iidc/IidcCamera.h"
#include "sim/stream/IsoChannelBus.h"
#include "sim/stream/IsoTransmitter.h"

namespace sim {

// One simulated IEEE-1394 bus behind a host controller: its nodes (numbered from 0, the host
// is the last one), the bus generation, self-ID packets, PHY registers, the cycle timer, the
// controller's PCI configuration space and the answers of the bus-number request.
class Ieee1394Bus {
  public:
    struct BusNumbers {
        uint32_t first = 0;
        uint32_t second = 0;
        uint32_t third = 0;
    };

    static constexpr uint32_t kMaxPorts = 27;

    Ieee1394Bus();

    // Node `number` with a device (a camera, or any node with a ROM), or without one (the host,
    // a hub). Missing lower node numbers are filled with device-less nodes.
    void SetNode(uint32_t number, std::shared_ptr<IidcCamera> device);
    // The node stays in the topology but its device no longer answers.
    void RemoveDevice(uint32_t number);
    std::shared_ptr<IidcCamera> Device(uint32_t number) const;
    // The isochronous channels of the bus, and the transmitter of node `number`'s camera.
    const std::shared_ptr<IsoChannelBus>& IsoChannels() const { return m_iso; }
    std::shared_ptr<IsoTransmitter> Transmitter(uint32_t number) const;
    uint32_t NodeCount() const;

    // Asynchronous access to node `number`; false when nothing acknowledges.
    bool Read(uint32_t number, uint64_t address, uint32_t* value);
    bool Write(uint32_t number, uint64_t address, uint32_t value);
    // A write to every node that has a device.
    void Broadcast(uint64_t address, uint32_t value);

    uint32_t Generation() const { return m_generation.load(); }
    // A bus reset: the generation goes up and the self-IDs are sent again.
    void Reset();
    // The bus resets right after the next `count` asynchronous accesses or cycle-time reads (one
    // reset each), so a test can put a reset between an access and the generation read after it.
    void ResetAfterNextAccesses(uint32_t count) { m_resetsAfterAccess.store(count); }
    // Drivers call this after each asynchronous access.
    void AccessDone();

    // The bus's tree. Until a link is set the nodes form a chain in node order: port 0 of each
    // node to port 1 of the next, the last node the root. Once one is set, the links set are the
    // tree: node `number` hangs off port `parentPort` of node `parent` by its own port
    // `ownPort`. False (nothing changed) for an unknown node, a parent that is not a higher
    // node, a port beyond a node's port count or a port already linked. Self-IDs of a tree
    // whose numbers do not follow the self-ID order (children below their parent, a subtree's
    // nodes contiguous, lower ports first) are what real buses never send.
    bool LinkToParent(uint32_t number, uint32_t parent, uint32_t parentPort, uint32_t ownPort = 0);
    // The number of ports of node `number`, 1 to 27 (3 unless set); false when out of range or
    // a linked port would be lost.
    bool SetPortCount(uint32_t number, uint32_t ports);
    // The self-ID packets of every node, in node order (the root last): packet 0 with ports
    // 0-2 and, for a node with more ports, extended packets of 8 ports each, every packet but a
    // node's last with the more-packets bit. Port fields: 10 to the parent, 11 to a child, 01
    // unconnected, 00 absent.
    std::vector<uint32_t> SelfIdPackets() const;
    // PHY register `reg` of node `number` (page and port select the paged registers 8-15).
    bool PhyRegister(uint32_t number, uint32_t page, uint32_t port, uint32_t reg,
                     uint32_t* value) const;
    // Registers a test sets or fails; they take precedence over the built-in answers.
    PhyRegisterFile& Phy() { return m_phy; }
    // The cycle-time register: seconds in bits 25-31, cycle count 12-24, cycle offset 0-11.
    uint32_t CycleTime() const;
    // The bus's cycle clock, which the cycle-time register reads and every camera of the bus
    // stamps its frames from.
    const std::shared_ptr<BusCycleClock>& Clock() const { return m_clock; }
    // A fixed answer of the cycle-time register instead of the running clock.
    void ScriptCycleTime(uint32_t raw) {
        m_scriptedCycleTime.store(raw);
        m_cycleTimeScripted.store(true);
    }

    BusNumbers Numbers() const;
    void SetNumbers(const BusNumbers& numbers);

    // PCI configuration space of the host controller: a power-management capability and then a
    // PCI Express capability whose current link speed is `speed` (1 = 2.5 GT/s, 2 = 5 GT/s);
    // speed 0 leaves the PCI Express capability out.
    void SetPcieLinkSpeed(uint32_t speed);
    std::array<uint8_t, 512> PciConfig() const;

  private:
    struct Node {
        std::shared_ptr<IidcCamera> device;
        std::shared_ptr<IsoTransmitter> transmitter;
        uint32_t ports = 3;
        bool linked = false;  // to `parent`, when the bus has a tree of its own
        uint32_t parent = 0;
        uint32_t parentPort = 0;
        uint32_t ownPort = 0;
    };

    // The port field of every port of every node. Requires m_mutex.
    std::vector<std::vector<uint32_t>> PortCodes() const;

    mutable std::mutex m_mutex;
    std::vector<Node> m_nodes;
    bool m_tree = false;  // false: the chain in node order
    PhyRegisterFile m_phy;
    std::atomic<bool> m_cycleTimeScripted{false};
    std::atomic<uint32_t> m_scriptedCycleTime{0};
    const std::shared_ptr<IsoChannelBus> m_iso = std::make_shared<IsoChannelBus>();
    BusNumbers m_numbers;
    std::array<uint8_t, 512> m_pci{};
    std::atomic<uint32_t> m_generation{1};
    std::atomic<uint32_t> m_resetsAfterAccess{0};
    const std::shared_ptr<BusCycleClock> m_clock = std::make_shared<BusCycleClock>();
};

}  // namespace sim

#endif  // VANTREL2_SIM_1394_BUS1394_H
