/*
 * Answers a driver's bus requests from a table of simulated nodes indexed by node number. SetNode
 * fills the table and ties a camera to the shared isochronous channels; Read, Write and Broadcast
 * find devices there and pass the access to their registers. m_mutex guards the table, the bus
 * numbers and the PCI bytes, while the generation, the scheduled resets and the scripted cycle
 * time are atomics. A driver calls AccessDone after an access, and a scheduled reset takes effect
 * there, before the driver reads the generation again.
 */
#include "sim/1394/Bus1394.h"

#include "sim/stream/IidcIsoRegisters.h"

namespace sim {

Bus1394::Bus1394() : m_start(std::chrono::steady_clock::now()) {
    // A made-up controller of our own: vendor 0x1A5E, device 0x1394.
    m_pci[0] = 0x5E;
    m_pci[1] = 0x1A;
    m_pci[2] = 0x94;
    m_pci[3] = 0x13;
    SetPcieLinkSpeed(1);
}

void Bus1394::SetNode(uint32_t number, std::shared_ptr<IidcCamera> device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A 1394 bus has room for node numbers 0 to 62, as 63 is the broadcast address; a larger
    // number is ignored.
    if (number >= 63) {
        return;
    }
    if (m_nodes.size() <= number) {
        m_nodes.resize(number + 1);
    }
    // The transmitter has to be attached before the move on the next line empties device.
    m_nodes[number].transmitter = device ? AttachIsoTransmitter(*device, m_iso) : nullptr;
    m_nodes[number].device = std::move(device);
}

void Bus1394::RemoveDevice(uint32_t number) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (number < m_nodes.size()) {
        m_nodes[number].device.reset();
        m_nodes[number].transmitter.reset();
    }
}

std::shared_ptr<IsoTransmitter> Bus1394::Transmitter(uint32_t number) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return number < m_nodes.size() ? m_nodes[number].transmitter : nullptr;
}

std::shared_ptr<IidcCamera> Bus1394::Device(uint32_t number) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return number < m_nodes.size() ? m_nodes[number].device : nullptr;
}

uint32_t Bus1394::NodeCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_nodes.size());
}

bool Bus1394::Read(uint32_t number, uint64_t address, uint32_t* value) {
    // Device returns its own reference and drops the lock, so the register access runs unlocked
    // and the camera stays alive even if RemoveDevice runs meanwhile.
    std::shared_ptr<IidcCamera> device = Device(number);
    return device && device->Registers().Read(address, value);
}

bool Bus1394::Write(uint32_t number, uint64_t address, uint32_t value) {
    std::shared_ptr<IidcCamera> device = Device(number);
    return device && device->Registers().Write(address, value);
}

void Bus1394::Broadcast(uint64_t address, uint32_t value) {
    // The devices are collected under the lock and written after it, so a register write that
    // calls back into the bus cannot deadlock.
    std::vector<std::shared_ptr<IidcCamera>> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Node& node : m_nodes) {
            if (node.device) {
                devices.push_back(node.device);
            }
        }
    }
    for (const auto& device : devices) {
        device->Registers().Write(address, value, true);
    }
}

void Bus1394::Reset() {
    ++m_generation;
}

void Bus1394::AccessDone() {
    uint32_t pending = m_resetsAfterAccess.load();
    while (pending != 0) {
        // A failed exchange reloads pending, so concurrent calls use up one reset each and the
        // count cannot drop below 0. With 2 scheduled, the first two calls reset the bus and the
        // third does nothing.
        if (m_resetsAfterAccess.compare_exchange_weak(pending, pending - 1)) {
            Reset();
            return;
        }
    }
}

std::vector<uint32_t> Bus1394::SelfIdPackets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint32_t> packets;
    const uint32_t count = static_cast<uint32_t>(m_nodes.size());
    for (uint32_t n = 0; n < count; ++n) {
        // A daisy chain towards the root (the host, the last node): port 0 to the parent,
        // port 1 to the child.
        const uint32_t parentPort = n + 1 < count ? 3u : 0u;
        const uint32_t childPort = n > 0 ? 2u : 1u;
        // Bits 24-29 hold the node number, bit 22 says the link is active, bits 16-21 give gap
        // count 63 and bits 14-15 speed S400.
        uint32_t packet = (2u << 30) | (n << 24) | (1u << 22) | (0x3Fu << 16) | (2u << 14) |
                          (parentPort << 6) | (childPort << 4) | (1u << 2);
        packets.push_back(packet);
    }
    return packets;
}

bool Bus1394::PhyRegister(uint32_t number, uint32_t page, uint32_t port, uint32_t reg,
                          uint32_t* value) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (number >= m_nodes.size() || reg > 15) {
        return false;
    }
    // A scripted value or failure ends the call here; BuiltIn goes on to the fixed answers below.
    switch (m_phy.Lookup(number, page, port, reg, value)) {
        case PhyRegisterFile::Answer::Value:
            return true;
        case PhyRegisterFile::Answer::Failure:
            return false;
        case PhyRegisterFile::Answer::BuiltIn:
            break;
    }
    switch (reg) {
        case 0:
            *value = (number << 2) | 0x2;  // physical id, cable power
            break;
        case 1:
            *value = 0x3F;  // gap count
            break;
        case 2:
            *value = (2u << 5) | 3;  // extended, three ports
            break;
        default:
            *value = 0;
    }
    return true;
}

uint32_t Bus1394::CycleTime() const {
    // ScriptCycleTime stores the value before the flag, so a reader that sees the flag also sees
    // the value.
    if (m_cycleTimeScripted.load()) {
        return m_scriptedCycleTime.load();
    }
    const uint64_t ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  std::chrono::steady_clock::now() - m_start)
                                                  .count());
    // A cycle lasts 125000 ns. At 1000187500 ns, 8001 cycles have passed with 62500 ns left over,
    // giving second 1, cycle 1 and offset 1536.
    const uint64_t cycles = ns / 125000;
    const uint32_t seconds = static_cast<uint32_t>((cycles / 8000) % 128);
    const uint32_t count = static_cast<uint32_t>(cycles % 8000);
    const uint32_t offset = static_cast<uint32_t>((ns % 125000) * 3072 / 125000);
    return (seconds << 25) | (count << 12) | offset;
}

Bus1394::BusNumbers Bus1394::Numbers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_numbers;
}

void Bus1394::SetNumbers(const BusNumbers& numbers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_numbers = numbers;
}

void Bus1394::SetPcieLinkSpeed(uint32_t speed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Clears the whole capability area first, so a change to speed 0 leaves no PCI Express entry
    // from before; the ids below 0x34 stay.
    std::fill(m_pci.begin() + 0x34, m_pci.end(), 0);
    // The capability list starts at 0x40, whose next pointer at 0x41 leads to 0x50 or, when 0,
    // ends the list.
    m_pci[0x34] = 0x40;
    m_pci[0x40] = 0x01;  // power management
    m_pci[0x41] = speed == 0 ? 0x00 : 0x50;
    if (speed != 0) {
        m_pci[0x50] = 0x10;  // PCI Express
        m_pci[0x51] = 0x00;
        // Link status: speed in bits 0-3, width from bit 4, so speed 2 gives 0x12.
        m_pci[0x50 + 0x12] = static_cast<uint8_t>((speed & 0xF) | (1u << 4));  // x1
        m_pci[0x50 + 0x13] = 0x00;
    }
}

std::array<uint8_t, 512> Bus1394::PciConfig() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pci;
}

}  // namespace sim
