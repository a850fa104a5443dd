#ifndef VANTREL2_SIM_GIGE_GIGESIMSERVER_H
#define VANTREL2_SIM_GIGE_GIGESIMSERVER_H

#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/UdpSocket.h"
#include "sim/gige/GigESimCamera.h"

namespace vt2sim {

// Puts a simulated GigE Vision camera on the network: its control port on a UDP socket at the
// address it is given, served by a thread of its own. Replies are logged when they go out, so
// a late reply's time is the time it was sent. Only for private network namespaces.
class GigESimServer {
  public:
    explicit GigESimServer(std::shared_ptr<GigESimCamera> camera);
    ~GigESimServer();
    GigESimServer(const GigESimServer&) = delete;
    GigESimServer& operator=(const GigESimServer&) = delete;

    // Binds `address` (network order) at `port` and starts serving. False when a socket
    // could not be bound.
    bool Start(uint32_t address, uint16_t port = 3956);
    void Stop();

    // The control port's address (network order).
    sockaddr_in Address() const { return m_control.LocalAddress(); }
    GigESimCamera& Camera() { return *m_camera; }

  private:
    void Serve();

    std::shared_ptr<GigESimCamera> m_camera;
    platform::UdpSocket m_control;
    platform::UdpSocket m_other;  // the "another source" of the fault script
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

}  // namespace vt2sim

#endif  // VANTREL2_SIM_GIGE_GIGESIMSERVER_H
