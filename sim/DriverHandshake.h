#ifndef VANTREL2_SIM_DRIVERHANDSHAKE_H
#define VANTREL2_SIM_DRIVERHANDSHAKE_H

#include <atomic>
#include <cstdint>
#include <vector>

namespace sim {

// How a simulated maker's driver answers the compatibility handshake.
enum class HandshakeMode {
    Accept,       // the shared answer of this system's builds
    WrongAnswer,  // an answer no table holds
    Short,        // only 8 bytes come back
    Refuse,       // an old build that does not know the request (invalid function)
};

// The handshake responder every simulated maker's driver carries.
class DriverHandshake {
  public:
    void SetMode(HandshakeMode mode) { m_mode.store(mode); }
    HandshakeMode Mode() const { return m_mode.load(); }

    // Answers a handshake request: the Windows status, and the output bytes.
    uint32_t Answer(const std::vector<uint8_t>& input, uint32_t outputLength,
                    std::vector<uint8_t>* output) const;

  private:
    std::atomic<HandshakeMode> m_mode{HandshakeMode::Accept};
};

}  // namespace sim

#endif  // VANTREL2_SIM_DRIVERHANDSHAKE_H
