#ifndef VANTREL2_SIM_STREAM_SIMSTREAM_H
#define VANTREL2_SIM_STREAM_SIMSTREAM_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/DeviceRequest.h"
#include "sim/stream/FrameSource.h"

namespace sim {

// Offsets of the grab header (72 bytes) the stream drivers read and answer.
enum : uint32_t {
    kGrabHeaderSize = 72,
    kGrabTimeLow = 0,
    kGrabTimeHigh = 4,
    kGrabAddressHigh = 8,  // the high half of a 64-bit buffer address
    kGrabAddressLow = 12,
    kGrabCycleWord = 16,
    kGrabFlags = 20,
    kGrabLength = 24,
    kGrabNode = 28,
    kGrabChannel = 30,
    kGrabChannelComplement = 31,
    kGrabStatus = 32,
    kGrabFilled = 36,
};

// One isochronous stream of a simulated driver, from its set-up until its attach request ends:
// the pending attach request and the FIFO of transfers the camera's frames fill. Two kinds of
// transfer exist: a grab request that carries the buffer address in its header (the IEEE-1394
// drivers and the host controller), and a status request plus a data request whose output is
// the image part (the USB camera driver), paired in issue order.
//
// Pixels are written into process memory the requests name, so they are written under the
// stream's mutex, and a cancelled request is only let go of (Forget) under the same mutex: once
// the canceller's call returns, nothing writes into its buffer any more.
class SimStream {
  public:
    using Completer =
        std::function<bool(const std::shared_ptr<platform::DeviceRequest>&, uint32_t, uint32_t)>;

    SimStream(Completer completer, bool pairedTransfers);

    uint32_t Channel() const { return m_channel; }
    void SetChannel(uint32_t channel) { m_channel = channel; }
    uint32_t TransferLength() const { return m_transferLength; }
    uint32_t RequestCount() const { return m_requestCount; }
    uint16_t Node() const { return m_node; }
    void SetGeometry(uint32_t transferLength, uint32_t requestCount, uint16_t node);

    // False when an attach is there already or the stream has ended.
    bool Attach(const std::shared_ptr<platform::DeviceRequest>& request);
    bool IsAttached() const;
    bool IsClosed() const;

    void AddGrab(const std::shared_ptr<platform::DeviceRequest>& request);
    void AddStatus(const std::shared_ptr<platform::DeviceRequest>& request);
    void AddData(const std::shared_ptr<platform::DeviceRequest>& request);

    // Completes every pending transfer with `error`; with `end` the attach as well, and the
    // stream takes no further requests.
    void Flush(uint32_t error, bool end);
    // A request the platform cancelled; true when it was the attach (the stream has ended).
    bool Forget(const platform::DeviceRequest* request);

    // Fills the front transfers with one frame; false when no transfer was waiting for it.
    bool DeliverFrame(const Frame& frame);
    // Waits until the pending transfers can take a whole frame of `frameBytes` (true: the
    // first buffer's transfers are all there, or they add up to the frame) or the time is up or
    // the stream ended (false).
    bool WaitForRoom(uint32_t frameBytes, uint32_t milliseconds);

    size_t PendingTransfers() const;
    uint64_t FramesDelivered() const;
    uint64_t FramesDropped() const;

  private:
    struct Transfer {
        std::shared_ptr<platform::DeviceRequest> grab;    // the grab request, or
        std::shared_ptr<platform::DeviceRequest> status;  // the status request and
        std::shared_ptr<platform::DeviceRequest> data;    // the data request
        uint8_t header[kGrabHeaderSize] = {};
        uint8_t* address = nullptr;
        uint32_t length = 0;
        uint32_t flags = 0;
    };

    void Finish(Transfer& transfer, const Frame& frame, uint32_t status, uint32_t bytes);
    void FinishWithError(Transfer& transfer, uint32_t error);
    bool HasRoomLocked(uint32_t frameBytes) const;
    // Lets go of the lock and wakes the waiting transmitter once its frame fits.
    void WakeForRoom(std::unique_lock<std::mutex>& lock);
    void WritePixels(Transfer& transfer, const Frame& frame, uint64_t offset, uint32_t bytes);

    const Completer m_complete;
    const bool m_paired;
    uint32_t m_channel = 0xFFFFFFFF;
    uint32_t m_transferLength = 0;
    uint32_t m_requestCount = 0;
    uint16_t m_node = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // A transmitter waiting for room for this many bytes, or 0: a new transfer wakes it only
    // once the frame fits, as a driver's queue costs the host no wake-up of the camera.
    uint32_t m_roomWanted = 0;
    std::shared_ptr<platform::DeviceRequest> m_attach;
    bool m_closed = false;
    std::deque<Transfer> m_fifo;
    std::deque<std::shared_ptr<platform::DeviceRequest>> m_statuses;  // waiting for their data
    uint64_t m_delivered = 0;
    uint64_t m_dropped = 0;
};

}  // namespace sim

#endif  // VANTREL2_SIM_STREAM_SIMSTREAM_H
