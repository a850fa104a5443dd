#ifndef VANTREL2_SIM_GIGE_GIGESIMADAPTERDRIVER_H
#define VANTREL2_SIM_GIGE_GIGESIMADAPTERDRIVER_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Mutex.h"
#include "sim/SimDriver.h"

namespace sim {

class GigESimCamera;

// One adapter of the GigE adapter driver, served at "\\.\HVNGigEPro" plus '0' + its index once
// a test adds it to the World there, with simulated cameras on its virtual link. Channels carry
// UDP payloads to the cameras' protocol engines; an answer goes to the channel whose last peer
// is the camera, else to the channels whose peer is the broadcast address. Streams take the
// cameras' stream packets from their stream channels' sinks and write whole images into the
// queued buffers; an image still missing packets after the record's image time-out finishes
// with a non-zero status. Closing a stream ends its queued-buffer and wait requests with 995.
class GigESimAdapterDriver : public SimDriver {
  public:
    static constexpr uint32_t kHostAddress = 0xA9FE6363;  // 169.254.99.99
    static constexpr uint16_t kHostPort = 4210;

    explicit GigESimAdapterDriver(uint8_t index);
    ~GigESimAdapterDriver() override;

    void AttachCamera(std::shared_ptr<GigESimCamera> camera);
    // One stream packet from the camera at `cameraIp` (host order).
    void OnPacket(uint32_t cameraIp, const uint8_t* data, size_t size);

    std::vector<uint8_t> LastStreamRecord() const;
    std::string RecordProblem() const;
    size_t OpenStreams() const;
    size_t OpenChannels() const;
    // Queued buffers of all streams that the driver may fill now.
    size_t FreeBuffers() const;
    const uint8_t* Mac() const { return m_mac; }

  protected:
    void Handle(const std::shared_ptr<platform::DeviceRequest>& request) override;
    void OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request) override;

  private:
    struct Channel {
        uint32_t peerIp = 0;  // network order, of the last send
        std::deque<std::shared_ptr<platform::DeviceRequest>> receives;
        std::deque<std::vector<uint8_t>> inbox;  // sender record, then payload
    };
    struct Slot {
        std::shared_ptr<platform::DeviceRequest> request;
        bool free = true;
    };
    struct Assembly {
        uint32_t token = 0;
        std::vector<uint8_t> received;
        uint32_t have = 0;
        uint32_t bytes = 0;
        std::chrono::steady_clock::time_point start;
    };
    struct Finished {
        uint32_t token, status, bytes;
    };
    struct Stream {
        uint32_t cameraIp = 0;  // network order
        uint32_t payload = 0;
        uint32_t packets = 0;
        uint32_t imageTimeoutMs = 0;
        std::map<uint32_t, Slot> slots;
        std::deque<uint32_t> freeOrder;
        std::deque<std::shared_ptr<platform::DeviceRequest>> waits;
        std::deque<Finished> finished;
        std::map<uint16_t, Assembly> assemblies;
        std::deque<uint16_t> recent;
    };

    void Send(const std::shared_ptr<platform::DeviceRequest>& request);
    void Deliver(uint32_t cameraIp, const uint8_t* mac, const std::vector<uint8_t>& payload);
    void Pump(Channel& channel) REQUIRES(m_lock);
    void OpenStream(const std::shared_ptr<platform::DeviceRequest>& request);
    void Finish(Stream& stream, uint16_t block, uint32_t status) REQUIRES(m_lock);
    void DeliverImages(Stream& stream) REQUIRES(m_lock);
    void AbortStream(Stream& stream) REQUIRES(m_lock);
    void Tick();

    uint8_t m_mac[6];
    mutable platform::Mutex m_lock;
    platform::ConditionVariable m_wake;
    bool m_quit GUARDED_BY(m_lock) = false;
    std::vector<std::shared_ptr<GigESimCamera>> m_cameras GUARDED_BY(m_lock);
    std::map<uint32_t, Channel> m_channels GUARDED_BY(m_lock);
    std::map<uint32_t, Stream> m_streams GUARDED_BY(m_lock);
    uint32_t m_nextId GUARDED_BY(m_lock) = 1;
    std::vector<uint8_t> m_lastRecord GUARDED_BY(m_lock);
    std::string m_problem GUARDED_BY(m_lock);
    std::thread m_timer;
};

}  // namespace sim

#endif  // VANTREL2_SIM_GIGE_GIGESIMADAPTERDRIVER_H
