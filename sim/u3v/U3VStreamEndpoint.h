#ifndef VANTREL2_SIM_U3V_U3VSTREAMENDPOINT_H
#define VANTREL2_SIM_U3V_U3VSTREAMENDPOINT_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/DeviceRequest.h"
#include "sim/u3v/U3VSimCamera.h"

namespace sim {

// The bulk stream endpoint of a simulated USB3 Vision camera. The host posts transfers as a
// status request (0x222416, the 40-byte descriptor as output) followed by a data request
// (0x222412, the descriptor as input, the data area as output). While SI control bit 0 is set,
// each queued frame fills the posted transfers in posting order: its leader into one transfer,
// its payload spread over the next ones (each filled up or cut short where the payload ends),
// its trailer into the one after. A transfer's status request completes before its data
// request, with the descriptor's time stamp (offset 8) and bytes transferred (offset 20).
class U3VStreamEndpoint {
  public:
    explicit U3VStreamEndpoint(std::shared_ptr<U3VSimCamera> camera);

    void OnStatusRequest(const std::shared_ptr<platform::DeviceRequest>& request);
    void OnDataRequest(const std::shared_ptr<platform::DeviceRequest>& request);
    void OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request);
    // The stop request: every posted transfer completes with 995 and frames in progress are
    // dropped.
    void Stop();
    // The device is gone: posted transfers complete with 55, and so does every later one.
    void Remove();
    // Re-examines the queue (after SI control changed).
    void Kick();

    // Queues a frame: leader and trailer in the standard image layout, the payload as given.
    void SendFrame(const std::vector<uint8_t>& payload, uint64_t timestamp);
    // The first payload transfer of the next frame completes with 0 bytes (its share of the
    // payload is lost); the frame otherwise keeps its shape.
    void ZeroLengthNextPayload();

    size_t PostedTransfers() const;
    // Frames queued and not yet wholly delivered.
    size_t QueuedFrames() const;
    size_t FramesDelivered() const;
    uint64_t StopRequests() const;
    bool WaitForPosted(size_t count, uint32_t timeoutMs = 5000) const;
    bool WaitForFramesDelivered(size_t count, uint32_t timeoutMs = 5000) const;

  private:
    struct Transfer {
        std::shared_ptr<platform::DeviceRequest> status;
        std::shared_ptr<platform::DeviceRequest> data;
    };
    struct Frame {
        std::vector<uint8_t> leader;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> trailer;
        uint64_t timestamp = 0;
        bool zeroFirstPiece = false;
        int phase = 0;  // 0 leader, 1 payload, 2 trailer
        size_t offset = 0;
        bool firstPieceDone = false;
    };

    void Pump();  // with m_mutex held
    void Deliver(Transfer& transfer, const uint8_t* data, uint32_t bytes, uint64_t timestamp);

    const std::shared_ptr<U3VSimCamera> m_camera;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<Transfer> m_posted;
    std::deque<Frame> m_frames;
    bool m_removed = false;
    bool m_zeroNext = false;
    uint64_t m_blockId = 1;
    size_t m_delivered = 0;
    uint64_t m_stops = 0;
};

}  // namespace sim

#endif  // VANTREL2_SIM_U3V_U3VSTREAMENDPOINT_H
