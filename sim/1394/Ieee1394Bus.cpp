/*
 * Simulates a bus whose wiring can be chosen: its nodes form a daisy chain until the first
 * successful LinkToParent, and from then on a tree of the links given. SetNode comes first, as
 * LinkToParent and SetPortCount refuse numbers not yet in the table. PortCodes turns the wiring
 * into a state per port, and SelfIdPackets packs those states into the words a driver reads to
 * learn the topology. Register accesses reach the device outside m_mutex, and AccessDone
 * afterwards carries out a scheduled reset. Transmitters and CycleTime share one clock.
 */
#include "sim/1394/Ieee1394Bus.h"

#include "sim/stream/IidcIsoRegisters.h"

namespace sim {

namespace {

constexpr uint32_t kSelfIdTag = 2u << 30;
constexpr uint32_t kExtendedPacket = 1u << 23;
constexpr uint32_t kMorePackets = 1u;
// The two-bit port states of a self-ID packet; 0 stands for a port the node does not have.
constexpr uint32_t kPortUnconnected = 1;
constexpr uint32_t kPortToParent = 2;
constexpr uint32_t kPortToChild = 3;

}  // namespace

Ieee1394Bus::Ieee1394Bus() {
    // A made-up controller of our own: vendor 0x1A5E, device 0x1394.
    m_pci[0] = 0x5E;
    m_pci[1] = 0x1A;
    m_pci[2] = 0x94;
    m_pci[3] = 0x13;
    SetPcieLinkSpeed(1);
}

void Ieee1394Bus::SetNode(uint32_t number, std::shared_ptr<IidcCamera> device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Node numbers end at 62, since 63 addresses all nodes at once. A higher number changes
    // nothing.
    if (number >= 63) {
        return;
    }
    if (m_nodes.size() <= number) {
        m_nodes.resize(number + 1);
    }
    m_nodes[number].transmitter = device ? AttachIsoTransmitter(*device, m_iso) : nullptr;
    // The transmitter gets the clock CycleTime reads, so the bus and its cameras agree on the
    // time.
    if (m_nodes[number].transmitter) {
        m_nodes[number].transmitter->SetCycleClock(m_clock);
    }
    m_nodes[number].device = std::move(device);
}

void Ieee1394Bus::RemoveDevice(uint32_t number) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (number < m_nodes.size()) {
        m_nodes[number].device.reset();
        m_nodes[number].transmitter.reset();
    }
}

std::shared_ptr<IsoTransmitter> Ieee1394Bus::Transmitter(uint32_t number) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return number < m_nodes.size() ? m_nodes[number].transmitter : nullptr;
}

std::shared_ptr<IidcCamera> Ieee1394Bus::Device(uint32_t number) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return number < m_nodes.size() ? m_nodes[number].device : nullptr;
}

uint32_t Ieee1394Bus::NodeCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_nodes.size());
}

bool Ieee1394Bus::Read(uint32_t number, uint64_t address, uint32_t* value) {
    // Holds a reference of its own, so the camera outlives a RemoveDevice that runs during the
    // access.
    std::shared_ptr<IidcCamera> device = Device(number);
    return device && device->Registers().Read(address, value);
}

bool Ieee1394Bus::Write(uint32_t number, uint64_t address, uint32_t value) {
    std::shared_ptr<IidcCamera> device = Device(number);
    return device && device->Registers().Write(address, value);
}

void Ieee1394Bus::Broadcast(uint64_t address, uint32_t value) {
    std::vector<std::shared_ptr<IidcCamera>> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Node& node : m_nodes) {
            if (node.device) {
                devices.push_back(node.device);
            }
        }
    }
    // Runs after the lock is released; a device removed since the list was made still receives the
    // write.
    for (const auto& device : devices) {
        device->Registers().Write(address, value, true);
    }
}

void Ieee1394Bus::Reset() {
    ++m_generation;
}

void Ieee1394Bus::AccessDone() {
    uint32_t pending = m_resetsAfterAccess.load();
    while (pending != 0) {
        if (m_resetsAfterAccess.compare_exchange_weak(pending, pending - 1)) {
            Reset();
            return;
        }
    }
}

// Links a node to a parent, replacing any link the node had. The parent needs the higher number,
// which rules out loops. On false nothing has changed, and the bus stays a chain if it was one.
bool Ieee1394Bus::LinkToParent(uint32_t number, uint32_t parent, uint32_t parentPort,
                               uint32_t ownPort) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (parent >= m_nodes.size() || number >= parent || parentPort >= m_nodes[parent].ports ||
        ownPort >= m_nodes[number].ports) {
        return false;
    }
    // A port can be in use upwards, by the node's own link, or downwards, by a child's. The
    // present link of number is left out of both checks because it is about to be replaced.
    const auto taken = [&](uint32_t node, uint32_t port) {
        if (node != number && m_nodes[node].linked && m_nodes[node].ownPort == port) {
            return true;
        }
        for (uint32_t child = 0; child < m_nodes.size(); ++child) {
            const Node& other = m_nodes[child];
            if (child != number && other.linked && other.parent == node &&
                other.parentPort == port) {
                return true;
            }
        }
        return false;
    };
    if (taken(parent, parentPort) || taken(number, ownPort)) {
        return false;
    }
    // From here on the default chain is gone for the whole bus: nodes without a link of their own
    // or a child show unconnected ports.
    m_tree = true;
    Node& node = m_nodes[number];
    node.linked = true;
    node.parent = parent;
    node.parentPort = parentPort;
    node.ownPort = ownPort;
    return true;
}

bool Ieee1394Bus::SetPortCount(uint32_t number, uint32_t ports) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (number >= m_nodes.size() || ports < 1 || ports > kMaxPorts) {
        return false;
    }
    for (uint32_t n = 0; n < m_nodes.size(); ++n) {
        const Node& node = m_nodes[n];
        // Refuses a count that would cut off a port in use: with a link on port 2, a count of 2
        // fails and 3 is accepted. Chain connections are not checked here, as PortCodes drops
        // those that do not fit.
        if (node.linked && ((n == number && node.ownPort >= ports) ||
                            (node.parent == number && node.parentPort >= ports))) {
            return false;
        }
    }
    m_nodes[number].ports = ports;
    return true;
}

// Takes no lock itself; the caller must hold m_mutex, which cannot be locked twice by one thread.
std::vector<std::vector<uint32_t>> Ieee1394Bus::PortCodes() const {
    std::vector<std::vector<uint32_t>> codes;
    for (const Node& node : m_nodes) {
        codes.emplace_back(node.ports, kPortUnconnected);
    }
    const auto link = [&](uint32_t child, uint32_t ownPort, uint32_t parent, uint32_t parentPort) {
        // Both ends are set or neither, so the two nodes cannot disagree. A chain link is left out
        // if the parent has a single port, as it needs port 1 there.
        if (ownPort < codes[child].size() && parentPort < codes[parent].size()) {
            codes[child][ownPort] = kPortToParent;
            codes[parent][parentPort] = kPortToChild;
        }
    };
    for (uint32_t n = 0; n < m_nodes.size(); ++n) {
        if (!m_tree && n + 1 < m_nodes.size()) {
            // In a chain port 0 leads to the next higher node and port 1 to the next lower. The
            // middle of three nodes with three ports each gets states 2, 3 and 1.
            link(n, 0, n + 1, 1);
        } else if (m_tree && m_nodes[n].linked) {
            link(n, m_nodes[n].ownPort, m_nodes[n].parent, m_nodes[n].parentPort);
        }
    }
    return codes;
}

std::vector<uint32_t> Ieee1394Bus::SelfIdPackets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<std::vector<uint32_t>> codes = PortCodes();
    std::vector<uint32_t> packets;
    for (uint32_t n = 0; n < codes.size(); ++n) {
        const std::vector<uint32_t>& ports = codes[n];
        const auto code = [&](size_t port) { return port < ports.size() ? ports[port] : 0u; };
        // Link active, gap count 63, S400.
        uint32_t packet = kSelfIdTag | (n << 24) | (1u << 22) | (0x3Fu << 16) | (2u << 14) |
                          (code(0) << 6) | (code(1) << 4) | (code(2) << 2);
        size_t next = 3;
        // An extended packet carries eight more ports. A node with 5 ports sends two packets, and
        // one with 12 sends three, as ports 3 to 10 fill the first extended one.
        for (uint32_t sequence = 0; next < ports.size(); ++sequence) {
            // A packet is stored with the more bit once another is known to follow, so the last
            // one, stored after the loop, goes without it.
            packets.push_back(packet | kMorePackets);
            packet = kSelfIdTag | (n << 24) | kExtendedPacket | (sequence << 20);
            for (uint32_t shift = 16; shift >= 2; shift -= 2, ++next) {
                packet |= code(next) << shift;
            }
        }
        packets.push_back(packet);
    }
    return packets;
}

bool Ieee1394Bus::PhyRegister(uint32_t number, uint32_t page, uint32_t port, uint32_t reg,
                              uint32_t* value) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (number >= m_nodes.size() || reg > 15) {
        return false;
    }
    // Answers set through Phy come first; only BuiltIn reaches the values below, where registers
    // other than 0 to 2 read as 0.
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
            *value = (2u << 5) | (m_nodes[number].ports & 0x1F);  // extended, its port count
            break;
        default:
            *value = 0;
    }
    return true;
}

uint32_t Ieee1394Bus::CycleTime() const {
    // A scripted value replaces the clock's word for readers of this register; the transmitters'
    // clock runs on.
    if (m_cycleTimeScripted.load()) {
        return m_scriptedCycleTime.load();
    }
    return m_clock->Word();
}

Ieee1394Bus::BusNumbers Ieee1394Bus::Numbers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_numbers;
}

void Ieee1394Bus::SetNumbers(const BusNumbers& numbers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_numbers = numbers;
}

void Ieee1394Bus::SetPcieLinkSpeed(uint32_t speed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Wipes the old capability list, then rebuilds it: power management at 0x40 and, unless speed
    // is 0, PCI Express at 0x50.
    std::fill(m_pci.begin() + 0x34, m_pci.end(), 0);
    m_pci[0x34] = 0x40;
    m_pci[0x40] = 0x01;  // power management
    m_pci[0x41] = speed == 0 ? 0x00 : 0x50;
    if (speed != 0) {
        m_pci[0x50] = 0x10;  // PCI Express
        m_pci[0x51] = 0x00;
        m_pci[0x50 + 0x12] = static_cast<uint8_t>((speed & 0xF) | (1u << 4));  // x1
        m_pci[0x50 + 0x13] = 0x00;
    }
}

std::array<uint8_t, 512> Ieee1394Bus::PciConfig() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pci;
}

}  // namespace sim
