/*
 * Streams generated frames over UDP under the control of the camera's registers and answers
 * requests to resend packets. Open installs observers on the camera; register writes then start or
 * stop a sender thread, while a listener thread counts what arrives at the source port. Run builds
 * each frame with a GvspGenerator, records its block and frame number with Keep, and sends it in
 * paced batches through Emit. OnResend uses that record to rebuild the packets asked for instead
 * of storing them. m_lock covers starting, stopping and joining the sender, which itself only
 * watches the atomic m_streaming flag.
 */
#include "sim/gige/GvspStreamChannel.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "platform/ByteOrder.h"
#include "sim/gige/GigESimFormat7Image.h"
#include "sim/stream/FramePattern.h"

namespace sim {

namespace {

constexpr uint32_t kRegStreamPort = 0x0D00;
constexpr uint32_t kRegStreamPacketSize = 0x0D04;
constexpr uint32_t kRegStreamDestination = 0x0D18;
constexpr uint32_t kRegStreamSourcePort = 0x0D1C;
constexpr uint32_t kRegGvspCapability = 0x092C;
constexpr uint32_t kSourcePortPresent = 0x80000000;
constexpr uint32_t kFireTest = 0x80000000;
// IP header (20 bytes) and UDP header (8).
constexpr uint32_t kIpUdpHeaders = 28;
// Ethernet header, check sum, preamble and the gap between frames.
constexpr uint32_t kEthernetOnWire = 38;
// Datagrams per batch. The sender checks for a stop and paces itself once per batch, so a larger
// value makes both coarser.
constexpr int kChunk = 32;

}  // namespace

GvspStreamChannel::GvspStreamChannel(std::shared_ptr<sim::GigESimCamera> camera, Options options)
    : m_camera(std::move(camera)), m_options(std::move(options)) {
    ChooseImage();
}

// The options' sizes are used when there is no model, when the model yields no image, or when its
// image does not fit 32 bits.
void GvspStreamChannel::ChooseImage() {
    GigESimImageGeometry image;
    if (m_options.format7Model && Format7ImageOf(*m_options.format7Model, &image) &&
        image.imageSize <= UINT32_MAX) {
        m_imageSize = static_cast<uint32_t>(image.imageSize);
        m_width = image.width;
        m_height = image.height;
        return;
    }
    m_imageSize = m_options.imageSize;
    m_width = m_options.width;
    m_height = m_options.height;
}

GvspStreamChannel::~GvspStreamChannel() {
    Close();
}

// Port 0 lets the system choose a free port, which is why the register is filled from the bound
// socket afterwards. m_open must be set before the listener starts, because Listen ends as soon as
// it reads false.
bool GvspStreamChannel::Open(uint32_t address) {
    if (!m_socket.Open(address, 0, 1)) {
        return false;
    }
    m_socket.SetReceiveBufferSize(64 * 1024);
    m_socket.SetMulticastInterface(address);
    m_camera->SetRegister(kRegStreamSourcePort, ntohs(m_socket.LocalAddress().sin_port));
    // The source-port register exists, as the GVSP capability tells.
    m_camera->SetRegister(kRegGvspCapability,
                          m_camera->Register(kRegGvspCapability) | kSourcePortPresent);
    m_open = true;
    m_listener = std::thread([this] { Listen(); });
    m_camera->SetWriteObserver([this](uint32_t a, uint32_t v) { OnWrite(a, v); });
    m_camera->SetResendObserver([this](uint16_t block, uint32_t first, uint32_t last, uint16_t id) {
        OnResend(block, first, last, id);
    });
    // A camera that lost its controlling application stops streaming to it.
    m_camera->SetControlLostHook([this] { Stop(); });
    return true;
}

// The exchange makes a second call return at once. The observers go first, so that a later
// register write cannot restart the stream after Stop. The socket is closed last because the
// sender and the listener use it until they are joined.
void GvspStreamChannel::Close() {
    if (!m_open.exchange(false)) {
        return;
    }
    m_camera->SetWriteObserver(nullptr);
    m_camera->SetResendObserver(nullptr);
    m_camera->SetControlLostHook(nullptr);
    Stop();
    m_socket.Wake();
    if (m_listener.joinable()) {
        m_listener.join();
    }
    m_socket.Close();
}

// Only the arrival matters, the content is not looked at. Results other than a datagram, a wake-up
// or a failure lead back to the check of m_open.
void GvspStreamChannel::Listen() {
    uint8_t buffer[64];
    while (m_open) {
        size_t received = 0;
        sockaddr_in sender{};
        const auto result = m_socket.Receive(buffer, sizeof buffer, 500, &received, &sender);
        if (result == platform::UdpSocket::ReceiveResult::kReceived) {
            ++m_firewall;
            sim::GigESimLogEntry entry;
            entry.time = std::chrono::steady_clock::now();
            entry.size = static_cast<uint32_t>(received);
            entry.peer = sender;
            entry.note = "firewall datagram";
            m_camera->Log().Append(entry);
        } else if (result == platform::UdpSocket::ReceiveResult::kWoken ||
                   result == platform::UdpSocket::ReceiveResult::kFailed) {
            break;
        }
    }
}

// A port of 0 stops the stream whichever register was written, and so does clearing the enable
// bit. Writing a non-zero port while the enable bit is clear does nothing, so a stream begun by a
// direct call to Start keeps running.
void GvspStreamChannel::OnWrite(uint32_t address, uint32_t value) {
    if (address == kRegStreamPacketSize && (value & kFireTest) != 0) {
        // The fire bit is taken out of the register again, leaving the plain size: 0x800005DC
        // becomes 0x5DC and fires a packet of 1500 bytes.
        m_camera->SetRegister(kRegStreamPacketSize, value & ~kFireTest);
        SendTestPacket(value & 0xFFFF);
        return;
    }
    if (address != kRegIsoEnable && address != kRegStreamPort) {
        return;
    }
    const bool enabled = (m_camera->Register(kRegIsoEnable) & 0x80000000) != 0;
    const bool port = (m_camera->Register(kRegStreamPort) & 0xFFFF) != 0;
    if (!port || (address == kRegIsoEnable && !enabled)) {
        Stop();
    } else if (enabled && port) {
        Start();
    }
}

// `size` includes the IP and UDP headers, so 1500 means 1472 bytes of data. A size of 28 or less
// leaves no data and sends nothing.
void GvspStreamChannel::SendTestPacket(uint32_t size) {
    if (size <= kIpUdpHeaders) {
        return;
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = htonl(m_camera->Register(kRegStreamDestination));
    destination.sin_port = htons(static_cast<uint16_t>(m_camera->Register(kRegStreamPort)));
    std::vector<uint8_t> packet(size - kIpUdpHeaders, 0);
    // The stream shares this socket, so the flag is set for this one send and cleared again.
    m_socket.SetDontFragment(true);
    const long sent = m_socket.SendTo(destination, packet.data(), packet.size());
    m_socket.SetDontFragment(false);
    sim::GigESimLogEntry entry;
    entry.time = std::chrono::steady_clock::now();
    entry.kind = sim::GigESimLogEntry::Kind::kReply;
    entry.size = size;
    entry.peer = destination;
    // A send that fails or falls short is still logged, but only a complete one is counted.
    entry.note = sent == static_cast<long>(packet.size()) ? "test packet" : "test packet refused";
    m_camera->Log().Append(entry);
    if (sent == static_cast<long>(packet.size())) {
        ++m_testPackets;
    }
}

// The lock keeps Stop or a new Start from joining the thread while its handle is in use. A failed
// clock query also gives 0.
double GvspStreamChannel::SenderCpuSeconds() {
    std::lock_guard<std::mutex> hold(m_lock);
    clockid_t clock{};
    timespec used{};
    if (!m_thread.joinable() || pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &used) != 0) {
        return 0;
    }
    return used.tv_sec + used.tv_nsec * 1e-9;
}

// Run reads this value once at its start and stores the following id at its end, so a call made
// during a run is overwritten.
void GvspStreamChannel::SetNextBlockId(uint16_t blockId) {
    m_nextBlock = blockId == 0 ? 1 : blockId;
}

// The caller must hold m_lock.
void GvspStreamChannel::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void GvspStreamChannel::Start() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_streaming) {
        return;
    }
    // A run that ended by itself leaves a finished thread still to be joined, and assigning over a
    // joinable std::thread would end the program.
    Join();
    m_framesSent = 0;
    m_packetsSent = 0;
    // This must come before the thread starts, or Run could read false and leave without sending.
    m_streaming = true;
    m_thread = std::thread([this] { Run(); });
}

void GvspStreamChannel::StartLegacy(const sockaddr_in& destination, uint32_t payload,
                                    uint32_t frames, int dropLastOf) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_streaming) {
        return;
    }
    Join();
    m_streaming = true;
    // The capture copies `destination`, so the caller's address need not outlive the call.
    m_thread = std::thread([=] { RunLegacy(destination, payload, frames, dropLastOf); });
}

// Holding m_lock through the join cannot deadlock with the sender, which never takes it. A packet
// sink called from the sender must not call Stop, as the thread would then join itself.
void GvspStreamChannel::Stop() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_streaming = false;
    Join();
}

void GvspStreamChannel::Pace(uint64_t wireBits) {
    if (m_options.bitRate == 0) {
        return;
    }
    // The due time comes from all bits since the start of the run, so one late wake-up does not
    // delay the packets after it. At 1 Gbit/s, 32 datagrams of 1472 bytes take 1538 bytes each on
    // the wire, 393728 bits together, and are due 393.728 microseconds later.
    m_paceBits += wireBits;
    const auto due = m_paceStart + std::chrono::nanoseconds(static_cast<int64_t>(
                                       m_paceBits * 1000000000.0 / m_options.bitRate));
    std::this_thread::sleep_until(due);
}

// Numbers are enough here, since the data can be computed again. The oldest entry leaves when the
// limit is passed; with keepBlocks at 0 the new entry itself is removed and nothing is kept.
void GvspStreamChannel::Keep(uint16_t block, uint32_t frame, uint32_t packetSize) {
    std::lock_guard<std::mutex> hold(m_resendLock);
    m_keptPacketSize = packetSize;
    m_kept.push_back({block, frame});
    if (m_kept.size() > m_options.resend.keepBlocks) {
        m_kept.erase(m_kept.begin());
    }
}

std::vector<GvspStreamChannel::ResendLogEntry> GvspStreamChannel::ResendLog() const {
    std::lock_guard<std::mutex> hold(m_resendLock);
    return m_resendLog;
}

void GvspStreamChannel::SetPacketSink(PacketSink sink) {
    std::lock_guard<std::mutex> hold(m_sinkLock);
    m_sink = std::move(sink);
}

int GvspStreamChannel::Emit(const sockaddr_in& destination, const uint8_t* const* data,
                            const uint32_t* lengths, int count) {
    PacketSink sink;
    {
        // The sink is copied so that it runs without the lock and may itself call SetPacketSink. A
        // batch already under way finishes with the old sink.
        std::lock_guard<std::mutex> hold(m_sinkLock);
        sink = m_sink;
    }
    if (!sink) {
        return m_socket.SendBatch(destination, data, lengths, count);
    }
    for (int i = 0; i < count; ++i) {
        sink(data[i], lengths[i]);
    }
    return count;
}

void GvspStreamChannel::OnResend(uint16_t block, uint32_t first, uint32_t last,
                                 uint16_t requestId) {
    const ResendOptions& options = m_options.resend;
    bool kept = false;
    uint32_t frame = 0;
    uint32_t packetSize = 0;
    {
        std::lock_guard<std::mutex> hold(m_resendLock);
        m_resendLog.push_back({block, first, last, requestId});
        // The search runs to the end, so if a block id occurs twice the newest frame wins.
        for (const Kept& k : m_kept) {
            if (k.block == block) {
                kept = true;
                frame = k.frame;
            }
        }
        packetSize = m_keptPacketSize;
    }
    // A packet size of 0 means that no frame has been built yet.
    if (options.ignore || packetSize == 0) {
        return;
    }
    if (options.delayMs != 0) {
        // This sleeps on the thread that called the observer. Whether the block is kept was
        // settled before, so a block that drops out during the delay is still answered.
        std::this_thread::sleep_for(std::chrono::milliseconds(options.delayMs));
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = htonl(m_camera->Register(kRegStreamDestination));
    destination.sin_port =
        htons(static_cast<uint16_t>(m_camera->Register(kRegStreamPort) & 0xFFFF));
    if (destination.sin_port == 0) {
        return;
    }
    // A new generator has no fault rules, so resent packets come out undamaged.
    GvspGenerator generator(packetSize, m_imageSize.load(), m_width.load(), m_height.load());
    if (!kept) {
        GvspDatagram unavailable = generator.Original(block, 0, first, 0x800C);
        const uint8_t* data = unavailable.bytes.data();
        // Only the 8 header bytes are sent, so the frame number 0 passed above has no effect.
        const uint32_t length = 8;
        Emit(destination, &data, &length, 1);
        return;
    }
    // Requests may reach past the frame: with 210 packets, a `last` of 0xFFFFFF is cut to 211, the
    // trailer. If `first` lies beyond that, nothing is sent.
    const uint32_t end = std::min(last, generator.PacketsPerImage() + 1);
    uint32_t answered = 0;
    for (uint32_t id = first; id <= end; ++id) {
        if (options.answerOnly != 0 && answered == options.answerOnly) {
            break;
        }
        GvspDatagram datagram = generator.Original(block, frame, id, options.status);
        const uint8_t* data = datagram.bytes.data();
        const uint32_t length = static_cast<uint32_t>(datagram.bytes.size());
        if (Emit(destination, &data, &length, 1) > 0) {
            ++m_resent;
        }
        // Failed sends count towards answerOnly too. With answerOnly at 2, a request for 5..10
        // tries packets 5 and 6.
        ++answered;
    }
}

void GvspStreamChannel::Run() {
    uint32_t packetSize = m_camera->Register(kRegStreamPacketSize) & 0xFFFF;
    // The packet size is read once, so a register change takes effect with the next run. Sizes
    // outside 576..9000 are replaced by 1500.
    if (packetSize < 576 || packetSize > 9000) {
        packetSize = 1500;
    }
    ChooseImage();
    GvspGenerator generator(packetSize, m_imageSize.load(), m_width.load(), m_height.load());
    generator.SetNextBlockId(m_nextBlock.load());
    for (const auto& rule : m_options.faults) {
        generator.AddFault(rule);
    }
    if (m_options.randomFaults) {
        generator.SetRandomFaults(m_options.random);
    }
    std::vector<GvspDatagram> datagrams;
    std::vector<const uint8_t*> pointers;
    std::vector<uint32_t> lengths;
    m_paceStart = std::chrono::steady_clock::now();
    m_paceBits = 0;
    uint32_t sent = 0;
    while (m_streaming && (m_options.frames == 0 || sent < m_options.frames)) {
        // The destination is read again for each frame, so a change applies from the next frame
        // on, and a port of 0 ends the run.
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_addr.s_addr = htonl(m_camera->Register(kRegStreamDestination));
        destination.sin_port =
            htons(static_cast<uint16_t>(m_camera->Register(kRegStreamPort) & 0xFFFF));
        if (destination.sin_port == 0) {
            break;
        }
        // Both numbers must be taken before NextFrame, which advances them.
        const uint16_t block = generator.NextBlockId();
        const uint32_t frame = generator.FramesBuilt();
        generator.NextFrame(&datagrams);
        // Recorded before sending, so that a resend request arriving in the middle of the frame
        // finds its block.
        Keep(block, frame, packetSize);
        pointers.clear();
        lengths.clear();
        for (const auto& datagram : datagrams) {
            // The pointers refer into `datagrams`, which must stay unchanged until the whole frame
            // is sent.
            pointers.push_back(datagram.bytes.data());
            lengths.push_back(static_cast<uint32_t>(datagram.bytes.size()));
        }
        for (size_t i = 0; i < datagrams.size() && m_streaming; i += kChunk) {
            // The last batch is smaller: 212 datagrams go out as six batches of 32 and one of 20.
            const int count = static_cast<int>(std::min<size_t>(kChunk, datagrams.size() - i));
            const int done = Emit(destination, pointers.data() + i, lengths.data() + i, count);
            uint64_t bits = 0;
            for (int k = 0; k < count; ++k) {
                // The whole batch is charged even if the socket took fewer datagrams, so the
                // timing does not depend on failed sends.
                bits += (uint64_t{lengths[i + k]} + kIpUdpHeaders + kEthernetOnWire) * 8;
            }
            m_packetsSent += done > 0 ? static_cast<uint64_t>(done) : 0;
            Pace(bits);
        }
        ++sent;
        ++m_framesSent;
    }
    // Block ids continue across runs while frame numbers restart: after three frames from block 1,
    // the next run sends frame 0 as block 4. The id is stored before the flag falls, so whoever
    // sees streaming end reads the new value.
    m_nextBlock = generator.NextBlockId();
    m_streaming = false;
}

void GvspStreamChannel::RunLegacy(sockaddr_in destination, uint32_t payload, uint32_t frames,
                                  int dropLastOf) {
    // `payload` must not be 0. The count rounds up: 307200 bytes at 1000 each make 308 packets,
    // the last with 200 bytes.
    const uint32_t packets = (m_options.imageSize + payload - 1) / payload;
    std::vector<uint8_t> datagram(2 + payload);
    m_paceStart = std::chrono::steady_clock::now();
    m_paceBits = 0;
    for (uint32_t frame = 0; frame < frames && m_streaming; ++frame) {
        for (uint32_t sequence = 0; sequence < packets && m_streaming; ++sequence) {
            // The default of -1 matches no frame. The packet left out is neither counted nor
            // paced.
            if (static_cast<int>(frame) == dropLastOf && sequence + 1 == packets) {
                continue;
            }
            const uint64_t offset = uint64_t{sequence} * payload;
            const size_t size =
                static_cast<size_t>(std::min<uint64_t>(payload, m_options.imageSize - offset));
            // The sequence number restarts with each frame and holds the low 16 bits of the packet
            // index.
            platform::StoreBe16(datagram.data(), static_cast<uint16_t>(sequence));
            FillPattern(datagram.data() + 2, frame, offset, size);
            m_socket.SendTo(destination, datagram.data(), 2 + size);
            ++m_packetsSent;
            Pace((2 + size + kIpUdpHeaders + kEthernetOnWire) * 8);
        }
        ++m_framesSent;
    }
    m_streaming = false;
}

}  // namespace sim
