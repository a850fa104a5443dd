#ifndef VANTREL2_SIM_GIGE_GIGESIMMESSAGECHANNEL_H
#define VANTREL2_SIM_GIGE_GIGESIMMESSAGECHANNEL_H

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/UdpSocket.h"
#include "sim/gige/GigESimCamera.h"

namespace vt2sim {

// The simulated camera's message channel: it advertises the channel in the camera's bootstrap
// registers, sends EVENT and EVENTDATA commands from a socket of its own to wherever the host
// pointed the channel (message destination address and port), and retransmits a command that
// asked for an acknowledge every transmission time-out until it is acknowledged or the retry
// count is spent. The acknowledges it receives go into the camera's log. Only for private
// network namespaces.
class GigESimMessageChannel {
  public:
    struct Options {
        bool eventCapability = true;      // the EVENT bit of the capability register
        bool eventDataCapability = true;  // the EVENTDATA bit
        bool sourcePortRegister = true;   // without it a read of the source port answers 0x8003
        uint32_t transmissionTimeoutMs = 200;
        uint32_t retryCount = 3;
    };
    struct Entry {
        uint16_t eventId = 0;
        uint16_t streamChannel = 0xFFFF;
        uint16_t blockId = 0;
        uint64_t timestamp = 0;
    };

    GigESimMessageChannel(std::shared_ptr<GigESimCamera> camera, Options options);
    ~GigESimMessageChannel();
    GigESimMessageChannel(const GigESimMessageChannel&) = delete;
    GigESimMessageChannel& operator=(const GigESimMessageChannel&) = delete;

    // Binds the channel's socket on the camera's address (network order) and advertises it.
    bool Start(uint32_t address);
    void Stop();

    // Sends one command to the host's message port; the request id it carries.
    uint16_t EmitEvent(const std::vector<Entry>& entries, uint8_t flags);
    uint16_t EmitEventData(const Entry& entry, const std::vector<uint8_t>& data, uint8_t flags);
    // Any datagram to the host's message port, from the channel's socket or from another
    // address of this machine (`otherAddress`, network order).
    void SendRaw(const std::vector<uint8_t>& bytes, uint32_t otherAddress = 0);

    // How often the command with `requestId` went out, and whether it still waits for its
    // acknowledge.
    uint32_t Transmissions(uint16_t requestId) const;
    bool Unacknowledged(uint16_t requestId) const;
    uint16_t SourcePort() const { return ntohs(m_socket.LocalAddress().sin_port); }

    // A command as the camera sends it.
    static std::vector<uint8_t> Command(uint16_t command, uint8_t flags, uint16_t requestId,
                                        const std::vector<uint8_t>& payload);
    static std::vector<uint8_t> EntryBytes(const Entry& entry);

  private:
    struct Outstanding {
        std::vector<uint8_t> bytes;
        uint16_t command = 0;
        uint16_t requestId = 0;
        uint32_t sent = 0;
        bool waiting = false;
        std::chrono::steady_clock::time_point due;
    };

    uint16_t Send(uint16_t command, uint8_t flags, const std::vector<uint8_t>& payload);
    bool Destination(sockaddr_in* destination) const;
    void Transmit(Outstanding& item);
    void Serve();

    std::shared_ptr<GigESimCamera> m_camera;
    Options m_options;
    platform::UdpSocket m_socket;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_lock;  // guards m_sent and m_nextId
    std::vector<Outstanding> m_sent;
    uint16_t m_nextId = 0x4000;
    std::thread m_thread;
};

}  // namespace vt2sim

#endif  // VANTREL2_SIM_GIGE_GIGESIMMESSAGECHANNEL_H
