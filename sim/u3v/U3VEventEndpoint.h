#ifndef VANTREL2_SIM_U3V_U3VEVENTENDPOINT_H
#define VANTREL2_SIM_U3V_U3VEVENTENDPOINT_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/DeviceRequest.h"
#include "sim/u3v/U3VSimCamera.h"

namespace sim {

// The event endpoint of a simulated USB3 Vision camera: posted event reads (0x22241A) complete
// in posting order with one event packet each (the byte count is the packet's length), while EI
// control bit 0 is set. Events raised while no read is posted wait in the camera, oldest first.
// A packet longer than the read's buffer completes it with 234 (more data) and the bytes that
// fit.
class U3VEventEndpoint {
  public:
    explicit U3VEventEndpoint(std::shared_ptr<U3VSimCamera> camera);

    void OnRead(const std::shared_ptr<platform::DeviceRequest>& request);
    void OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request);
    void Remove();
    void Kick();

    // Raises one event (packet of the event command with that id, time stamp and data).
    void Emit(uint16_t eventId, uint64_t timestamp, const std::vector<uint8_t>& data = {});
    // The oldest posted read completes with this Windows error.
    bool FailOldestRead(uint32_t windowsError);

    size_t PostedReads() const;
    bool WaitForPosted(size_t count, uint32_t timeoutMs = 5000) const;

  private:
    void Pump();  // with m_mutex held

    const std::shared_ptr<U3VSimCamera> m_camera;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<std::shared_ptr<platform::DeviceRequest>> m_reads;
    std::deque<std::vector<uint8_t>> m_events;
    uint16_t m_requestId = 0;
    bool m_removed = false;
};

}  // namespace sim

#endif  // VANTREL2_SIM_U3V_U3VEVENTENDPOINT_H
