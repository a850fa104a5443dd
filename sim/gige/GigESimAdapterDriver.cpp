/*
 * Plays a GigE adapter driver: Handle answers requests at once or pends them in tables of channels
 * and streams. Commands go through Send to the attached cameras, whose answers return through
 * Deliver and Pump to pended receives. Image packets enter at OnPacket, are written straight into
 * queued buffers, and leave through Finish and DeliverImages to pended waits. A timer thread ends
 * images that take too long. The tables are guarded by m_lock, which Pump, AbortStream, Finish and
 * DeliverImages expect their caller to hold.
 */
#include "sim/gige/GigESimAdapterDriver.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/WinError.h"
#include "sim/gige/GigESimCamera.h"
#include "src/GigE/GigEAdapterDriverRecords.h"

namespace sim {

namespace {

using platform::DeviceRequest;

// The IP header (20), the UDP header (8) and the 8-byte packet header that OnPacket skips.
constexpr uint32_t kGvspOverhead = 36;
constexpr uint32_t kEthernetHeader = 14;
// How many block numbers a stream remembers, so that late packets of an image already begun do not
// start it again.
constexpr size_t kRecentBlocks = 32;
constexpr uint32_t kStatusIncomplete = 1;
constexpr uint16_t kControlPort = 3956;
// All bits are set, so the value is the same in either byte order and can be compared with peerIp
// directly.
constexpr uint32_t kBroadcast = 0xFFFFFFFF;
constexpr auto kTickPeriod = std::chrono::milliseconds(5);

// Returns the name of the first check that fails, or an empty string for a good record. The size
// check must stay first, because the later reads use fixed offsets.
std::string CheckRecord(const std::vector<uint8_t>& r) {
    if (r.size() != hal::kAdapterStreamOpenSize) {
        return "record size";
    }
    if (!std::all_of(r.begin(), r.begin() + hal::kAdapterStreamCameraIp,
                     [](uint8_t b) { return b == 0; })) {
        return "leading bytes";
    }
    uint32_t camera = 0;
    // Copied without a byte swap, so the address stays in network order and can be compared with
    // the raw bytes of the template.
    std::memcpy(&camera, &r[hal::kAdapterStreamCameraIp], 4);
    const uint32_t frame = platform::LoadLe32(&r[hal::kAdapterStreamFrameSize]);
    const uint8_t* t = &r[hal::kAdapterStreamResendFrame];
    uint32_t templateCamera = 0;
    // The destination address: 14 bytes of Ethernet header, then offset 16 in the IP header.
    std::memcpy(&templateCamera, t + 14 + 16, 4);
    if (camera == 0 || platform::LoadBe16(&r[hal::kAdapterStreamHostPort]) == 0) {
        return "camera address or host port";
    }
    // The limits include the Ethernet header, so frame sizes from 590 to 9014 are accepted.
    if (frame < 576 + kEthernetHeader || frame > 9000 + kEthernetHeader ||
        platform::LoadLe32(&r[hal::kAdapterStreamPacketsPerImage]) == 0) {
        return "frame size or packets";
    }
    if (platform::LoadLe32(&r[hal::kAdapterStreamImageTimeout]) < 200) {
        return "image time-out";
    }
    // The template must be an IPv4 frame with a 20-byte IP header (0x45). That puts the UDP header
    // at 14 + 20 = 34, its destination port at 36 and the payload at 42, where a GigE Vision
    // control command starts with 0x42 and carries the packet-resend command 0x0040 two bytes
    // further on.
    if (platform::LoadBe16(t + 12) != 0x0800 || t[14] != 0x45 || templateCamera != camera ||
        platform::LoadBe16(t + 34 + 2) != kControlPort || t[42] != 0x42 ||
        platform::LoadBe16(t + 44) != 0x0040) {
        return "frame template";
    }
    return std::string();
}

}  // namespace

GigESimAdapterDriver::GigESimAdapterDriver(uint8_t index)
    : m_mac{0x02, 0x48, 0x56, 0x4E, 0x00, index} {
    // Started in the body, when the members that Tick uses have been initialised.
    m_timer = std::thread([this] { Tick(); });
}

GigESimAdapterDriver::~GigESimAdapterDriver() {
    {
        platform::MutexLock hold(m_lock);
        m_quit = true;
        m_wake.NotifyAll();
    }
    // Joined after the lock is released, because Tick needs m_lock to see m_quit and leave its
    // loop.
    m_timer.join();
}

void GigESimAdapterDriver::AttachCamera(std::shared_ptr<GigESimCamera> camera) {
    platform::MutexLock hold(m_lock);
    m_cameras.push_back(std::move(camera));
}

std::vector<uint8_t> GigESimAdapterDriver::LastStreamRecord() const {
    platform::MutexLock hold(m_lock);
    return m_lastRecord;
}

std::string GigESimAdapterDriver::RecordProblem() const {
    platform::MutexLock hold(m_lock);
    return m_problem;
}

size_t GigESimAdapterDriver::OpenStreams() const {
    platform::MutexLock hold(m_lock);
    return m_streams.size();
}

size_t GigESimAdapterDriver::FreeBuffers() const {
    platform::MutexLock hold(m_lock);
    size_t free = 0;
    for (const auto& stream : m_streams) {
        for (const auto& slot : stream.second.slots) {
            free += slot.second.free ? 1 : 0;
        }
    }
    return free;
}

size_t GigESimAdapterDriver::OpenChannels() const {
    platform::MutexLock hold(m_lock);
    return m_channels.size();
}

void GigESimAdapterDriver::Handle(const std::shared_ptr<DeviceRequest>& request) {
    const std::vector<uint8_t>& input = request->Input();
    // For most codes this is the channel or stream ID. Input of less than four bytes reads as 0
    // and is then looked up like any other ID.
    const uint32_t first = input.size() >= 4 ? platform::LoadLe32(input.data()) : 0;
    switch (request->Code()) {
        case hal::kAdapterOpen: {
            // The size is tested first, so the second word is read only when it is there.
            const bool expected = input.size() == 8 && first == hal::kAdapterOpenFirst &&
                                  platform::LoadLe32(input.data() + 4) == hal::kAdapterOpenSecond;
            Complete(request, expected ? platform::kErrorSuccess : platform::kErrorInvalidParameter,
                     0);
            return;
        }
        case hal::kAdapterInformation: {
            uint8_t answer[hal::kAddressRecordSize];
            std::memcpy(answer, m_mac, 6);
            platform::StoreBe32(answer + hal::kAddressIp, kHostAddress);
            platform::StoreBe16(answer + hal::kAddressPort, kHostPort);
            CompleteWithOutput(request, platform::kErrorSuccess, answer, sizeof answer);
            return;
        }
        case hal::kAdapterVersion: {
            const uint8_t answer[2] = {0x00, 0x01};
            CompleteWithOutput(request, platform::kErrorSuccess, answer, sizeof answer);
            return;
        }
        case hal::kAdapterChannelOpen: {
            if (input.size() != hal::kAddressRecordSize) {
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            uint8_t id[4];
            {
                platform::MutexLock hold(m_lock);
                // Channels and streams draw on the same counter, so an ID given to one kind does
                // not turn up as the other until the counter wraps.
                const uint32_t channel = m_nextId++;
                m_channels[channel];
                platform::StoreLe32(id, channel);
            }
            CompleteWithOutput(request, platform::kErrorSuccess, id, sizeof id);
            return;
        }
        case hal::kAdapterChannelClose: {
            platform::MutexLock hold(m_lock);
            const auto found = m_channels.find(first);
            if (found == m_channels.end()) {
                hold.Unlock();
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            // Receives still waiting are ended here, since nothing could reach them once the
            // channel is erased.
            for (const auto& receive : found->second.receives) {
                Complete(receive, platform::kErrorOperationAborted, 0);
            }
            m_channels.erase(found);
            hold.Unlock();
            Complete(request, platform::kErrorSuccess, 0);
            return;
        }
        case hal::kAdapterReceive: {
            platform::MutexLock hold(m_lock);
            const auto found = m_channels.find(first);
            if (found == m_channels.end() || request->OverlappedRecord() == nullptr) {
                hold.Unlock();
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            found->second.receives.push_back(request);
            // Answers may have arrived before this receive did; they wait in the inbox and are
            // handed over now.
            Pump(found->second);
            return;
        }
        case hal::kAdapterSend:
            Send(request);
            return;
        case hal::kAdapterStreamOpen:
            OpenStream(request);
            return;
        case hal::kAdapterStreamClose: {
            platform::MutexLock hold(m_lock);
            const auto found = m_streams.find(first);
            if (found == m_streams.end()) {
                hold.Unlock();
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            AbortStream(found->second);
            m_streams.erase(found);
            hold.Unlock();
            Complete(request, platform::kErrorSuccess, 0);
            return;
        }
        case hal::kAdapterQueueBuffer: {
            platform::MutexLock hold(m_lock);
            const auto found = m_streams.find(first);
            // Token 0 means "no buffer" here and in OnPacket. Input of the wrong size also yields
            // 0 and is refused.
            const uint32_t token =
                input.size() == hal::kAdapterQueueInputSize ? platform::LoadLe32(&input[4]) : 0;
            if (found == m_streams.end() || token == 0 || request->OverlappedRecord() == nullptr) {
                hold.Unlock();
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            Stream& stream = found->second;
            // The request is not completed: it stays pended for as long as the buffer is queued,
            // and its output is the memory that OnPacket writes the image into.
            stream.slots[token] = Slot{request, true};
            // A token queued again must not stand in the free order twice, or it could be taken
            // for two images.
            stream.freeOrder.erase(
                std::remove(stream.freeOrder.begin(), stream.freeOrder.end(), token),
                stream.freeOrder.end());
            stream.freeOrder.push_back(token);
            return;
        }
        case hal::kAdapterWaitBuffer: {
            platform::MutexLock hold(m_lock);
            const auto found = m_streams.find(first);
            if (found == m_streams.end() || request->OutputLength() < hal::kAdapterWaitSize) {
                hold.Unlock();
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            found->second.waits.push_back(request);
            // An image may have finished before anyone waited for it, in which case this wait is
            // answered at once.
            DeliverImages(found->second);
            return;
        }
        case hal::kAdapterReleaseBuffer: {
            platform::MutexLock hold(m_lock);
            const auto found = m_streams.find(first);
            const uint32_t token =
                input.size() == hal::kAdapterReleaseInputSize ? platform::LoadLe32(&input[4]) : 0;
            // The count test comes before the [] access, which would otherwise create a slot for
            // an unknown token. A buffer that is free already is refused, so releasing twice does
            // not enter it twice in the free order.
            if (found == m_streams.end() || found->second.slots.count(token) == 0 ||
                found->second.slots[token].free) {
                hold.Unlock();
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            found->second.slots[token].free = true;
            // Goes to the back, so buffers are reused in the order in which they were given back.
            found->second.freeOrder.push_back(token);
            hold.Unlock();
            Complete(request, platform::kErrorSuccess, 0);
            return;
        }
        case hal::kAdapterStatistics: {
            const uint8_t zeros[hal::kAdapterStatisticsSize] = {};
            CompleteWithOutput(request, platform::kErrorSuccess, zeros, sizeof zeros);
            return;
        }
        default:
            Complete(request, platform::kErrorInvalidFunction, 0);
    }
}

// The request may be a receive, a wait or a queued buffer, so all three places are searched.
// Taking it out keeps later code from completing or writing to a cancelled request.
void GigESimAdapterDriver::OnCancelled(const std::shared_ptr<DeviceRequest>& request) {
    platform::MutexLock hold(m_lock);
    for (auto& entry : m_channels) {
        auto& receives = entry.second.receives;
        receives.erase(std::remove(receives.begin(), receives.end(), request), receives.end());
    }
    for (auto& entry : m_streams) {
        Stream& stream = entry.second;
        stream.waits.erase(std::remove(stream.waits.begin(), stream.waits.end(), request),
                           stream.waits.end());
        for (auto it = stream.slots.begin(); it != stream.slots.end(); ++it) {
            if (it->second.request == request) {
                const uint32_t token = it->first;
                stream.freeOrder.erase(
                    std::remove(stream.freeOrder.begin(), stream.freeOrder.end(), token),
                    stream.freeOrder.end());
                // Images being built in this buffer go with it. OnPacket looks up the slot of an
                // assembly without testing the result, so no assembly may outlive its slot.
                for (auto a = stream.assemblies.begin(); a != stream.assemblies.end();) {
                    a = a->second.token == token ? stream.assemblies.erase(a) : std::next(a);
                }
                stream.slots.erase(it);
                // The erase has made the iterator invalid, so the loop must end here.
                break;
            }
        }
    }
}

// Works in three steps: it picks the target cameras under m_lock, completes the send, then passes
// the command to each target without the lock, since Deliver takes m_lock itself. The send
// succeeds even when no camera has the address.
void GigESimAdapterDriver::Send(const std::shared_ptr<DeviceRequest>& request) {
    const std::vector<uint8_t>& input = request->Input();
    if (input.size() < hal::kAdapterSendHeaderSize) {
        Complete(request, platform::kErrorInvalidParameter, 0);
        return;
    }
    const uint32_t channelId = platform::LoadLe32(input.data());
    uint32_t peerIp = 0;
    std::memcpy(&peerIp, &input[4 + hal::kAddressIp], 4);
    std::vector<std::shared_ptr<GigESimCamera>> targets;
    {
        platform::MutexLock hold(m_lock);
        const auto found = m_channels.find(channelId);
        if (found == m_channels.end()) {
            hold.Unlock();
            Complete(request, platform::kErrorInvalidParameter, 0);
            return;
        }
        // Remembered so that Deliver can route the cameras' answers back to this channel.
        found->second.peerIp = peerIp;
        for (const auto& camera : m_cameras) {
            if (peerIp == kBroadcast || htonl(camera->CurrentIp()) == peerIp) {
                // The shared pointer keeps the camera alive for use after the lock is released.
                targets.push_back(camera);
            }
        }
    }
    Complete(request, platform::kErrorSuccess, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(kHostAddress);
    source.sin_port = htons(kHostPort);
    const uint8_t* payload = input.data() + hal::kAdapterSendHeaderSize;
    const size_t size = input.size() - hal::kAdapterSendHeaderSize;
    for (const auto& camera : targets) {
        // The camera's answer is taken before the next command, as on a wire.
        const uint32_t cameraIp = camera->CurrentIp();
        uint8_t mac[6];
        // The six address bytes in wire order: macHigh 0x0011 and macLow 0x22334455 give 00 11 22
        // 33 44 55.
        platform::StoreBe16(mac, camera->Id().macHigh);
        platform::StoreBe32(mac + 2, camera->Id().macLow);
        for (auto& answer : camera->OnDatagram(source, payload, size, peerIp == kBroadcast)) {
            if (answer.delayMs == 0) {
                Deliver(cameraIp, mac, answer.bytes);
                continue;
            }
            // A weak reference, so a delayed answer does not keep the driver alive; if the driver
            // has gone when the delay ends, the answer is dropped.
            std::weak_ptr<SimDriver> self = weak_from_this();
            std::vector<uint8_t> bytes = std::move(answer.bytes);
            const uint32_t delay = answer.delayMs;
            // The thread outlives this loop pass, so it gets its own copy of the address rather
            // than a pointer to the local array.
            const std::vector<uint8_t> address(mac, mac + 6);
            std::thread([self, bytes, delay, cameraIp, address] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                if (auto driver = std::static_pointer_cast<GigESimAdapterDriver>(self.lock())) {
                    driver->Deliver(cameraIp, address.data(), bytes);
                }
            }).detach();
        }
    }
}

void GigESimAdapterDriver::Deliver(uint32_t cameraIp, const uint8_t* mac,
                                   const std::vector<uint8_t>& payload) {
    // An inbox entry is what a receive returns: an address record with the camera's MAC, IP and
    // port, followed by the payload.
    std::vector<uint8_t> entry(hal::kAddressRecordSize + payload.size());
    std::memcpy(entry.data(), mac, 6);
    platform::StoreBe32(entry.data() + hal::kAddressIp, cameraIp);
    platform::StoreBe16(entry.data() + hal::kAddressPort, kControlPort);
    std::copy(payload.begin(), payload.end(), entry.begin() + hal::kAddressRecordSize);
    platform::MutexLock hold(m_lock);
    // The channel that spoke to this camera, else every channel that spoke to all.
    std::vector<Channel*> chosen;
    for (auto& channel : m_channels) {
        // CurrentIp gives host order while peerIp is kept as it came from the request, in network
        // order, hence the swap.
        if (channel.second.peerIp == htonl(cameraIp)) {
            chosen.push_back(&channel.second);
        }
    }
    if (chosen.empty()) {
        for (auto& channel : m_channels) {
            if (channel.second.peerIp == kBroadcast) {
                chosen.push_back(&channel.second);
            }
        }
    }
    for (Channel* channel : chosen) {
        channel->inbox.push_back(entry);
        Pump(*channel);
    }
}

// Pairs the oldest answer with the oldest receive until one side runs out; what is left waits for
// the next Deliver or receive request. An answer longer than the receive's buffer is cut: of 600
// bytes, a 512-byte buffer gets the first 512 and the rest is lost.
void GigESimAdapterDriver::Pump(Channel& channel) {
    while (!channel.inbox.empty() && !channel.receives.empty()) {
        const std::vector<uint8_t> entry = std::move(channel.inbox.front());
        channel.inbox.pop_front();
        const std::shared_ptr<DeviceRequest> receive = channel.receives.front();
        channel.receives.pop_front();
        const uint32_t size =
            static_cast<uint32_t>(std::min<size_t>(entry.size(), receive->OutputLength()));
        CompleteWithOutput(receive, platform::kErrorSuccess, entry.data(), size);
    }
}

void GigESimAdapterDriver::OpenStream(const std::shared_ptr<DeviceRequest>& request) {
    const std::vector<uint8_t>& r = request->Input();
    platform::MutexLock hold(m_lock);
    // Record and verdict are kept for refused records too, so that a test can read why an open
    // failed. The next open replaces both.
    m_lastRecord = r;
    m_problem = CheckRecord(r);
    if (!m_problem.empty()) {
        hold.Unlock();
        Complete(request, platform::kErrorInvalidParameter, 0);
        return;
    }
    const uint32_t id = m_nextId++;
    Stream& stream = m_streams[id];
    std::memcpy(&stream.cameraIp, &r[hal::kAdapterStreamCameraIp], 4);
    // The image bytes in one full packet: a 1514-byte frame leaves 1514 - 14 - 36 = 1464.
    // CheckRecord refuses frames below 590 bytes, so the subtraction cannot go below zero.
    stream.payload =
        platform::LoadLe32(&r[hal::kAdapterStreamFrameSize]) - kEthernetHeader - kGvspOverhead;
    stream.packets = platform::LoadLe32(&r[hal::kAdapterStreamPacketsPerImage]);
    stream.imageTimeoutMs = platform::LoadLe32(&r[hal::kAdapterStreamImageTimeout]);
    uint8_t answer[4];
    platform::StoreLe32(answer, id);
    hold.Unlock();
    CompleteWithOutput(request, platform::kErrorSuccess, answer, sizeof answer);
}

// Ends every request the stream still holds, both queued buffers and waits. Clearing the tables
// afterwards keeps a request from being completed a second time.
void GigESimAdapterDriver::AbortStream(Stream& stream) {
    for (auto& slot : stream.slots) {
        Complete(slot.second.request, platform::kErrorOperationAborted, 0);
    }
    for (const auto& wait : stream.waits) {
        Complete(wait, platform::kErrorOperationAborted, 0);
    }
    stream.slots.clear();
    stream.waits.clear();
}

// Puts one stream packet into the image it belongs to. The 8-byte header has the block number at
// offset 2, then a word with the format in bits 24 to 27 and the packet ID in the low 24 bits:
// 0x03000005 is format 3, packet 5. The first packet seen of a block, whatever its format, claims
// a free buffer for the image.
void GigESimAdapterDriver::OnPacket(uint32_t cameraIp, const uint8_t* data, size_t size) {
    if (data == nullptr || size < 8) {
        return;
    }
    const uint16_t block = platform::LoadBe16(data + 2);
    const uint32_t word = platform::LoadBe32(data + 4);
    const uint32_t format = (word >> 24) & 0x0F;
    const uint32_t id = word & 0xFFFFFF;
    if (block == 0 || (word & 0x80000000u) != 0) {
        return;
    }
    platform::MutexLock hold(m_lock);
    Stream* stream = nullptr;
    for (auto& entry : m_streams) {
        // The loop runs to the end, so if several streams name this camera, the last one gets the
        // packet.
        if (entry.second.cameraIp == htonl(cameraIp)) {
            stream = &entry.second;
        }
    }
    if (stream == nullptr) {
        return;
    }
    auto found = stream->assemblies.find(block);
    if (found == stream->assemblies.end()) {
        // A block that was begun lately and has no assembly is over. Its late or repeated packets
        // must not claim another buffer.
        if (std::find(stream->recent.begin(), stream->recent.end(), block) !=
            stream->recent.end()) {
            return;
        }
        uint32_t token = 0;
        // Takes the longest-waiting free buffer, dropping tokens whose slot has gone or is in use.
        while (token == 0 && !stream->freeOrder.empty()) {
            const uint32_t next = stream->freeOrder.front();
            stream->freeOrder.pop_front();
            const auto slot = stream->slots.find(next);
            if (slot != stream->slots.end() && slot->second.free) {
                slot->second.free = false;
                token = next;
            }
        }
        // The block is not added to the recent list in this case, so its next packet tries again
        // for a buffer.
        if (token == 0) {
            return;  // no buffer: the image is lost
        }
        Assembly assembly;
        assembly.token = token;
        assembly.received.assign(stream->packets, 0);
        assembly.start = std::chrono::steady_clock::now();
        found = stream->assemblies.emplace(block, std::move(assembly)).first;
        stream->recent.push_back(block);
        if (stream->recent.size() > kRecentBlocks) {
            stream->recent.pop_front();
        }
    }
    Assembly& assembly = found->second;
    // Only format 3 carries image data. Packet IDs count from 1, so 0 must be ruled out before id
    // - 1 is used as an index. Repeated packets are skipped, which keeps the count of received
    // packets exact.
    if (format != 3 || id == 0 || id > stream->packets || assembly.received[id - 1]) {
        return;
    }
    const auto slot = stream->slots.find(assembly.token);
    // Each packet has a fixed place, so packets may come in any order. With a payload of 1464,
    // packet 5 starts at 4 * 1464 = 5856. The product is taken in 64 bits because a 24-bit ID
    // times the payload can exceed 32 bits.
    const uint64_t offset = uint64_t{id - 1} * stream->payload;
    const uint64_t room = slot->second.request->OutputLength();
    if (offset < room) {
        // Data past the end of the buffer is cut: with 6000 bytes of output, packet 5 writes only
        // 6000 - 5856 = 144.
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(size - 8, room - offset));
        slot->second.request->WriteOutput(offset, data + 8, length);
        assembly.bytes += length;
    }
    // Also marked when nothing was written, so an image larger than its buffer can still complete.
    assembly.received[id - 1] = 1;
    // The image is done when the last missing data packet arrives; a trailer is not waited for.
    if (++assembly.have == stream->packets) {
        Finish(*stream, block, 0);
    }
}

// Moves an image from assembly to the finished list, with status 0 when complete or
// kStatusIncomplete from the timer. Its buffer stays in use until the application releases the
// token.
void GigESimAdapterDriver::Finish(Stream& stream, uint16_t block, uint32_t status) {
    const auto found = stream.assemblies.find(block);
    if (found == stream.assemblies.end()) {
        return;
    }
    stream.finished.push_back({found->second.token, status, found->second.bytes});
    stream.assemblies.erase(found);
    DeliverImages(stream);
}

// Hands finished images to waits, oldest to oldest. The wait's answer carries the token, the
// status and the number of bytes written, not the image itself, which is already in the queued
// buffer. Images without a wait stay in the list.
void GigESimAdapterDriver::DeliverImages(Stream& stream) {
    while (!stream.finished.empty() && !stream.waits.empty()) {
        const Finished done = stream.finished.front();
        stream.finished.pop_front();
        const std::shared_ptr<DeviceRequest> wait = stream.waits.front();
        stream.waits.pop_front();
        uint8_t output[hal::kAdapterWaitSize] = {};
        platform::StoreLe32(output + hal::kAdapterWaitToken, done.token);
        platform::StoreLe32(output + hal::kAdapterWaitStatus, done.status);
        platform::StoreBe16(output + hal::kAdapterWaitFrameInfo + hal::kAdapterFrameInfoStatusWord,
                            0x0006);
        platform::StoreLe32(output + hal::kAdapterWaitFrameInfo + hal::kAdapterFrameInfoByteCount,
                            done.bytes);
        CompleteWithOutput(wait, platform::kErrorSuccess, output, sizeof output);
    }
}

// Ends images that have been in assembly for the stream's time-out, counted from their first
// packet and not from the latest one. With a time-out of 200 ms, an image is ended by the first
// pass that finds it at least 200 ms old.
void GigESimAdapterDriver::Tick() {
    platform::MutexLock hold(m_lock);
    while (!m_quit) {
        m_wake.WaitFor(hold, kTickPeriod);
        const auto now = std::chrono::steady_clock::now();
        for (auto& entry : m_streams) {
            Stream& stream = entry.second;
            // Collected first and finished afterwards, because Finish erases from the assemblies
            // that the loop below walks through.
            std::vector<uint16_t> expired;
            for (const auto& assembly : stream.assemblies) {
                if (now - assembly.second.start >=
                    std::chrono::milliseconds(stream.imageTimeoutMs)) {
                    expired.push_back(assembly.first);
                }
            }
            for (const uint16_t block : expired) {
                Finish(stream, block, kStatusIncomplete);
            }
        }
    }
}

}  // namespace sim
