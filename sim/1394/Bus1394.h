#ifndef VANTREL2_SIM_1394_BUS1394_H
#define VANTREL2_SIM_1394_BUS1394_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/1394/PhyRegisterFile.h"
#include "sim/iidc/IidcCamera.h"
#include "sim/stream/IsoChannelBus.h"
#include "sim/stream/IsoTransmitter.h"

namespace sim {

// One simulated IEEE-1394 bus behind a host controller: its nodes (numbered from 0, the host
// is the last one), the bus generation, self-ID packets, PHY registers, the cycle timer, the
// controller's PCI configuration space and the answers of the bus-number request.
class Bus1394 {
  public:
    struct BusNumbers {
        uint32_t first = 0;
        uint32_t second = 0;
        uint32_t third = 0;
    };

    Bus1394();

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

    // Self-ID packet #0 of every node, in node order.
    std::vector<uint32_t> SelfIdPackets() const;
    // PHY register `reg` of node `number` (page and port select the paged registers 8-15).
    bool PhyRegister(uint32_t number, uint32_t page, uint32_t port, uint32_t reg,
                     uint32_t* value) const;
    // Registers a test sets or fails; they take precedence over the built-in answers.
    PhyRegisterFile& Phy() { return m_phy; }
    // The cycle-time register: seconds in bits 25-31, cycle count 12-24, cycle offset 0-11.
    uint32_t CycleTime() const;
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
    };

    mutable std::mutex m_mutex;
    std::vector<Node> m_nodes;
    PhyRegisterFile m_phy;
    std::atomic<bool> m_cycleTimeScripted{false};
    std::atomic<uint32_t> m_scriptedCycleTime{0};
    const std::shared_ptr<IsoChannelBus> m_iso = std::make_shared<IsoChannelBus>();
    BusNumbers m_numbers;
    std::array<uint8_t, 512> m_pci{};
    std::atomic<uint32_t> m_generation{1};
    std::atomic<uint32_t> m_resetsAfterAccess{0};
    const std::chrono::steady_clock::time_point m_start;
};

}  // namespace sim

#endif  // VANTREL2_SIM_1394_BUS1394_H
