#ifndef VANTREL2_SRC_GIGE_GIGEADAPTERCHANNEL_H
#define VANTREL2_SRC_GIGE_GIGEADAPTERCHANNEL_H

#include <cstdint>

#include "platform/Handle.h"
#include "platform/Overlapped.h"
#include "src/GigE/GigEAdapterDriverRecords.h"

namespace hal {

// One control channel of the adapter driver, on the adapter's second handle: UDP payloads to
// and from a peer. One receive at a time (its record and event are the channel's own); the
// failures are the interface's error codes.
class GigEAdapterChannel {
  public:
    explicit GigEAdapterChannel(platform::Handle device) : m_device(device) {}
    ~GigEAdapterChannel();
    GigEAdapterChannel(const GigEAdapterChannel&) = delete;
    GigEAdapterChannel& operator=(const GigEAdapterChannel&) = delete;

    uint32_t Open(const uint8_t* localAddress);
    uint32_t Close();
    uint32_t Send(const uint8_t* peer, const uint8_t* data, uint32_t size);
    // Waits up to `timeoutMs`; on a time-out the receive is cancelled and its end awaited, so a
    // late answer never fills the next receive. *size: in, the capacity; out, the payload bytes.
    uint32_t Receive(uint32_t timeoutMs, uint8_t* sender, uint8_t* buffer, uint32_t* size);

  private:
    const platform::Handle m_device;
    uint32_t m_channelId = 0;
    platform::Overlapped m_overlapped;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEADAPTERCHANNEL_H
