#ifndef VANTREL2_SIM_GIGE_GIGESIMCONTROLLER_H
#define VANTREL2_SIM_GIGE_GIGESIMCONTROLLER_H

#include <netinet/in.h>

#include <cstdint>

#include "platform/UdpSocket.h"

namespace sim {

// Another application on the network that speaks GVCP to a camera from a socket of its own:
// it can take the camera's control channel and set up the camera's stream for itself (a
// multicast group, say) while the host under test looks on. Only for private namespaces.
class GigESimController {
  public:
    GigESimController() = default;
    GigESimController(const GigESimController&) = delete;
    GigESimController& operator=(const GigESimController&) = delete;

    // Binds a port of its own at `address` and talks to the camera's control port `camera`
    // (both network order). False when the socket could not be bound.
    bool Open(uint32_t address, const sockaddr_in& camera);

    // One acknowledged WRITEREG or READREG; the acknowledge's status (0 on success), or -1 when
    // none came within a second.
    int WriteRegister(uint32_t address, uint32_t value);
    int ReadRegister(uint32_t address, uint32_t* value);

    sockaddr_in LocalAddress() const { return m_socket.LocalAddress(); }

    // Takes control access (CCP 2).
    bool Claim() { return WriteRegister(0x0A00, 2) == 0; }

  private:
    int Transact(uint16_t command, const uint8_t* payload, uint16_t length, uint8_t* answer,
                 size_t capacity, size_t* received);

    platform::UdpSocket m_socket;
    sockaddr_in m_camera{};
    uint16_t m_requestId = 0;
};

}  // namespace sim

#endif  // VANTREL2_SIM_GIGE_GIGESIMCONTROLLER_H
