#ifndef VANTREL2_SIM_GIGE_GIGESIMSERVER_H
#define VANTREL2_SIM_GIGE_GIGESIMSERVER_H

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/UdpSocket.h"
#include "sim/gige/GigESimCamera.h"

namespace sim {

// Puts a simulated GigE Vision camera on the network: its control port on a UDP socket at the
// address it is given, served by a thread of its own. Replies are logged when they go out, so
// a late reply's time is the time it was sent. Only for private network namespaces.
class GigESimServer {
  public:
    explicit GigESimServer(std::shared_ptr<GigESimCamera> camera);
    ~GigESimServer();
    GigESimServer(const GigESimServer&) = delete;
    GigESimServer& operator=(const GigESimServer&) = delete;

    // Binds `address` (network order) at `port` and starts serving, with a receiver for the
    // port's broadcasts beside it that the cameras of one namespace share. False when the
    // control socket could not be bound. After a FORCEIP the control socket moves to the
    // camera's new address.
    bool Start(uint32_t address, uint16_t port = 3956);
    void Stop();

    // Called on the server's thread (so in its namespace) when FORCEIP gave the camera a new
    // address (host order), before the control socket moves there: a test that owns the
    // camera's link moves the link's address with it.
    using Readdress = std::function<void(uint32_t oldIp, uint32_t newIp, uint32_t newMask)>;
    void SetReaddress(Readdress readdress) { m_readdress = std::move(readdress); }

    // The control port's address (network order).
    sockaddr_in Address() const { return m_control.LocalAddress(); }
    GigESimCamera& Camera() { return *m_camera; }

  private:
    struct Scheduled {
        std::chrono::steady_clock::time_point due;
        uint64_t order;
        GigESimDatagram datagram;
    };

    void Serve();
    void ServeBroadcasts();
    void Schedule(std::vector<GigESimDatagram> datagrams);
    void FollowAddress();

    std::shared_ptr<GigESimCamera> m_camera;
    platform::UdpSocket m_control;
    platform::UdpSocket m_other;      // the "another source" of the fault script
    platform::UdpSocket m_broadcast;  // the port's broadcasts, on the wildcard address
    uint16_t m_port = 3956;
    uint32_t m_boundIp = 0;  // host order
    Readdress m_readdress;
    std::atomic<bool> m_running{false};
    std::mutex m_queueLock;          // guards m_queue and m_order
    std::vector<Scheduled> m_queue;  // kept in due order
    uint64_t m_order = 0;
    std::thread m_thread;
    std::thread m_broadcastThread;
};

}  // namespace sim

#endif  // VANTREL2_SIM_GIGE_GIGESIMSERVER_H
