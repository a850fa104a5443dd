#ifndef VANTREL2_SRC_GIGE_GIGEDATAGRAMSINK_H
#define VANTREL2_SRC_GIGE_GIGEDATAGRAMSINK_H

#include <cstddef>
#include <cstdint>

namespace hal {

// What the processing thread of a socket stream hands its datagrams to: the GVSP assembly or
// the older protocol's. Called from that one thread only.
class GigEDatagramSink {
  public:
    virtual ~GigEDatagramSink() = default;
    // One datagram from the camera; `nowMs` is a monotonic time in milliseconds.
    virtual void OnDatagram(const uint8_t* datagram, size_t length, uint64_t nowMs) = 0;
    // Called after every batch and whenever a wait ends without datagrams.
    virtual void OnIdle(uint64_t nowMs) = 0;
    // Milliseconds until OnIdle has work to do, or -1 for none.
    virtual int64_t MsUntilTimeout(uint64_t nowMs) = 0;
    // True while a completion callback runs.
    virtual bool InCallback() const = 0;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEDATAGRAMSINK_H
