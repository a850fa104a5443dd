#ifndef VANTREL2_SIM_GIGE_GVSPSTREAMCHANNEL_H
#define VANTREL2_SIM_GIGE_GVSPSTREAMCHANNEL_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/UdpSocket.h"
#include "sim/gige/GigESimCamera.h"
#include "sim/gige/GvspGenerator.h"

namespace sim {

// Stream channel 0 of a simulated GigE Vision camera: it follows the camera's registers and
// streams GVSP frames from its own source port to SCDA0:SCP0 at the SCPS0 packet size. It
// starts when ISO_EN (0xF0F00614 bit 31) is set with SCP0 non-zero, or on a test call, and
// stops when SCP0 becomes 0 or ISO_EN is cleared. A write of SCPS0 with bit 31 fires one test
// packet of that size with the don't-fragment bit set; the datagrams that reach the source
// port (a host's firewall opener) are counted and logged. Only for private namespaces.
class GvspStreamChannel {
  public:
    static constexpr uint32_t kRegIsoEnable = 0xF0F00614;

    // How the camera answers PACKETRESEND: it keeps the last `keepBlocks` blocks it sent and
    // sends the packets asked for again from its source port; for a block it no longer keeps
    // one packet with status 0x800C (packet unavailable).
    struct ResendOptions {
        uint32_t keepBlocks = 8;
        uint16_t status = 0x0100;  // 0: as cameras of the first standard resend
        uint32_t delayMs = 0;      // before the answer
        uint32_t answerOnly = 0;   // only the first this many packets of a request; 0 all
        bool ignore = false;       // logged, never answered
    };
    struct ResendLogEntry {
        uint16_t block;
        uint32_t first;
        uint32_t last;
        uint16_t requestId;
    };

    struct Options {
        uint32_t imageSize = 640 * 480;
        uint32_t width = 640;
        uint32_t height = 480;
        uint64_t bitRate = 0;  // on the wire, bits per second; 0 sends as fast as it can
        uint32_t frames = 0;   // per run; 0 until stopped
        std::vector<GvspFaultRule> faults;
        bool randomFaults = false;
        GvspRandomFaults random;  // first transmissions only: resent packets are not lost
        ResendOptions resend;
        // When set, each run sends the image of the model's current Format 7 mode (region and
        // colour coding) in place of the three sizes above, as the camera would.
        std::shared_ptr<sim::IidcCamera> format7Model;
    };

    GvspStreamChannel(std::shared_ptr<sim::GigESimCamera> camera, Options options);
    ~GvspStreamChannel();
    GvspStreamChannel(const GvspStreamChannel&) = delete;
    GvspStreamChannel& operator=(const GvspStreamChannel&) = delete;

    // Binds the source port on the camera's address (network order), publishes it in SCSP0
    // and starts following the registers.
    bool Open(uint32_t address);
    void Close();

    // The test call: streams to SCDA0:SCP0 now, whatever ISO_EN holds.
    void Start();
    void Stop();
    bool Streaming() const { return m_streaming.load(); }
    void SetNextBlockId(uint16_t blockId);
    // Hands every stream datagram (frames and resent packets) to `sink` on the sending thread
    // instead of the socket, as a driver below the host's network stack would see them; null
    // goes back to the socket.
    using PacketSink = std::function<void(const uint8_t* data, size_t size)>;
    void SetPacketSink(PacketSink sink);

    // The older protocol's stream (a u16 sequence number and data per datagram) to a
    // destination the test names: `frames` images with `payload` data bytes per packet; the
    // last packet of frame `dropLastOf` (if any) is not sent.
    void StartLegacy(const sockaddr_in& destination, uint32_t payload, uint32_t frames,
                     int dropLastOf = -1);

    // Of the current (or last) run.
    uint64_t FramesSent() const { return m_framesSent.load(); }
    // Processor time of the running stream's sending thread, in seconds (0 when none runs),
    // so that a measure of the host's side can leave the camera's own work out.
    double SenderCpuSeconds();
    uint64_t PacketsSent() const { return m_packetsSent.load(); }
    uint32_t FirewallDatagrams() const { return m_firewall.load(); }
    uint32_t TestPacketsSent() const { return m_testPackets.load(); }
    sockaddr_in SourceAddress() const { return m_socket.LocalAddress(); }
    // Every PACKETRESEND received, in order, and the packets sent in answer.
    std::vector<ResendLogEntry> ResendLog() const;
    uint64_t ResentPackets() const { return m_resent.load(); }

  private:
    void OnWrite(uint32_t address, uint32_t value);
    void Run();
    void RunLegacy(sockaddr_in destination, uint32_t payload, uint32_t frames, int dropLastOf);
    void Listen();
    void SendTestPacket(uint32_t size);
    void Pace(uint64_t wireBits);
    void Join();
    void OnResend(uint16_t block, uint32_t first, uint32_t last, uint16_t requestId);
    void Keep(uint16_t block, uint32_t frame, uint32_t packetSize);
    // Sends `count` datagrams to the sink when one is set, else on the socket; the number sent.
    int Emit(const sockaddr_in& destination, const uint8_t* const* data, const uint32_t* lengths,
             int count);
    // The image of the next run: the options' sizes, or the Format 7 model's image.
    void ChooseImage();

    std::shared_ptr<sim::GigESimCamera> m_camera;
    Options m_options;
    platform::UdpSocket m_socket;
    std::mutex m_sinkLock;  // guards m_sink
    PacketSink m_sink;
    std::mutex m_lock;  // guards the thread while it starts or stops
    std::thread m_thread;
    std::thread m_listener;
    std::atomic<bool> m_streaming{false};
    std::atomic<bool> m_open{false};
    std::atomic<uint16_t> m_nextBlock{1};
    std::chrono::steady_clock::time_point m_paceStart;
    uint64_t m_paceBits = 0;
    std::atomic<uint64_t> m_framesSent{0};
    std::atomic<uint64_t> m_packetsSent{0};
    std::atomic<uint32_t> m_firewall{0};
    std::atomic<uint32_t> m_testPackets{0};
    struct Kept {
        uint16_t block;
        uint32_t frame;
    };
    mutable std::mutex m_resendLock;  // guards the four below
    std::vector<Kept> m_kept;         // the newest last
    uint32_t m_keptPacketSize = 0;
    // The image of the current run; written by Run before it sends, read by resend answers.
    std::atomic<uint32_t> m_imageSize{0};
    std::atomic<uint32_t> m_width{0};
    std::atomic<uint32_t> m_height{0};
    std::vector<ResendLogEntry> m_resendLog;
    std::atomic<uint64_t> m_resent{0};
};

}  // namespace sim

#endif  // VANTREL2_SIM_GIGE_GVSPSTREAMCHANNEL_H
