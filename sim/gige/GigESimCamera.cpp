#include "sim/gige/GigESimCamera.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"

namespace vt2sim {

namespace {

enum : uint16_t {
    kCmdDiscovery = 0x0002,
    kCmdReadReg = 0x0080,
    kCmdWriteReg = 0x0082,
    kCmdReadMem = 0x0084,
    kCmdWriteMem = 0x0086,
    kAckPending = 0x0089,
    kStatusNotImplemented = 0x8001,
    kStatusInvalidParameter = 0x8002,
    kStatusInvalidAddress = 0x8003,
    kStatusAccessDenied = 0x8006,
};

void Append16(std::vector<uint8_t>& out, uint16_t value) {
    out.resize(out.size() + 2);
    platform::StoreBe16(out.data() + out.size() - 2, value);
}
void Append32(std::vector<uint8_t>& out, uint32_t value) {
    out.resize(out.size() + 4);
    platform::StoreBe32(out.data() + out.size() - 4, value);
}

std::vector<uint8_t> AckHeader(uint16_t status, uint16_t code, uint16_t id) {
    std::vector<uint8_t> out;
    Append16(out, status);
    Append16(out, code);
    Append16(out, 0);
    Append16(out, id);
    return out;
}

void FixLength(std::vector<uint8_t>& ack) {
    platform::StoreBe16(ack.data() + 4, static_cast<uint16_t>(ack.size() - 8));
}

bool SameSource(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

uint64_t LegacyKey(int space, uint32_t address) {
    // Space 0x7F is the GVCP store; the two others have their own.
    return space == 0x7F || space == 0 ? address : (static_cast<uint64_t>(space) << 32) | address;
}

GigESimLogEntry NewEntry(GigESimLogEntry::Protocol protocol, const sockaddr_in& peer, size_t size) {
    GigESimLogEntry entry;
    entry.time = std::chrono::steady_clock::now();
    entry.kind = GigESimLogEntry::Kind::kRequest;
    entry.protocol = protocol;
    entry.peer = peer;
    entry.size = static_cast<uint32_t>(size);
    return entry;
}

// Copies of the answer from another port first (as another application's traffic would come),
// then the answer itself after them.
std::vector<GigESimDatagram> StrayThenAck(const GigESimFaultRule& rule, GigESimDatagram reply) {
    std::vector<GigESimDatagram> out;
    const uint32_t strays = std::max<uint32_t>(1, rule.repeat);
    for (uint32_t i = 0; i < strays; ++i) {
        GigESimDatagram stray = reply;
        stray.fromOtherSource = true;
        stray.delayMs = i * rule.delayMs;
        stray.note = "stray";
        out.push_back(std::move(stray));
    }
    reply.delayMs = strays * rule.delayMs;
    out.push_back(std::move(reply));
    return out;
}

}  // namespace

GigESimCamera::GigESimCamera() : GigESimCamera(Identity{}) {}

GigESimCamera::GigESimCamera(Identity identity) : m_identity(std::move(identity)) {
    m_ranges = {{0x00000000u, 0x10000u}, {0xF0F00000u, 0x10000u}};
    Store(kRegVersion, 0x00010002);  // GigE Vision 1.2
    Store(kRegDeviceMode, 0x80000000);
    Store(kRegMacHigh, m_identity.macHigh);
    Store(kRegMacLow, m_identity.macLow);
    Store(0x0010, 0x00000007);  // IP configuration options: LLA, DHCP, persistent
    Store(0x0014, 0x00000004);  // current: link-local
    Store(kRegCurrentIp, m_identity.ip);
    Store(kRegSubnetMask, m_identity.subnetMask);
    Store(kRegGateway, m_identity.gateway);
    SetText(kRegManufacturer, m_identity.manufacturer, 32);
    SetText(kRegModel, m_identity.model, 32);
    SetText(kRegDeviceVersion, m_identity.deviceVersion, 32);
    SetText(kRegManufacturerInfo, m_identity.manufacturerInfo, 48);
    SetText(kRegSerialNumber, m_identity.serialNumber, 16);
    SetText(kRegUserName, m_identity.userName, 16);
    Store(0x0900, 1);  // message channels
    Store(0x0904, 1);  // stream channels
    // What the engine implements: PENDING_ACK, WRITEMEM and, by option, concatenation.
    Store(kRegCapability, 0x20 | 0x02 | (m_identity.concatenation ? 0x01 : 0));
    Store(kRegHeartbeatTimeout, 3000);
}

void GigESimCamera::SetText(uint32_t address, const std::string& text, size_t field) {
    for (size_t i = 0; i < field; ++i) {
        StoreByte(static_cast<uint32_t>(address + i),
                  i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
}

uint32_t GigESimCamera::Load(uint64_t key) const {
    const auto found = m_store.find(key & ~uint64_t{3});
    return found == m_store.end() ? 0 : found->second;
}

void GigESimCamera::Store(uint64_t key, uint32_t value) {
    m_store[key & ~uint64_t{3}] = value;
}

uint8_t GigESimCamera::LoadByte(uint32_t address) const {
    return static_cast<uint8_t>(Load(address) >> (24 - 8 * (address & 3)));
}

void GigESimCamera::StoreByte(uint32_t address, uint8_t value) {
    const int shift = 24 - 8 * static_cast<int>(address & 3);
    uint32_t quadlet = Load(address);
    quadlet = (quadlet & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
    Store(address, quadlet);
}

bool GigESimCamera::Mapped(uint32_t address, uint32_t bytes) const {
    for (const auto& range : m_ranges) {
        const uint64_t end = static_cast<uint64_t>(range.first) + range.second;
        if (address >= range.first && static_cast<uint64_t>(address) + bytes <= end) {
            return true;
        }
    }
    return false;
}

void GigESimCamera::SetRegister(uint32_t address, uint32_t value, int space) {
    std::lock_guard<std::mutex> hold(m_lock);
    Store(LegacyKey(space, address), value);
}

uint32_t GigESimCamera::Register(uint32_t address, int space) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return Load(LegacyKey(space, address));
}

void GigESimCamera::SetMemory(uint32_t address, const void* data, size_t size) {
    std::lock_guard<std::mutex> hold(m_lock);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        StoreByte(static_cast<uint32_t>(address + i), bytes[i]);
    }
}

std::vector<uint8_t> GigESimCamera::Memory(uint32_t address, size_t size) const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        out[i] = LoadByte(static_cast<uint32_t>(address + i));
    }
    return out;
}

void GigESimCamera::MapRange(uint32_t first, uint32_t size) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ranges.emplace_back(first, size);
}

bool GigESimCamera::WriteAllowed(const sockaddr_in& source) const {
    return !m_controlled || SameSource(source, m_primary);
}

void GigESimCamera::WriteGvcpRegister(const sockaddr_in& source, uint32_t address, uint32_t value,
                                      uint16_t* status) {
    if (!Mapped(address, 4) || (address & 3) != 0) {
        *status = kStatusInvalidAddress;
        return;
    }
    if (!WriteAllowed(source)) {
        *status = kStatusAccessDenied;
        return;
    }
    if (address == kRegControlPrivilege) {
        // Claiming control makes the writer the primary application; 0 gives it up.
        m_controlled = (value & 0x3) != 0;
        m_primary = m_controlled ? source : sockaddr_in{};
        Store(kRegPrimaryPort, m_controlled ? ntohs(source.sin_port) : 0);
        Store(kRegPrimaryAddress, m_controlled ? ntohl(source.sin_addr.s_addr) : 0);
    }
    Store(address, value);
}

std::vector<GigESimDatagram> GigESimCamera::OnDatagram(const sockaddr_in& source,
                                                       const uint8_t* bytes, size_t size) {
    if (bytes != nullptr && size >= 1 && bytes[0] == 0x42) {
        return Gvcp(source, bytes, size);
    }
    return Legacy(source, bytes, size);
}

std::vector<GigESimDatagram> GigESimCamera::Gvcp(const sockaddr_in& source, const uint8_t* bytes,
                                                 size_t size) {
    GigESimLogEntry entry = NewEntry(GigESimLogEntry::Protocol::kGvcp, source, size);
    if (size < 8 || !m_identity.gvcp) {
        entry.note = size < 8 ? "short command dropped" : "GVCP not answered";
        m_log.Append(entry);
        return {};
    }
    const uint8_t flags = bytes[1];
    const uint16_t command = platform::LoadBe16(bytes + 2);
    const uint32_t length =
        std::min<uint32_t>(platform::LoadBe16(bytes + 4), static_cast<uint32_t>(size - 8));
    const uint16_t id = platform::LoadBe16(bytes + 6);
    const uint8_t* payload = bytes + 8;
    entry.code = command;
    entry.requestId = id;
    if (length >= 4) {
        entry.address = platform::LoadBe32(payload);
    }

    std::vector<uint8_t> ack;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        switch (command) {
            case kCmdDiscovery: {
                ack = AckHeader(0, kCmdDiscovery + 1, id);
                ack.resize(8 + 248, 0);
                auto put32 = [&](size_t at, uint32_t value) {
                    platform::StoreBe32(ack.data() + at, value);
                };
                put32(8, Load(kRegVersion));
                put32(12, Load(kRegDeviceMode));
                put32(16, Load(kRegMacHigh));
                put32(20, Load(kRegMacLow));
                put32(24, Load(0x0010));
                put32(28, Load(0x0014));
                put32(44, Load(kRegCurrentIp));
                put32(60, Load(kRegSubnetMask));
                put32(76, Load(kRegGateway));
                for (uint32_t i = 0; i < 176; ++i) {  // the texts from 0x0048 to 0x00F7
                    ack[80 + i] = LoadByte(kRegManufacturer + i);
                }
                break;
            }
            case kCmdReadReg: {
                entry.count = length / 4;
                ack = AckHeader(0, kCmdReadReg + 1, id);
                const uint32_t reads = m_identity.concatenation ? length : std::min(length, 4u);
                for (uint32_t i = 0; i + 4 <= reads; i += 4) {
                    const uint32_t address = platform::LoadBe32(payload + i);
                    if (!Mapped(address, 4) || (address & 3) != 0) {
                        platform::StoreBe16(ack.data() + 0, kStatusInvalidAddress);
                        break;
                    }
                    Append32(ack, Load(address));
                }
                break;
            }
            case kCmdWriteReg: {
                entry.count = length / 8;
                uint16_t status = 0;
                uint16_t written = 0;
                const uint32_t writes = m_identity.concatenation ? length : std::min(length, 8u);
                for (uint32_t i = 0; i + 8 <= writes && status == 0; i += 8) {
                    WriteGvcpRegister(source, platform::LoadBe32(payload + i),
                                      platform::LoadBe32(payload + i + 4), &status);
                    written = static_cast<uint16_t>(written + (status == 0 ? 1 : 0));
                }
                ack = AckHeader(status, kCmdWriteReg + 1, id);
                Append16(ack, 0);
                Append16(ack, written);
                break;
            }
            case kCmdReadMem: {
                if (length < 8) {
                    ack = AckHeader(kStatusInvalidParameter, kCmdReadMem + 1, id);
                    break;
                }
                const uint32_t address = platform::LoadBe32(payload);
                const uint32_t count = platform::LoadBe16(payload + 6);
                entry.count = count;
                if (count == 0 || count > 536 || count % 4 != 0) {
                    ack = AckHeader(kStatusInvalidParameter, kCmdReadMem + 1, id);
                } else if (!Mapped(address, count)) {
                    ack = AckHeader(kStatusInvalidAddress, kCmdReadMem + 1, id);
                } else {
                    ack = AckHeader(0, kCmdReadMem + 1, id);
                    Append32(ack, address);
                    for (uint32_t i = 0; i < count; ++i) {
                        ack.push_back(LoadByte(address + i));
                    }
                }
                break;
            }
            case kCmdWriteMem: {
                const uint32_t address = length >= 4 ? platform::LoadBe32(payload) : 0;
                const uint32_t count = length >= 4 ? length - 4 : 0;
                entry.count = count;
                uint16_t status = 0;
                if (length < 8 || count % 4 != 0 || count > 536) {
                    status = kStatusInvalidParameter;
                } else if (!Mapped(address, count)) {
                    status = kStatusInvalidAddress;
                } else if (!WriteAllowed(source)) {
                    status = kStatusAccessDenied;
                } else {
                    for (uint32_t i = 0; i < count; ++i) {
                        StoreByte(address + i, payload[4 + i]);
                    }
                }
                ack = AckHeader(status, kCmdWriteMem + 1, id);
                Append16(ack, 0);
                Append16(ack, static_cast<uint16_t>(status == 0 ? count : 0));
                break;
            }
            default:
                ack = AckHeader(kStatusNotImplemented, static_cast<uint16_t>(command + 1), id);
                break;
        }
    }
    FixLength(ack);

    const std::optional<GigESimFaultRule> rule = m_faults.Match(false, command, entry.address);
    if (rule) {
        entry.note = "fault";
    }
    m_log.Append(entry);
    if ((flags & 0x01) == 0) {
        return {};
    }
    if (rule) {
        return ApplyGvcpFault(*rule, source, id, std::move(ack));
    }
    GigESimDatagram reply;
    reply.destination = source;
    reply.bytes = std::move(ack);
    return {reply};
}

std::vector<GigESimDatagram> GigESimCamera::ApplyGvcpFault(const GigESimFaultRule& rule,
                                                           const sockaddr_in& source, uint16_t id,
                                                           std::vector<uint8_t> answer) {
    GigESimDatagram reply;
    reply.destination = source;
    reply.bytes = std::move(answer);
    switch (rule.fault) {
        case GigESimFault::kSilence:
            return {};
        case GigESimFault::kLate:
            reply.delayMs = rule.delayMs;
            reply.note = "late";
            return {reply};
        case GigESimFault::kWrongIdFirst: {
            GigESimDatagram wrong = reply;
            platform::StoreBe16(wrong.bytes.data() + 6,
                                static_cast<uint16_t>(id + 0x100 == 0 ? 1 : id + 0x100));
            wrong.note = "wrong id";
            return {wrong, reply};
        }
        case GigESimFault::kDuplicate:
            return {reply, reply};
        case GigESimFault::kStatus:
            reply.bytes.resize(8);
            platform::StoreBe16(reply.bytes.data() + 0, rule.status);
            FixLength(reply.bytes);
            return {reply};
        case GigESimFault::kPendingThenAck:
        case GigESimFault::kPendingThenSilence: {
            GigESimDatagram pending;
            pending.destination = source;
            pending.bytes = AckHeader(0, kAckPending, id);
            Append32(pending.bytes, rule.pendingMs);
            FixLength(pending.bytes);
            pending.note = "pending";
            if (rule.fault == GigESimFault::kPendingThenSilence) {
                std::vector<GigESimDatagram> pendings;
                for (uint32_t i = 0; i < std::max<uint32_t>(1, rule.repeat); ++i) {
                    pending.delayMs = i * rule.delayMs;
                    pendings.push_back(pending);
                }
                return pendings;
            }
            reply.delayMs = rule.delayMs;
            return {pending, reply};
        }
        case GigESimFault::kShortAck: {
            const size_t payload = reply.bytes.size() - 8;
            reply.bytes.resize(8 + (payload > rule.shortBy ? payload - rule.shortBy : 0));
            FixLength(reply.bytes);
            return {reply};
        }
        case GigESimFault::kLengthField:
            platform::StoreBe16(reply.bytes.data() + 4, static_cast<uint16_t>(rule.lengthField));
            if (rule.datagramSize != 0) {
                reply.bytes.resize(rule.datagramSize, 0);
            }
            return {reply};
        case GigESimFault::kTruncate:
            reply.bytes.resize(rule.datagramSize, 0);
            return {reply};
        case GigESimFault::kOtherSource:
            reply.fromOtherSource = true;
            return {reply};
        case GigESimFault::kStrayThenAck:
            return StrayThenAck(rule, std::move(reply));
        case GigESimFault::kRaw:
            reply.bytes = rule.raw;
            return {reply};
    }
    return {reply};
}

std::vector<GigESimDatagram> GigESimCamera::Legacy(const sockaddr_in& source, const uint8_t* bytes,
                                                   size_t size) {
    GigESimLogEntry entry = NewEntry(GigESimLogEntry::Protocol::kLegacy, source, size);
    if (bytes == nullptr || size < 8 || !m_identity.legacy) {
        entry.protocol = GigESimLogEntry::Protocol::kUnknown;
        entry.note = "not answered";
        m_log.Append(entry);
        return {};
    }
    const uint16_t type = platform::LoadBe16(bytes);
    const uint32_t address = platform::LoadBe32(bytes + 2);
    const uint32_t length = platform::LoadBe16(bytes + 6);
    const int space = type & 0xFF;
    const bool read = (type & 0xC000) == 0xC000;
    const bool write = (type & 0xC000) == 0x4000;
    entry.code = type;
    entry.address = address;
    entry.count = length;
    if ((!read && !write) || (space != 0x7F && space != 0x80 && space != 0x81) || length > 8192) {
        entry.note = "malformed request dropped";
        m_log.Append(entry);
        return {};
    }
    std::vector<uint8_t> answer;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (read) {
            Append16(answer, type);
            Append32(answer, address);
            Append16(answer, static_cast<uint16_t>(length));
            for (uint32_t i = 0; i < length; ++i) {
                const uint64_t key = LegacyKey(space, address + i);
                answer.push_back(static_cast<uint8_t>(Load(key) >> (24 - 8 * ((address + i) & 3))));
            }
        } else {
            const uint32_t carried = std::min<uint32_t>(length, static_cast<uint32_t>(size - 8));
            for (uint32_t i = 0; i < carried; ++i) {
                const uint32_t at = address + i;
                const uint64_t key = LegacyKey(space, at);
                const int shift = 24 - 8 * static_cast<int>(at & 3);
                const uint32_t quadlet = (Load(key) & ~(0xFFu << shift)) |
                                         (static_cast<uint32_t>(bytes[8 + i]) << shift);
                Store(key, quadlet);
            }
            Append16(answer, static_cast<uint16_t>(type | 0x0100));
            Append32(answer, address);
            Append16(answer, static_cast<uint16_t>(length));
        }
    }
    const std::optional<GigESimFaultRule> rule = m_faults.Match(true, type, address);
    if (rule) {
        entry.note = "fault";
    }
    m_log.Append(entry);
    if (rule) {
        return ApplyLegacyFault(*rule, source, std::move(answer));
    }
    GigESimDatagram reply;
    reply.destination = source;
    reply.bytes = std::move(answer);
    return {reply};
}

std::vector<GigESimDatagram> GigESimCamera::ApplyLegacyFault(const GigESimFaultRule& rule,
                                                             const sockaddr_in& source,
                                                             std::vector<uint8_t> answer) {
    GigESimDatagram reply;
    reply.destination = source;
    reply.bytes = std::move(answer);
    switch (rule.fault) {
        case GigESimFault::kSilence:
        case GigESimFault::kPendingThenSilence:
            return {};
        case GigESimFault::kLate:
        case GigESimFault::kPendingThenAck:
            reply.delayMs = rule.delayMs;
            return {reply};
        case GigESimFault::kWrongIdFirst: {
            GigESimDatagram other = reply;
            platform::StoreBe32(other.bytes.data() + 2,
                                platform::LoadBe32(other.bytes.data() + 2) + 4);
            other.note = "another address";
            return {other, reply};
        }
        case GigESimFault::kDuplicate:
            return {reply, reply};
        case GigESimFault::kStatus:
        case GigESimFault::kShortAck: {
            const size_t data = reply.bytes.size() - 8;
            reply.bytes.resize(8 + (data > rule.shortBy ? data - rule.shortBy : 0));
            platform::StoreBe16(reply.bytes.data() + 6,
                                static_cast<uint16_t>(reply.bytes.size() - 8));
            return {reply};
        }
        case GigESimFault::kLengthField:
            platform::StoreBe16(reply.bytes.data() + 6, static_cast<uint16_t>(rule.lengthField));
            if (rule.datagramSize != 0) {
                reply.bytes.resize(rule.datagramSize, 0);
            }
            return {reply};
        case GigESimFault::kTruncate:
            reply.bytes.resize(rule.datagramSize, 0);
            return {reply};
        case GigESimFault::kOtherSource:
            reply.fromOtherSource = true;
            return {reply};
        case GigESimFault::kStrayThenAck:
            return StrayThenAck(rule, std::move(reply));
        case GigESimFault::kRaw:
            reply.bytes = rule.raw;
            return {reply};
    }
    return {reply};
}

}  // namespace vt2sim
