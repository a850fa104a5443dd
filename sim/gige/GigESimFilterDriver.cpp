/*
 * Simulates a filter driver that assembles GVSP packets into host buffers and reports the images
 * through device requests. Handle keeps queued buffers as slots and completion requests as waits;
 * OnPacket ties a block to a free slot and writes its payload there; Finish and Deliver then pair
 * the image with the oldest wait. The Tick thread times images out and requests missing packets
 * from the camera. These paths share their state under m_lock, which has to be released before the
 * camera is called. A stream must be open before buffers, waits or packets are accepted.
 */
#include "sim/gige/GigESimFilterDriver.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/WinError.h"
#include "sim/gige/GigESimCamera.h"
#include "src/GigE/GigEFilterDriverRecords.h"
#include "src/shared/DriverCheckSettings.h"

namespace sim {

namespace {

using platform::DeviceRequest;

// IPv4 header 20, UDP header 8 and GVSP header 8 bytes; what remains of a frame after this and the
// Ethernet header is image payload.
constexpr uint32_t kGvspOverhead = 36;
constexpr uint32_t kEthernetHeader = 14;
constexpr uint32_t kResendFrameSize = 62;
constexpr size_t kRecentBlocks = 32;
constexpr uint32_t kStatusIncomplete = 1;
constexpr auto kTickPeriod = std::chrono::milliseconds(5);

// Offsets inside the resend frame.
enum : uint32_t {
    kIp = 14,
    kUdp = 34,
    kGvcp = 42,
    // The GVCP header takes 8 bytes, so the block id is at 52, the first packet id at 54 and the
    // last at 58, which ends the frame at 62.
    kResendBlock = kGvcp + 8 + 2,
    kResendFirst = kGvcp + 8 + 4,
    kResendLast = kGvcp + 8 + 8,
};

// One's complement sum over the 20 header bytes, read as big-endian words. The checksum field
// itself is summed too, so it must be 0 on entry.
uint16_t Ipv4Checksum(const uint8_t* header) {
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) {
        sum += platform::LoadBe16(header + i);
    }
    // One fold can carry again: 0x2FFFE becomes 0x10000 and only then 0x0001, hence a loop.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

bool AllZero(const uint8_t* begin, const uint8_t* end) {
    return std::all_of(begin, end, [](uint8_t b) { return b == 0; });
}

// What is wrong with a stream-open record, empty when nothing is.
std::string CheckRecord(const std::vector<uint8_t>& bytes, GigESimFilterDriver::StreamRecord* out) {
    // Must come first: the reads below use fixed offsets. A record of the wrong size leaves *out
    // untouched.
    if (bytes.size() != hal::kStreamOpenSize) {
        return "record size";
    }
    const uint8_t* r = bytes.data();
    GigESimFilterDriver::StreamRecord record;
    // The address and port are copied as raw bytes and so stay in network order, while the numeric
    // fields are little-endian and get converted.
    std::memcpy(&record.cameraIp, r + hal::kStreamOpenCameraIp, 4);
    std::memcpy(&record.hostPort, r + hal::kStreamOpenHostPort, 2);
    record.frameSize = platform::LoadLe32(r + hal::kStreamOpenFrameSize);
    record.packetsPerImage = platform::LoadLe32(r + hal::kStreamOpenPacketsPerImage);
    record.resendFrame.assign(r + hal::kStreamOpenResendFrame,
                              r + hal::kStreamOpenResendFrame + kResendFrameSize);
    record.imageTimeoutMs = platform::LoadLe32(r + hal::kStreamOpenImageTimeout);
    record.resendTimeoutMs = platform::LoadLe32(r + hal::kStreamOpenResendTimeout);
    record.resendEnabled = r[hal::kStreamOpenResendEnabled] != 0;
    record.resendMaxPackets = platform::LoadLe32(r + hal::kStreamOpenResendMaxPackets);
    *out = record;

    if (record.cameraIp == 0) {
        return "camera address";
    }
    if (record.hostPort == 0) {
        return "host port";
    }
    // Accepts 590 to 9014 bytes. The lower bound also keeps the payload size computed in OnPacket
    // from wrapping below zero.
    if (record.frameSize < 576 + kEthernetHeader || record.frameSize > 9000 + kEthernetHeader) {
        return "frame size";
    }
    if (record.packetsPerImage == 0) {
        return "packets per image";
    }
    if (record.imageTimeoutMs < 200) {
        return "image time-out";
    }
    if (r[76] != 0 || !AllZero(r + hal::kStreamOpenUnusedFrom, r + hal::kStreamOpenSize)) {
        return "unused bytes";
    }
    const uint8_t* f = record.resendFrame.data();
    uint32_t frameHost = 0;
    uint32_t frameCamera = 0;
    std::memcpy(&frameHost, f + kIp + 12, 4);
    std::memcpy(&frameCamera, f + kIp + 16, 4);
    uint16_t sourcePort = 0;
    std::memcpy(&sourcePort, f + kUdp, 2);
    // The checksums stay 0 in the template: the driver fills the IPv4 one per request.
    const bool ipOk = f[kIp] == 0x45 && f[kIp + 1] == 0 && platform::LoadBe16(f + kIp + 2) == 48 &&
                      platform::LoadBe16(f + kIp + 4) == 0 &&
                      platform::LoadBe16(f + kIp + 6) == 0 && f[kIp + 8] == 64 &&
                      f[kIp + 9] == 17 && platform::LoadBe16(f + kIp + 10) == 0 && frameHost != 0 &&
                      frameCamera == record.cameraIp;
    // The lengths nest: 12 bytes of GVCP payload plus its 8-byte header and the 8-byte UDP header
    // give 28, and 20 more for IPv4 give the 48 checked above.
    const bool udpOk = sourcePort != 0 && platform::LoadBe16(f + kUdp + 2) == 3956 &&
                       platform::LoadBe16(f + kUdp + 4) == 28 &&
                       platform::LoadBe16(f + kUdp + 6) == 0;
    const bool gvcpOk =
        f[kGvcp] == 0x42 && f[kGvcp + 1] == 0 && platform::LoadBe16(f + kGvcp + 2) == 0x0040 &&
        platform::LoadBe16(f + kGvcp + 4) == 12 && platform::LoadBe16(f + kGvcp + 6) == 0 &&
        AllZero(f + kResendFirst, f + kResendFrameSize);
    if (platform::LoadBe16(f + 12) != 0x0800 || !ipOk) {
        return "frame template: Ethernet or IPv4";
    }
    if (!udpOk) {
        return "frame template: UDP";
    }
    if (!gvcpOk) {
        return "frame template: PACKETRESEND";
    }
    return std::string();
}

}  // namespace

// The thread starts in the body, when the members Tick uses are already constructed.
GigESimFilterDriver::GigESimFilterDriver(Flavour flavour) : m_flavour(flavour) {
    m_timer = std::thread([this] { Tick(); });
}

GigESimFilterDriver::~GigESimFilterDriver() {
    {
        platform::MutexLock hold(m_lock);
        m_quit = true;
        m_wake.NotifyAll();
    }
    // Joined outside the lock, because Tick has to take the lock again to see m_quit and leave.
    m_timer.join();
}

void GigESimFilterDriver::SetCamera(std::shared_ptr<GigESimCamera> camera) {
    platform::MutexLock hold(m_lock);
    m_camera = std::move(camera);
}

void GigESimFilterDriver::SetStatusWord(uint16_t word) {
    platform::MutexLock hold(m_lock);
    m_statusWord = word;
}

void GigESimFilterDriver::SetReportedByteCount(uint32_t bytes) {
    platform::MutexLock hold(m_lock);
    m_reportedBytes = bytes;
}

bool GigESimFilterDriver::StreamOpen() const {
    platform::MutexLock hold(m_lock);
    return m_open;
}

std::vector<uint8_t> GigESimFilterDriver::OpenRecordBytes() const {
    platform::MutexLock hold(m_lock);
    return m_recordBytes;
}

GigESimFilterDriver::StreamRecord GigESimFilterDriver::OpenRecord() const {
    platform::MutexLock hold(m_lock);
    return m_record;
}

std::string GigESimFilterDriver::RecordProblem() const {
    platform::MutexLock hold(m_lock);
    return m_problem;
}

std::vector<std::vector<uint8_t>> GigESimFilterDriver::ResendFrames() const {
    platform::MutexLock hold(m_lock);
    return m_resendFrames;
}

uint32_t GigESimFilterDriver::ResendRequested() const {
    platform::MutexLock hold(m_lock);
    return m_requested;
}

uint32_t GigESimFilterDriver::ResendReceived() const {
    platform::MutexLock hold(m_lock);
    return m_received;
}

// Counts images that timed out as well as complete ones, and is not reset when a stream is opened.
uint64_t GigESimFilterDriver::ImagesFinished() const {
    platform::MutexLock hold(m_lock);
    return m_images;
}

// Counts the slots held, whether free, being filled or waiting for the host to release them.
size_t GigESimFilterDriver::QueuedBuffers() const {
    platform::MutexLock hold(m_lock);
    return m_slots.size();
}

// Valid queue and wait requests are kept pending here and completed later by StopStream or
// Deliver; the other codes are answered before this returns.
void GigESimFilterDriver::Handle(const std::shared_ptr<DeviceRequest>& request) {
    const std::vector<uint8_t>& input = request->Input();
    switch (request->Code()) {
        case kIoctlDriverHandshake: {
            std::vector<uint8_t> out;
            const uint32_t status = m_handshake.Answer(input, request->OutputLength(), &out);
            CompleteWithOutput(request, status, out.data(), static_cast<uint32_t>(out.size()));
            return;
        }
        case hal::kFilterOpenStream:
            OpenStream(request);
            return;
        case hal::kFilterQueueBuffer: {
            platform::MutexLock hold(m_lock);
            if (!m_open || input.size() != hal::kQueueBufferInputSize ||
                request->OverlappedRecord() == nullptr || request->OutputLength() == 0) {
                hold.Unlock();
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            const uint32_t token = platform::LoadLe32(input.data());
            const auto queued = m_slots.find(token);
            // Token 0 is refused, and so is a token whose earlier request is still pending. A
            // token whose request has completed may be queued anew.
            if (token == 0 || (queued != m_slots.end() && !queued->second.request->IsCompleted())) {
                hold.Unlock();
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            m_slots[token] = Slot{request, true};
            // A requeued token may still have a place in the order; dropping it first keeps each
            // token there once.
            m_freeOrder.erase(std::remove(m_freeOrder.begin(), m_freeOrder.end(), token),
                              m_freeOrder.end());
            m_freeOrder.push_back(token);
            return;  // the buffer stays with the driver until the stream stops
        }
        case hal::kFilterWaitBuffer: {
            platform::MutexLock hold(m_lock);
            if (!m_open || request->OutputLength() < hal::kCompletionSize) {
                hold.Unlock();
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            m_waits.push_back(request);
            // An image may have finished before this wait came, so it is matched at once.
            Deliver();
            return;
        }
        case hal::kFilterReleaseBuffer: {
            platform::MutexLock hold(m_lock);
            // Input of the wrong size becomes token 0, which no slot can have, and so fails the
            // lookup below.
            const uint32_t token = input.size() == 4 ? platform::LoadLe32(input.data()) : 0;
            const auto slot = m_slots.find(token);
            if (slot == m_slots.end() || slot->second.free) {
                hold.Unlock();
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            // The slot keeps its original request, so the host can have the same buffer filled
            // again without queueing it anew. It goes to the back of the order.
            slot->second.free = true;
            m_freeOrder.push_back(token);
            hold.Unlock();
            Complete(request, platform::kErrorSuccess, 0);
            return;
        }
        case hal::kFilterStatistics:
        case hal::kFilterLwfStatistics:
            Statistics(request);
            return;
        case hal::kFilterQuery: {
            const uint8_t answer[2] = {input.empty() ? uint8_t{0} : input[0], 0};
            CompleteWithOutput(request, platform::kErrorSuccess, answer, sizeof answer);
            return;
        }
        case hal::kFilterStopStream: {
            platform::MutexLock hold(m_lock);
            StopStream();
            hold.Unlock();
            Complete(request, platform::kErrorSuccess, 0);
            return;
        }
        default:
            Complete(request, platform::kErrorInvalidFunction, 0);
    }
}

// The bytes and the verdict are stored before the decision, so RecordProblem can still tell why a
// bad record was refused.
void GigESimFilterDriver::OpenStream(const std::shared_ptr<DeviceRequest>& request) {
    platform::MutexLock hold(m_lock);
    m_recordBytes = request->Input();
    m_problem = CheckRecord(m_recordBytes, &m_record);
    if (!m_problem.empty() || m_open) {
        hold.Unlock();
        Complete(request, platform::kErrorInvalidParameter, 0);
        return;
    }
    m_open = true;
    m_streamFile = request->File().id;
    // The resend counters start over with each stream that is opened.
    m_requested = 0;
    m_received = 0;
    hold.Unlock();
    Complete(request, platform::kErrorSuccess, 0);
}

void GigESimFilterDriver::StopStream() {
    // Completing under the lock is safe: a completion never calls back into the driver.
    for (auto& entry : m_slots) {
        Complete(entry.second.request, platform::kErrorOperationAborted, 0);
    }
    for (const auto& wait : m_waits) {
        Complete(wait, platform::kErrorOperationAborted, 0);
    }
    // Images finished but not yet handed out are dropped here without a completion record.
    m_slots.clear();
    m_freeOrder.clear();
    m_waits.clear();
    m_finished.clear();
    m_assemblies.clear();
}

// The request may be a wait or a queued buffer, so both are searched. A buffer takes its place in
// the order and its assembly with it.
void GigESimFilterDriver::OnCancelled(const std::shared_ptr<DeviceRequest>& request) {
    platform::MutexLock hold(m_lock);
    m_waits.erase(std::remove(m_waits.begin(), m_waits.end(), request), m_waits.end());
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
        if (it->second.request == request) {
            const uint32_t token = it->first;
            m_freeOrder.erase(std::remove(m_freeOrder.begin(), m_freeOrder.end(), token),
                              m_freeOrder.end());
            // OnPacket looks up the slot of an assembly without testing the result, so no assembly
            // may outlive its slot.
            for (auto a = m_assemblies.begin(); a != m_assemblies.end();) {
                a = a->second.token == token ? m_assemblies.erase(a) : std::next(a);
            }
            m_slots.erase(it);
            break;
        }
    }
}

void GigESimFilterDriver::OnClose(const platform::DeviceFileInfo& file) {
    platform::MutexLock hold(m_lock);
    // Only closing the file that opened the stream ends it. Clearing m_open is what lets
    // OpenStream accept another record.
    if (m_open && file.id == m_streamFile) {
        StopStream();
        m_open = false;
    }
}

// Both codes report the same two counters at different offsets. The LWF flavour answers either
// code, the older one only its own.
void GigESimFilterDriver::Statistics(const std::shared_ptr<DeviceRequest>& request) {
    const bool lwfCode = request->Code() == hal::kFilterLwfStatistics;
    if (lwfCode && m_flavour != Flavour::kLwf) {
        Complete(request, platform::kErrorInvalidFunction, 0);
        return;
    }
    uint8_t out[hal::kStatisticsSize] = {};
    {
        platform::MutexLock hold(m_lock);
        platform::StoreLe32(
            out + (lwfCode ? hal::kLwfStatisticsRequested : hal::kOlderStatisticsRequested),
            m_requested);
        platform::StoreLe32(
            out + (lwfCode ? hal::kLwfStatisticsReceived : hal::kOlderStatisticsReceived),
            m_received);
    }
    CompleteWithOutput(request, platform::kErrorSuccess, out, sizeof out);
}

// Hands out the buffer that has been free longest and marks it taken until the host releases it.
// Entries whose slot is gone or in use are discarded on the way. Returns false, with the token
// untouched, when none is left.
bool GigESimFilterDriver::TakeFreeSlot(uint32_t* token) {
    while (!m_freeOrder.empty()) {
        const uint32_t next = m_freeOrder.front();
        m_freeOrder.pop_front();
        const auto slot = m_slots.find(next);
        if (slot != m_slots.end() && slot->second.free) {
            slot->second.free = false;
            *token = next;
            return true;
        }
    }
    return false;
}

void GigESimFilterDriver::OnPacket(const uint8_t* data, size_t size) {
    if (data == nullptr || size < 8) {
        return;
    }
    const uint16_t block = platform::LoadBe16(data + 2);
    // The word packs the format and the packet id: 0x03000005 is format 3 with id 5. The top bit
    // marks extended ids.
    const uint32_t word = platform::LoadBe32(data + 4);
    const uint32_t format = (word >> 24) & 0x0F;
    const uint32_t id = word & 0xFFFFFF;
    if (block == 0 || (word & 0x80000000u) != 0) {
        return;  // no extended ids on this driver
    }
    platform::MutexLock hold(m_lock);
    if (!m_open || m_slots.empty()) {
        return;
    }
    auto found = m_assemblies.find(block);
    if (found == m_assemblies.end()) {
        if (std::find(m_recentBlocks.begin(), m_recentBlocks.end(), block) !=
            m_recentBlocks.end()) {
            return;  // a late packet of an image already finished
        }
        uint32_t token = 0;
        // The block is not remembered in this case, so a later packet of it can still start an
        // image once a buffer is free.
        if (!TakeFreeSlot(&token)) {
            return;  // no buffer: the image is lost
        }
        // A newer block implies that the older ones have been sent, so their holes can be asked
        // for even if the trailer was lost. Done before the new assembly is added, which must not
        // be marked.
        for (auto& older : m_assemblies) {
            older.second.ended = true;
        }
        Assembly assembly;
        assembly.token = token;
        assembly.received.assign(m_record.packetsPerImage, 0);
        assembly.requested.assign(m_record.packetsPerImage, 0);
        assembly.start = std::chrono::steady_clock::now();
        found = m_assemblies.emplace(block, std::move(assembly)).first;
        // Noted at the start of the image, so the block is still known after Finish has erased its
        // assembly. The 33rd entry pushes out the oldest.
        m_recentBlocks.push_back(block);
        if (m_recentBlocks.size() > kRecentBlocks) {
            m_recentBlocks.pop_front();
        }
        m_wake.NotifyAll();
    }
    Assembly& assembly = found->second;
    // The trailer only marks the image and wakes Tick, which sends the resend requests outside the
    // lock.
    if (format == 2) {
        assembly.ended = true;
        m_wake.NotifyAll();
        return;
    }
    // Payload ids start at 1. Repeated packets are dropped so that the count below covers distinct
    // packets; a leader gets this far only to open the assembly.
    if (format != 3 || id == 0 || id > m_record.packetsPerImage || assembly.received[id - 1]) {
        return;
    }
    // A frame size of 1514 gives 1464 payload bytes, so packet 3 is written at offset 2928.
    const uint32_t payload = m_record.frameSize - kEthernetHeader - kGvspOverhead;
    const auto slot = m_slots.find(assembly.token);
    const uint64_t offset = uint64_t{id - 1} * payload;
    const uint64_t room = slot->second.request->OutputLength();
    // A packet that reaches past the buffer is cut or not written at all, yet still counts as
    // received, so a small buffer does not keep the image from finishing.
    if (offset < room) {
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(size - 8, room - offset));
        slot->second.request->WriteOutput(offset, data + 8, length);
        assembly.bytes += length;
    }
    assembly.received[id - 1] = 1;
    ++assembly.have;
    if (assembly.requested[id - 1]) {
        ++m_received;
    }
    // Completes without waiting for the trailer, which is then dropped as a late packet. Finish
    // erases the assembly, so the reference must not be used afterwards.
    if (assembly.have == m_record.packetsPerImage) {
        Finish(block, 0);
    }
}

// Moves the result to the finished queue. The slot stays taken, since the host now reads the
// buffer until it releases the token.
void GigESimFilterDriver::Finish(uint16_t block, uint32_t status) {
    const auto found = m_assemblies.find(block);
    if (found == m_assemblies.end()) {
        return;
    }
    m_finished.push_back({found->second.token, status, found->second.bytes});
    m_assemblies.erase(found);
    ++m_images;
    Deliver();
}

// Pairs the oldest image with the oldest wait until either queue is empty. It runs whenever one
// side grows, so neither is left waiting while the other has entries.
void GigESimFilterDriver::Deliver() {
    while (!m_finished.empty() && !m_waits.empty()) {
        const Finished done = m_finished.front();
        m_finished.pop_front();
        const std::shared_ptr<DeviceRequest> wait = m_waits.front();
        m_waits.pop_front();
        uint8_t record[hal::kCompletionSize] = {};
        platform::StoreLe32(record + hal::kCompletionToken, done.token);
        platform::StoreLe32(record + hal::kCompletionStatus, done.status);
        // The status word is stored big-endian, unlike the little-endian fields around it.
        platform::StoreBe16(record + hal::kCompletionFrameInfo + hal::kFrameInfoStatusWord,
                            m_statusWord);
        platform::StoreLe32(record + hal::kCompletionFrameInfo + hal::kFrameInfoByteCount,
                            m_reportedBytes != 0 ? m_reportedBytes : done.bytes);
        CompleteWithOutput(wait, platform::kErrorSuccess, record, sizeof record);
    }
}

// Builds one request frame per run of missing packets, and runs once per image. With packets 3, 4
// and 7 missing and a limit of 3 it asks for 3 to 4 and then 7; with a limit of 2 it stops after
// 4.
void GigESimFilterDriver::AskAgain(uint16_t block, Assembly& assembly,
                                   std::vector<std::vector<uint8_t>>* frames) {
    // Set even when resending is off, so that Tick does not come back to this image on every pass.
    assembly.asked = true;
    if (!m_record.resendEnabled) {
        return;
    }
    uint32_t budget = m_record.resendMaxPackets;
    const uint32_t count = m_record.packetsPerImage;
    for (uint32_t i = 0; i < count && budget > 0;) {
        if (assembly.received[i]) {
            ++i;
            continue;
        }
        uint32_t last = i;
        // The last term ends a run at the remaining budget, so the subtraction below cannot wrap.
        while (last + 1 < count && !assembly.received[last + 1] && last + 1 - i < budget) {
            ++last;
        }
        for (uint32_t k = i; k <= last; ++k) {
            assembly.requested[k] = 1;
        }
        const uint32_t asked = last - i + 1;
        budget -= asked;
        m_requested += asked;
        std::vector<uint8_t> frame = m_record.resendFrame;
        // The id skips 0 when it wraps, as GVCP does not allow a request id of 0.
        if (++m_requestId == 0) {
            m_requestId = 1;
        }
        platform::StoreBe16(frame.data() + kGvcp + 6, m_requestId);
        platform::StoreBe16(frame.data() + kResendBlock, block);
        // The indexes count from 0 and the packet ids on the wire from 1.
        platform::StoreBe32(frame.data() + kResendFirst, i + 1);
        platform::StoreBe32(frame.data() + kResendLast, last + 1);
        platform::StoreBe16(frame.data() + kIp + 10, Ipv4Checksum(frame.data() + kIp));
        m_resendFrames.push_back(frame);
        frames->push_back(std::move(frame));
        i = last + 1;
    }
}

// The lock is held only to copy the pointer, which keeps the camera alive during the call even if
// SetCamera replaces it. Must be called without m_lock.
void GigESimFilterDriver::Send(const std::vector<uint8_t>& frame) {
    std::shared_ptr<GigESimCamera> camera;
    {
        platform::MutexLock hold(m_lock);
        camera = m_camera;
    }
    if (!camera) {
        return;
    }
    sockaddr_in source{};
    source.sin_family = AF_INET;
    std::memcpy(&source.sin_addr.s_addr, frame.data() + kIp + 12, 4);
    std::memcpy(&source.sin_port, frame.data() + kUdp, 2);
    // Only the 20 GVCP bytes are passed on; the sender's address and port come from the headers
    // before them.
    camera->OnDatagram(source, frame.data() + kGvcp, frame.size() - kGvcp);
}

void GigESimFilterDriver::Tick() {
    platform::MutexLock hold(m_lock);
    while (!m_quit) {
        // A notification ends the wait early, so an ended image need not wait out the 5 ms period.
        m_wake.WaitFor(hold, kTickPeriod);
        if (m_quit) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::vector<uint8_t>> frames;
        std::vector<uint16_t> expired;
        for (auto& entry : m_assemblies) {
            Assembly& assembly = entry.second;
            // Time runs from the first packet of the block. An expired image is finished as it is
            // and not asked for again.
            if (now - assembly.start >= std::chrono::milliseconds(m_record.imageTimeoutMs)) {
                expired.push_back(entry.first);
            } else if (assembly.ended && !assembly.asked) {
                AskAgain(entry.first, assembly, &frames);
            }
        }
        // Finish erases from m_assemblies, which would break the loop above, so the blocks are
        // collected first.
        for (const uint16_t block : expired) {
            Finish(block, kStatusIncomplete);
        }
        if (!frames.empty()) {
            // The camera answers on the caller's thread through the stream sink, which takes
            // this lock.
            hold.Unlock();
            for (const auto& frame : frames) {
                Send(frame);
            }
            hold.Lock();
        }
    }
}

}  // namespace sim
