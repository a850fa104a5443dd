/*
 * Sends event commands to the host over UDP and repeats those that ask for an acknowledge. The
 * caller's thread builds a command, sends it and files it in m_sent; the thread begun by Start
 * receives acknowledges, clears the matching items and sends overdue ones again. Destination,
 * time-out and retry count are read from the camera's registers at each use, so a change there
 * also affects commands already waiting.
 */
#include "sim/gige/GigESimMessageChannel.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/ByteOrder.h"

namespace vt2sim {

namespace {

using Clock = std::chrono::steady_clock;

enum : uint16_t {
    kEventCommand = 0x00C0,
    kEventDataCommand = 0x00C2,
    kReadReg = 0x0080,
    kStatusInvalidAddress = 0x8003,
};

// Longest wait for a datagram in Serve, and so roughly how late a retransmission can be: a 200 ms
// time-out runs out after about 200 to 220 ms.
constexpr uint32_t kTickMs = 20;

}  // namespace

GigESimMessageChannel::GigESimMessageChannel(std::shared_ptr<GigESimCamera> camera, Options options)
    : m_camera(std::move(camera)), m_options(options) {}

GigESimMessageChannel::~GigESimMessageChannel() {
    Stop();
}

bool GigESimMessageChannel::Start(uint32_t address) {
    Stop();
    // Port 0 lets the system choose a free port, so SourcePort has a value to advertise only after
    // this call.
    if (!m_socket.Open(address, 0, 1)) {
        return false;
    }
    GigESimCamera& camera = *m_camera;
    camera.SetRegister(GigESimCamera::kRegMessageChannels, 1);
    // Both bits are cleared in the register before the chosen ones are set, so EVENT alone turns
    // 0x18 into 0x08 and the other bits stay as they are.
    const uint32_t bits =
        (m_options.eventCapability ? 0x08u : 0) | (m_options.eventDataCapability ? 0x10u : 0);
    camera.SetRegister(GigESimCamera::kRegCapability,
                       (camera.Register(GigESimCamera::kRegCapability) & ~0x18u) | bits);
    camera.SetRegister(GigESimCamera::kRegMessageTransmissionTimeout,
                       m_options.transmissionTimeoutMs);
    camera.SetRegister(GigESimCamera::kRegMessageRetryCount, m_options.retryCount);
    camera.SetRegister(GigESimCamera::kRegMessageSourcePort, SourcePort());
    if (!m_options.sourcePortRegister) {
        // An older camera: the register is not there.
        GigESimFaultRule rule;
        rule.fault = GigESimFault::kStatus;
        rule.command = kReadReg;
        rule.address = GigESimCamera::kRegMessageSourcePort;
        rule.status = kStatusInvalidAddress;
        rule.times = -1;
        camera.Faults().Add(rule);
    }
    m_running = true;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void GigESimMessageChannel::Stop() {
    // The flag falls before the wake-up so that the woken loop sees it, and the thread is joined
    // before the socket it uses is closed.
    if (m_thread.joinable()) {
        m_running = false;
        m_socket.Wake();
        m_thread.join();
    }
    m_socket.Close();
}

std::vector<uint8_t> GigESimMessageChannel::Command(uint16_t command, uint8_t flags,
                                                    uint16_t requestId,
                                                    const std::vector<uint8_t>& payload) {
    // The length field counts the payload without the 8-byte header: one 16-byte event entry makes
    // 24 bytes with 16 in that field. It has 16 bits, so a payload must stay below 65536 bytes.
    std::vector<uint8_t> bytes(8 + payload.size());
    bytes[0] = 0x42;
    bytes[1] = flags;
    platform::StoreBe16(bytes.data() + 2, command);
    platform::StoreBe16(bytes.data() + 4, static_cast<uint16_t>(payload.size()));
    platform::StoreBe16(bytes.data() + 6, requestId);
    std::copy(payload.begin(), payload.end(), bytes.begin() + 8);
    return bytes;
}

std::vector<uint8_t> GigESimMessageChannel::EntryBytes(const Entry& entry) {
    std::vector<uint8_t> bytes(16, 0);
    platform::StoreBe16(bytes.data() + 2, entry.eventId);
    platform::StoreBe16(bytes.data() + 4, entry.streamChannel);
    platform::StoreBe16(bytes.data() + 6, entry.blockId);
    platform::StoreBe32(bytes.data() + 8, static_cast<uint32_t>(entry.timestamp >> 32));
    platform::StoreBe32(bytes.data() + 12, static_cast<uint32_t>(entry.timestamp));
    return bytes;
}

uint16_t GigESimMessageChannel::EmitEvent(const std::vector<Entry>& entries, uint8_t flags) {
    std::vector<uint8_t> payload;
    for (const Entry& entry : entries) {
        const std::vector<uint8_t> bytes = EntryBytes(entry);
        payload.insert(payload.end(), bytes.begin(), bytes.end());
    }
    return Send(kEventCommand, flags, payload);
}

uint16_t GigESimMessageChannel::EmitEventData(const Entry& entry, const std::vector<uint8_t>& data,
                                              uint8_t flags) {
    std::vector<uint8_t> payload = EntryBytes(entry);
    payload.insert(payload.end(), data.begin(), data.end());
    return Send(kEventDataCommand, flags, payload);
}

bool GigESimMessageChannel::Destination(sockaddr_in* destination) const {
    // Only the low 16 bits of the register are the port. When the result is false, the caller's
    // structure is left as it was.
    const uint32_t port = m_camera->Register(GigESimCamera::kRegMessagePort) & 0xFFFF;
    const uint32_t address = m_camera->Register(GigESimCamera::kRegMessageDestination);
    if (port == 0 || address == 0 || m_camera->Unplugged()) {
        return false;  // the channel is closed, or the camera is off the network
    }
    *destination = sockaddr_in{};
    destination->sin_family = AF_INET;
    destination->sin_addr.s_addr = htonl(address);
    destination->sin_port = htons(static_cast<uint16_t>(port));
    return true;
}

// The caller must hold m_lock, since the item's state changes here. With no destination nothing is
// sent, but the attempt is still logged, with a zero peer, and counted, so a closed channel uses
// up the retries too.
void GigESimMessageChannel::Transmit(Outstanding& item) {
    sockaddr_in destination{};
    if (Destination(&destination)) {
        m_socket.SendTo(destination, item.bytes.data(), item.bytes.size());
    }
    GigESimLogEntry entry;
    entry.time = Clock::now();
    entry.kind = GigESimLogEntry::Kind::kReply;
    entry.protocol = GigESimLogEntry::Protocol::kGvcp;
    entry.code = item.command;
    entry.requestId = item.requestId;
    entry.size = static_cast<uint32_t>(item.bytes.size());
    entry.peer = destination;
    entry.note = item.sent == 0 ? "event" : "event retransmitted";
    m_camera->Log().Append(entry);
    ++item.sent;
    // At least 1 ms, so that a time-out register of 0 does not leave the item due at once.
    item.due =
        Clock::now() + std::chrono::milliseconds(std::max<uint32_t>(
                           1, m_camera->Register(GigESimCamera::kRegMessageTransmissionTimeout)));
}

uint16_t GigESimMessageChannel::Send(uint16_t command, uint8_t flags,
                                     const std::vector<uint8_t>& payload) {
    // Held until the item is in m_sent: if the acknowledge arrives at once, Serve has to wait for
    // the lock and then finds the item.
    std::lock_guard<std::mutex> hold(m_lock);
    const uint16_t id = m_nextId;
    // Ids go from 0xFFFF to 1, so 0 is never given out.
    m_nextId = static_cast<uint16_t>(m_nextId == 0xFFFF ? 1 : m_nextId + 1);
    Outstanding item;
    item.bytes = Command(command, flags, id, payload);
    item.command = command;
    item.requestId = id;
    // Bit 0 of the flags asks for an acknowledge. Without it the command goes out once and is kept
    // only for later queries.
    item.waiting = (flags & 0x01) != 0;
    Transmit(item);
    m_sent.push_back(std::move(item));
    m_socket.Wake();  // the retransmission timer may need to run sooner
    return id;
}

void GigESimMessageChannel::SendRaw(const std::vector<uint8_t>& bytes, uint32_t otherAddress) {
    sockaddr_in destination{};
    if (!Destination(&destination)) {
        return;
    }
    // Raw datagrams are neither logged nor filed in m_sent, so they are not repeated.
    if (otherAddress == 0) {
        m_socket.SendTo(destination, bytes.data(), bytes.size());
        return;
    }
    platform::UdpSocket other;
    if (other.Open(otherAddress, 0, 1)) {
        other.SendTo(destination, bytes.data(), bytes.size());
    }
}

uint32_t GigESimMessageChannel::Transmissions(uint16_t requestId) const {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Outstanding& item : m_sent) {
        if (item.requestId == requestId) {
            return item.sent;
        }
    }
    return 0;
}

// False covers several cases: acknowledged, given up, sent without asking for an acknowledge, or
// an unknown id.
bool GigESimMessageChannel::Unacknowledged(uint16_t requestId) const {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Outstanding& item : m_sent) {
        if (item.requestId == requestId) {
            return item.waiting;
        }
    }
    return false;
}

void GigESimMessageChannel::Serve() {
    std::vector<uint8_t> buffer(2048);
    while (m_running) {
        size_t received = 0;
        sockaddr_in source{};
        const auto result =
            m_socket.Receive(buffer.data(), buffer.size(), kTickMs, &received, &source);
        // While the camera is unplugged a datagram is dropped without a log entry, but the
        // retransmission timers below keep running.
        if (result == platform::UdpSocket::ReceiveResult::kReceived && !m_camera->Unplugged()) {
            GigESimLogEntry entry;
            entry.time = Clock::now();
            entry.kind = GigESimLogEntry::Kind::kRequest;
            entry.protocol = GigESimLogEntry::Protocol::kGvcp;
            entry.size = static_cast<uint32_t>(received);
            entry.peer = source;
            entry.note = "on the message channel";
            if (received >= 8) {
                entry.code = platform::LoadBe16(buffer.data() + 2);
                entry.requestId = platform::LoadBe16(buffer.data() + 6);
                std::lock_guard<std::mutex> hold(m_lock);
                for (Outstanding& item : m_sent) {
                    // An acknowledge carries the command's code plus one, 0x00C1 for EVENT and
                    // 0x00C3 for EVENTDATA, and the same id. A second acknowledge finds nothing
                    // waiting and keeps the general note.
                    if (item.waiting && item.requestId == entry.requestId &&
                        entry.code == item.command + 1) {
                        item.waiting = false;
                        entry.note = "event acknowledge";
                    }
                }
            }
            m_camera->Log().Append(entry);
        }
        // Retransmit what is due; give up after the retry count.
        std::lock_guard<std::mutex> hold(m_lock);
        const Clock::time_point now = Clock::now();
        const uint32_t retries = m_camera->Register(GigESimCamera::kRegMessageRetryCount);
        for (Outstanding& item : m_sent) {
            if (!item.waiting || item.due > now) {
                continue;
            }
            // The count includes the first transmission, so 3 retries allow four in all; the
            // time-out after the fourth ends the wait.
            if (item.sent > retries) {
                item.waiting = false;
                continue;
            }
            Transmit(item);
        }
    }
}

}  // namespace vt2sim
