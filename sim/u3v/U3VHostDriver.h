#ifndef VANTREL2_SIM_U3V_U3VHOSTDRIVER_H
#define VANTREL2_SIM_U3V_U3VHOSTDRIVER_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/DriverHandshake.h"
#include "sim/SimDriver.h"
#include "sim/World.h"
#include "sim/u3v/U3VEventEndpoint.h"
#include "sim/u3v/U3VSimCamera.h"
#include "sim/u3v/U3VStreamEndpoint.h"

namespace sim {

// A USB 3 host-controller interface with one USB3 Vision camera behind it (control, stream and
// event frames carry no device address, so one interface serves one such camera). Besides the
// USB3 Vision requests it answers what enumeration asks of the device: the driver handshake, the
// device-number and bus-number requests, the maximum speed, and reads of the IIDC configuration
// ROM that the driver synthesises for the camera. The IIDC stream cancel (0x222100) and register
// writes (0x22200C) are accepted and do nothing.
class U3VHostDriver : public SimDriver {
  public:
    static const char* const kInterfaceClass;  // the host-controller driver's interface class

    U3VHostDriver(std::shared_ptr<U3VSimCamera> camera, uint32_t busFirstWord = 0,
                  uint16_t deviceAddress = 1);

    U3VSimCamera& Camera() { return *m_camera; }
    U3VStreamEndpoint& Stream() { return m_stream; }
    U3VEventEndpoint& Events() { return m_events; }
    DriverHandshake& Handshake() { return m_handshake; }

    // How long an acknowledge read waits before the driver's time-out (23).
    void SetAckTimeout(uint32_t milliseconds);
    // Every acknowledge frame is handed out this much later.
    void SetAckDelay(uint32_t milliseconds);
    // The device's maximum speed flag (8192 USB 3, 4096 USB 2 high speed).
    void SetSpeedFlag(uint32_t flag);
    // The camera goes away: stream and event requests complete with 55, later requests on open
    // handles fail with 2 (control) or 55 (stream, events).
    void Unplug();

    // Control-channel opens (handles without the overlapped flag) as intervals of the
    // monotonic clock, and the most that were open at once.
    std::vector<std::pair<int64_t, int64_t>> ControlIntervals() const;
    size_t MaxConcurrentControlOpens() const;
    // Endpoint requests (0x222188) as (request code, endpoint).
    std::vector<std::pair<uint32_t, uint16_t>> EndpointRequests() const;

  protected:
    void Handle(const std::shared_ptr<platform::DeviceRequest>& request) override;
    void OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request) override;
    uint32_t OnOpen(const platform::DeviceFileInfo& file) override;
    void OnClose(const platform::DeviceFileInfo& file) override;

  private:
    void HandleAckRead(const std::shared_ptr<platform::DeviceRequest>& request);
    void HandleAsyncRead(const std::shared_ptr<platform::DeviceRequest>& request);

    const std::shared_ptr<U3VSimCamera> m_camera;
    U3VStreamEndpoint m_stream;
    U3VEventEndpoint m_events;
    DriverHandshake m_handshake;
    const uint32_t m_busFirst;
    const uint16_t m_deviceAddress;

    mutable std::mutex m_mutex;  // guards everything below; never held while completing
    std::deque<U3VAckItem> m_ack;
    uint32_t m_ackTimeoutMs = 10;
    uint32_t m_ackDelayMs = 0;
    uint32_t m_speedFlag = 8192;
    bool m_unplugged = false;
    std::map<uint64_t, int64_t> m_controlOpen;  // by file id: open time
    std::vector<std::pair<int64_t, int64_t>> m_intervals;
    size_t m_maxControlOpen = 0;
    std::vector<std::pair<uint32_t, uint16_t>> m_endpoint;
};

// A host controller with that camera in the world: its device node under a root, and the
// interface. Answers the interface path (empty on failure).
std::string AddU3VHostController(World& world, const std::shared_ptr<U3VHostDriver>& driver,
                                 uint32_t index);

}  // namespace sim

#endif  // VANTREL2_SIM_U3V_U3VHOSTDRIVER_H
