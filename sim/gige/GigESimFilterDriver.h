#ifndef VANTREL2_SIM_GIGE_GIGESIMFILTERDRIVER_H
#define VANTREL2_SIM_GIGE_GIGESIMFILTERDRIVER_H

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Mutex.h"
#include "sim/DriverHandshake.h"
#include "sim/SimDriver.h"

namespace sim {

class GigESimCamera;

// A GigE filter driver: served at "\\.\HvnLwf" (the LWF flavour) or "\\.\HVNGIGE" (the older
// one) once a test adds it to the World there. It answers the compatibility handshake, checks
// the stream-open record field by field, takes the camera's stream packets from the stream
// channel's in-process sink, writes each image into the next queued buffer and hands out the
// finished buffers through the completion requests. An image whose trailer came with holes is
// asked for again from the record's frame template (within the record's packet limit); one
// still missing packets after the record's image time-out finishes as incomplete. A stop
// (0x222040) ends every queued-buffer and completion request with 995.
class GigESimFilterDriver : public SimDriver {
  public:
    enum class Flavour { kLwf, kOlder };

    // The stream-open record as the driver read it.
    struct StreamRecord {
        uint32_t cameraIp = 0;  // network order
        uint16_t hostPort = 0;  // network order
        uint32_t frameSize = 0;
        uint32_t packetsPerImage = 0;
        std::vector<uint8_t> resendFrame;
        uint32_t imageTimeoutMs = 0;
        uint32_t resendTimeoutMs = 0;
        bool resendEnabled = false;
        uint32_t resendMaxPackets = 0;
    };

    explicit GigESimFilterDriver(Flavour flavour);
    ~GigESimFilterDriver() override;

    Flavour Kind() const { return m_flavour; }
    DriverHandshake& Handshake() { return m_handshake; }
    // Where the PACKETRESEND requests go (the camera's protocol engine).
    void SetCamera(std::shared_ptr<GigESimCamera> camera);
    // The status word (host order) each finished image carries; 0x0006 by default.
    void SetStatusWord(uint16_t word);
    // A byte count every finished image reports instead of its own (0: its own), as a faulty
    // driver might.
    void SetReportedByteCount(uint32_t bytes);

    // One stream packet from the camera (the stream channel's sink).
    void OnPacket(const uint8_t* data, size_t size);

    bool StreamOpen() const;
    // The last stream-open record's bytes and fields, and what was wrong with it (empty: none).
    std::vector<uint8_t> OpenRecordBytes() const;
    StreamRecord OpenRecord() const;
    std::string RecordProblem() const;
    // The resend frames sent, as they went on the wire (ids and IPv4 checksum filled).
    std::vector<std::vector<uint8_t>> ResendFrames() const;
    uint32_t ResendRequested() const;
    uint32_t ResendReceived() const;
    uint64_t ImagesFinished() const;
    size_t QueuedBuffers() const;

  protected:
    void Handle(const std::shared_ptr<platform::DeviceRequest>& request) override;
    void OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request) override;
    void OnClose(const platform::DeviceFileInfo& file) override;

  private:
    struct Slot {
        std::shared_ptr<platform::DeviceRequest> request;
        bool free = true;
    };
    struct Assembly {
        uint32_t token = 0;
        std::vector<uint8_t> received;   // per payload packet
        std::vector<uint8_t> requested;  // per payload packet: asked for again
        uint32_t have = 0;
        uint32_t bytes = 0;
        std::chrono::steady_clock::time_point start;
        bool ended = false;  // the trailer or a newer block came
        bool asked = false;
    };
    struct Finished {
        uint32_t token;
        uint32_t status;
        uint32_t bytes;
    };

    void OpenStream(const std::shared_ptr<platform::DeviceRequest>& request);
    void StopStream() REQUIRES(m_lock);
    void Finish(uint16_t block, uint32_t status) REQUIRES(m_lock);
    void Deliver() REQUIRES(m_lock);
    bool TakeFreeSlot(uint32_t* token) REQUIRES(m_lock);
    void Statistics(const std::shared_ptr<platform::DeviceRequest>& request);
    void Tick();
    void AskAgain(uint16_t block, Assembly& assembly, std::vector<std::vector<uint8_t>>* frames)
        REQUIRES(m_lock);
    void Send(const std::vector<uint8_t>& frame);

    const Flavour m_flavour;
    DriverHandshake m_handshake;

    mutable platform::Mutex m_lock;
    platform::ConditionVariable m_wake;
    bool m_quit GUARDED_BY(m_lock) = false;
    std::shared_ptr<GigESimCamera> m_camera GUARDED_BY(m_lock);
    uint16_t m_statusWord GUARDED_BY(m_lock) = 0x0006;
    uint32_t m_reportedBytes GUARDED_BY(m_lock) = 0;
    bool m_open GUARDED_BY(m_lock) = false;
    uint64_t m_streamFile GUARDED_BY(m_lock) = 0;
    std::vector<uint8_t> m_recordBytes GUARDED_BY(m_lock);
    StreamRecord m_record GUARDED_BY(m_lock);
    std::string m_problem GUARDED_BY(m_lock);
    std::map<uint32_t, Slot> m_slots GUARDED_BY(m_lock);
    std::deque<uint32_t> m_freeOrder GUARDED_BY(m_lock);
    std::deque<std::shared_ptr<platform::DeviceRequest>> m_waits GUARDED_BY(m_lock);
    std::deque<Finished> m_finished GUARDED_BY(m_lock);
    std::map<uint16_t, Assembly> m_assemblies GUARDED_BY(m_lock);
    std::deque<uint16_t> m_recentBlocks GUARDED_BY(m_lock);
    std::vector<std::vector<uint8_t>> m_resendFrames GUARDED_BY(m_lock);
    uint16_t m_requestId GUARDED_BY(m_lock) = 0;
    uint32_t m_requested GUARDED_BY(m_lock) = 0;
    uint32_t m_received GUARDED_BY(m_lock) = 0;
    uint64_t m_images GUARDED_BY(m_lock) = 0;
    std::thread m_timer;
};

}  // namespace sim

#endif  // VANTREL2_SIM_GIGE_GIGESIMFILTERDRIVER_H
