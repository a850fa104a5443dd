#ifndef VANTREL2_SIM_STREAM_STREAMENGINE_H
#define VANTREL2_SIM_STREAM_STREAMENGINE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/DeviceRequest.h"
#include "sim/stream/IsoChannelBus.h"
#include "sim/stream/SimStream.h"

namespace sim {

// Stream request codes of the maker's IIDC stream drivers.
enum : uint32_t {
    kIoctlStreamCancel = 0x222100,
    kIoctlStreamGrab = 0x222126,
    kIoctlStreamSetup = 0x22212C,
    kIoctlStreamStop = 0x222140,
    kIoctlStreamAttach = 0x22215C,
    kIoctlStreamUsbData = 0x222182,
    kIoctlStreamUsbStatus = 0x222186,
};

// Offsets of the set-up request (168 bytes).
enum : uint32_t {
    kSetupSize = 168,
    kSetupMarker = 0,
    kSetupChannel = 4,
    kSetupTransferLength = 100,
    kSetupPacketWord = 112,
    kSetupRefused = 116,
    kSetupRequestCount = 128,
    kSetupNode = 132,
    kSetupAllocation = 134,
    kAttachSize = 44,
    kAttachNode = 8,
    kAttachChannel = 10,
    kAttachChannelComplement = 11,
};

// The isochronous streaming of one simulated IIDC stream driver (one device interface), shared
// by the IEEE-1394 camera and bus drivers, the USB camera driver and the host controller:
// - set-up assigns a channel of the bus (refused, with the refusal word set, when the set-up asks
//   for bandwidth allocation beyond the bus's budget or no channel is free);
// - the attach request names the assigned channel and stays pending for the stream's life;
// - grab requests (or status and data pairs on the USB camera driver) queue in a FIFO that the
//   camera transmitting on the channel fills;
// - the cancel request completes every pending transfer with 995, the stop request the
//   transfers and the attach, which frees the channel; so does cancelling or closing the
//   attach's handle;
// - removal of the device completes everything with 55.
class StreamEngine {
  public:
    struct SetupRecord {
        std::vector<uint8_t> request;  // as it arrived
        uint32_t channel = IsoChannelBus::kNoChannel;
        bool refused = false;
    };

    StreamEngine(std::shared_ptr<IsoChannelBus> bus, bool pairedTransfers,
                 SimStream::Completer completer);

    IsoChannelBus& Bus() { return *m_bus; }
    // Serves the stream codes; false for any other code (the request is the caller's then).
    bool Handle(const std::shared_ptr<platform::DeviceRequest>& request);
    void Cancelled(const std::shared_ptr<platform::DeviceRequest>& request);
    // The device is gone: every stream ends with 55, and so does every later stream request.
    void RemoveDevice();

    // Observation.
    std::vector<SetupRecord> Setups() const;
    size_t Streams() const;
    size_t PendingTransfers() const;
    std::shared_ptr<SimStream> LatestStream() const;

  private:
    void Setup(const std::shared_ptr<platform::DeviceRequest>& request);
    void AttachRequest(const std::shared_ptr<platform::DeviceRequest>& request);
    void Stop(const std::shared_ptr<platform::DeviceRequest>& request);
    std::shared_ptr<SimStream> OwnStream(uint32_t channel) const;
    std::shared_ptr<SimStream> ChannelOf(const std::vector<uint8_t>& header,
                                         size_t channelOffset) const;
    void End(const std::shared_ptr<SimStream>& stream, uint32_t error);

    const std::shared_ptr<IsoChannelBus> m_bus;
    const bool m_paired;
    const SimStream::Completer m_complete;

    mutable std::mutex m_mutex;  // guards the lists; never held while a stream's mutex is taken
    std::vector<std::shared_ptr<SimStream>> m_streams;
    std::vector<SetupRecord> m_setups;
    bool m_removed = false;
};

}  // namespace sim

#endif  // VANTREL2_SIM_STREAM_STREAMENGINE_H
