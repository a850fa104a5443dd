/*
 * Plays the device side of a USB3 Vision control channel over a few zero-filled byte regions.
 * ReadMemory and WriteMemory are the common path: they offer an access to the attached model
 * first, then look for a region that holds it whole, and the register setters and state queries
 * are built on them. OnCommand parses a frame, logs it, takes the next script, runs the access
 * through the same two methods and returns the acknowledge steps. The mutex is recursive because
 * OnCommand and StreamEnabled hold it while calling methods that lock it again.
 */
#include "sim/u3v/U3VSimCamera.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "sim/iidc/ConfigRomBuilder.h"
#include "src/u3v/U3VFrames.h"

namespace sim {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Each region must reach past the last register used in it: the 8-byte SBRM pointer at 0x01D8 ends
// at 0x01E0, inside 0x200.
constexpr uint64_t kAbrmSize = 0x200;
constexpr uint64_t kSbrmSize = 0x40;
constexpr uint64_t kSirmSize = 0x40;
constexpr uint64_t kEirmSize = 0x20;
constexpr uint64_t kIidcWindowSize = 0x10000;
constexpr uint64_t kIidcSpaceHigh = 0xFFFF;

}  // namespace

// The regions must exist before the first WriteU32, since a write that no region covers is dropped
// without notice. The list does not change after this, so pointers from Find stay valid.
U3VSimCamera::U3VSimCamera(U3VIdentity identity) : m_identity(std::move(identity)) {
    m_regions.push_back(Region{0, std::vector<uint8_t>(kAbrmSize, 0)});
    m_regions.push_back(Region{kSbrm, std::vector<uint8_t>(kSbrmSize, 0)});
    m_regions.push_back(Region{kSirm, std::vector<uint8_t>(kSirmSize, 0)});
    m_regions.push_back(Region{kEirm, std::vector<uint8_t>(kEirmSize, 0)});
    m_regions.push_back(Region{kIidcWindow, std::vector<uint8_t>(kIidcWindowSize, 0)});
    WriteU32(0x0000, 0x00010000);  // control protocol version 1.0
    SetBootstrapText(0x0004, m_identity.manufacturer);
    SetBootstrapText(0x0044, m_identity.model);
    SetBootstrapText(0x0144, m_identity.serialNumber);
    SetSbrmAddress(kSbrm);
    WriteU32(kSbrm + 0x00, 0x00010000);  // U3V version
    SetSirmAddress(kSirm);
    uint8_t eirm[8];
    platform::StoreLe64(eirm, kEirm);
    WriteMemory(kSbrm + 0x2C, eirm, sizeof(eirm));
    SetEventCapability(true);
    SetMaxEventTransferLength(256);
}

// Compares by subtraction, so a huge address or size cannot wrap past the check. With base 0x10000
// and 0x40 bytes, 4 bytes at 0x1003C fit (0x3C left of 0x40), but 8 do not. An access must lie
// within one region; a zero-length one may sit right at its end.
U3VSimCamera::Region* U3VSimCamera::Find(uint64_t address, uint32_t size) {
    for (Region& region : m_regions) {
        if (address >= region.base && address - region.base <= region.bytes.size() &&
            size <= region.bytes.size() - (address - region.base)) {
            return &region;
        }
    }
    return nullptr;
}

const U3VSimCamera::Region* U3VSimCamera::Find(uint64_t address, uint32_t size) const {
    return const_cast<U3VSimCamera*>(this)->Find(address, size);
}

// The plain window keeps its bytes while a model hides it, so they show again after a null model.
void U3VSimCamera::AttachModel(std::shared_ptr<IidcCamera> model) {
    Lock lock(m_mutex);
    m_model = std::move(model);
}

std::shared_ptr<IidcCamera> U3VSimCamera::Model() const {
    Lock lock(m_mutex);
    return m_model;
}

// Returning true with `*ok` false means the model refused, and the caller must not fall back to
// the regions. A misaligned address or size is refused before any register is touched. A refusal
// part way leaves the earlier quadlets in `out`.
bool U3VSimCamera::ModelRead(uint64_t address, void* out, uint32_t size, bool* ok) const {
    if (!m_model || (address >> 32) != kIidcSpaceHigh) {
        return false;
    }
    *ok = address % 4 == 0 && size % 4 == 0;
    auto* bytes = static_cast<uint8_t*>(out);
    for (uint32_t at = 0; *ok && at < size; at += 4) {
        uint32_t value = 0;
        *ok = m_model->Registers().Read(address + at, &value);
        platform::StoreLe32(bytes + at, value);
    }
    return true;
}

// Quadlets written before a refused one stay written; there is no rollback.
bool U3VSimCamera::ModelWrite(uint64_t address, const void* data, uint32_t size, bool* ok) {
    if (!m_model || (address >> 32) != kIidcSpaceHigh) {
        return false;
    }
    *ok = address % 4 == 0 && size % 4 == 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t at = 0; *ok && at < size; at += 4) {
        *ok = m_model->Registers().Write(address + at, platform::LoadLe32(bytes + at));
    }
    return true;
}

bool U3VSimCamera::ReadMemory(uint64_t address, void* out, uint32_t size) const {
    Lock lock(m_mutex);
    bool ok = false;
    if (ModelRead(address, out, size, &ok)) {
        return ok;
    }
    const Region* region = Find(address, size);
    if (region == nullptr) {
        return false;
    }
    // An empty buffer may have a null pointer, which memcpy must not be given even for 0 bytes.
    if (size != 0) {
        std::memcpy(out, region->bytes.data() + (address - region->base), size);
    }
    return true;
}

bool U3VSimCamera::WriteMemory(uint64_t address, const void* data, uint32_t size) {
    Lock lock(m_mutex);
    bool ok = false;
    if (ModelWrite(address, data, size, &ok)) {
        return ok;
    }
    Region* region = Find(address, size);
    if (region == nullptr) {
        return false;
    }
    if (size != 0) {
        std::memcpy(region->bytes.data() + (address - region->base), data, size);
    }
    return true;
}

// The result of ReadMemory is ignored: an address outside every region reads as 0 from the cleared
// buffer.
uint32_t U3VSimCamera::ReadU32(uint64_t address) const {
    uint8_t bytes[4] = {};
    ReadMemory(address, bytes, sizeof(bytes));
    return platform::LoadLe32(bytes);
}

void U3VSimCamera::WriteU32(uint64_t address, uint32_t value) {
    uint8_t bytes[4];
    platform::StoreLe32(bytes, value);
    WriteMemory(address, bytes, sizeof(bytes));
}

// Moves only the advertised pointer. The SBRM region stays at kSbrm, where the methods here keep
// using it.
void U3VSimCamera::SetSbrmAddress(uint64_t address) {
    uint8_t bytes[8];
    platform::StoreLe64(bytes, address);
    WriteMemory(0x01D8, bytes, sizeof(bytes));
}

// StreamEnabled and FinalTransfer1Size follow this pointer, so it also decides which registers
// they look at.
void U3VSimCamera::SetSirmAddress(uint64_t sirm) {
    uint8_t bytes[8];
    platform::StoreLe64(bytes, sirm);
    WriteMemory(kSbrm + 0x20, bytes, sizeof(bytes));
}

// Rewrites the whole 64-bit register: bit 1 follows `supported`, bit 0 stays set either way.
void U3VSimCamera::SetEventCapability(bool supported) {
    uint8_t bytes[8];
    platform::StoreLe64(bytes, supported ? 0x3 : 0x1);
    WriteMemory(kSbrm + 0x04, bytes, sizeof(bytes));
}

void U3VSimCamera::SetMaxEventTransferLength(uint32_t bytes) {
    WriteU32(kEirm + 0x04, bytes);
}

// The cleared field wipes the tail of a longer earlier text; text beyond 64 bytes is cut.
void U3VSimCamera::SetBootstrapText(uint64_t address, const std::string& text) {
    uint8_t field[64] = {};
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), sizeof(field)));
    WriteMemory(address, field, sizeof(field));
}

// One lock spans both reads, so the pointer cannot change between them. With the default pointer
// this tests bit 0 at 0x20004; a pointer to unmapped memory reads as off.
bool U3VSimCamera::StreamEnabled() const {
    Lock lock(m_mutex);
    uint8_t bytes[8] = {};
    ReadMemory(kSbrm + 0x20, bytes, sizeof(bytes));
    return (ReadU32(platform::LoadLe64(bytes) + 0x04) & 1) != 0;
}

bool U3VSimCamera::EventsEnabled() const {
    return (ReadU32(kEirm) & 1) != 0;
}

uint32_t U3VSimCamera::MaxEventTransferLength() const {
    return ReadU32(kEirm + 0x04);
}

uint32_t U3VSimCamera::FinalTransfer1Size() const {
    Lock lock(m_mutex);
    uint8_t bytes[8] = {};
    ReadMemory(kSbrm + 0x20, bytes, sizeof(bytes));
    return ReadU32(platform::LoadLe64(bytes) + 0x24);
}

// Holds its own reference to the model, so a concurrent AttachModel cannot destroy it during the
// call. The fallback needs no lock because m_identity is const.
std::vector<uint32_t> U3VSimCamera::ConfigRom() const {
    if (std::shared_ptr<IidcCamera> model = Model()) {
        return model->ConfigRomQuadlets();
    }
    IidcIdentity identity;
    identity.vendorName = m_identity.manufacturer;
    identity.modelName = m_identity.model;
    identity.chipIdLow = m_identity.iidcChipId;
    identity.unitSubSwVersion = 0x20;
    return ConfigRomBuilder(identity).Build().quadlets;
}

void U3VSimCamera::ScriptNext(const U3VAckScript& script) {
    Lock lock(m_mutex);
    m_scripts.push_back(script);
}

std::deque<U3VAckItem> U3VSimCamera::OnCommand(const uint8_t* frame, size_t size) {
    Lock lock(m_mutex);
    U3VReceivedCommand received;
    received.frameSize = size;
    U3VCommand command;
    if (hal::U3VParseCommand(frame, size, &command)) {
        received.parsed = true;
        received.prefix = command.prefix;
        received.flags = command.flags;
        received.commandId = command.commandId;
        received.length = command.length;
        received.requestId = command.requestId;
        received.address = command.address;
        received.readLength = command.readLength;
        received.data.assign(command.data, command.data + command.dataSize);
    }
    m_commands.push_back(received);

    // A script is used up by whichever frame comes next, even a malformed one. With none queued,
    // the default script gives the plain answer.
    U3VAckScript script;
    if (!m_scripts.empty()) {
        script = m_scripts.front();
        m_scripts.pop_front();
    }
    std::deque<U3VAckItem> steps;
    // Returns before the access is run, so a write under noAnswer leaves memory unchanged even
    // with `execute` set.
    if (!received.parsed || script.noAnswer) {
        steps.push_back(U3VAckItem{true, {}});
        return steps;
    }
    const bool isRead = command.commandId == kU3VReadMemCommand;
    // Wraps at 16 bits: request id 0 with a delta of -1 answers as 65535. The pending acknowledge
    // carries the same shifted id.
    const uint16_t id = static_cast<uint16_t>(command.requestId + script.requestIdDelta);
    if (script.pendingMs) {
        steps.push_back(
            U3VAckItem{false, hal::U3VBuildShortAck(0, kU3VPendingAck, id, *script.pendingMs)});
    }
    for (uint32_t i = 0; i < script.silentReads; ++i) {
        steps.push_back(U3VAckItem{true, {}});
    }
    uint16_t status = 0;
    std::vector<uint8_t> answer;
    if (isRead) {
        std::vector<uint8_t> data(command.readLength, 0);
        if (!ReadMemory(command.address, data.data(), command.readLength)) {
            status = kStatusInvalidAddress;
        }
        answer = hal::U3VBuildReadAck(script.status.value_or(status), id, data.data(),
                                      static_cast<uint32_t>(data.size()));
        // A genuine refusal is cut to the bare header with length 0. A scripted status keeps the
        // data, unless headerOnly is set too.
        if (script.headerOnly || (status != 0 && !script.status)) {
            answer.resize(kU3VHeaderSize);
            platform::StoreLe16(answer.data() + 8, 0);
        }
    } else {
        // With `execute` off, memory is untouched but the acknowledge still reports success and
        // the full byte count.
        if (script.execute && !WriteMemory(command.address, command.data, command.dataSize)) {
            status = kStatusInvalidAddress;
        }
        const uint16_t written = status == 0 ? static_cast<uint16_t>(command.dataSize) : 0;
        answer = hal::U3VBuildShortAck(script.status.value_or(status), kU3VWriteMemAck, id,
                                       script.bytesWritten.value_or(written));
    }
    // Patched last, so a scripted length also replaces the 0 stored for a header-only answer.
    if (script.commandId) {
        platform::StoreLe16(answer.data() + 6, *script.commandId);
    }
    if (script.length) {
        platform::StoreLe16(answer.data() + 8, *script.length);
    }
    steps.push_back(U3VAckItem{false, std::move(answer)});
    return steps;
}

std::vector<U3VReceivedCommand> U3VSimCamera::Commands() const {
    Lock lock(m_mutex);
    return m_commands;
}

// Clears only the log; queued scripts stay.
void U3VSimCamera::ClearCommands() {
    Lock lock(m_mutex);
    m_commands.clear();
}

}  // namespace sim
