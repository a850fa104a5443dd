#ifndef VANTREL2_SRC_GIGE_GIGELEGACYSTREAMASSEMBLER_H
#define VANTREL2_SRC_GIGE_GIGELEGACYSTREAMASSEMBLER_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "src/GigE/GigEDatagramSink.h"
#include "src/GigE/transport/IsoPrivateGigEInfo.h"

namespace hal {

// Assembles the older protocol's stream: each datagram is a big-endian u16 sequence number (0
// opens an image) and data; every packet but the last carries as much as the first. An image
// is complete when every sequence number it needs has arrived once; one still missing some when
// the next image opens is delivered incomplete. Without sockets or threads.
class GigELegacyStreamAssembler : public GigEDatagramSink {
  public:
    explicit GigELegacyStreamAssembler(IsoPrivateGigEInfo* stream);

    void OnDatagram(const uint8_t* datagram, size_t length, uint64_t nowMs) override;
    void OnIdle(uint64_t) override {}
    int64_t MsUntilTimeout(uint64_t) override { return -1; }
    bool InCallback() const override { return m_inCallback.load(std::memory_order_acquire); }

  private:
    void Complete(uint32_t status);

    IsoPrivateGigEInfo* m_stream;
    HALBuffer* m_current = nullptr;
    uint32_t m_payloadPerPacket = 0;
    uint32_t m_expected = 0;  // sequence numbers of this image
    uint32_t m_distinct = 0;  // of them arrived
    std::vector<uint64_t> m_seen;
    std::atomic<bool> m_inCallback{false};
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGELEGACYSTREAMASSEMBLER_H
