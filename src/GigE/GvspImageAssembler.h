#ifndef VANTREL2_SRC_GIGE_GVSPIMAGEASSEMBLER_H
#define VANTREL2_SRC_GIGE_GVSPIMAGEASSEMBLER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/GigE/GigEDatagramSink.h"
#include "src/GigE/transport/IsoPrivateGigEInfo.h"
#include "src/shared/HALBuffer.h"

namespace hal {

// Which payload packets an image buffer already holds, so that a duplicate is neither copied
// nor counted twice and an image is complete only when every payload id arrived. One per image
// buffer, made before the stream starts (the buffer's `halState` points at it while it runs).
struct GvspBufferState {
    std::vector<uint64_t> received;  // bit p - 1 for payload packet p
    uint32_t distinctPackets = 0;

    void Reset();
    bool Test(uint32_t packetId) const;
    void Mark(uint32_t packetId);
};

// Takes the first image buffer of the free list, or none; prepares it for a new block: no
// bytes, no payload packets, trailer not seen, block id `blockId` when packet resend runs,
// else 0. Lock order: the free-list lock, then the buffer's.
HALBuffer* gige_take_free_buffer(IsoPrivateGigEInfo* stream, uint16_t blockId);

// Copies the payload of packet `packetId` into `buffer` at (packetId - 1) x payloadPerPacket,
// cut to the payload size and to the image end, under the buffer's lock; a packet the buffer
// already holds is not copied again. The bytes copied, which also grow the received size.
uint32_t gige_copy_payload(HALBuffer* buffer, IsoPrivateGigEInfo* stream, const uint8_t* payload,
                           uint32_t packetId, uint32_t payloadPerPacket, uint32_t length);

// Turns the GVSP datagrams of one stream into complete images, without sockets or threads: the
// GVSP thread feeds it every datagram it receives and calls OnIdle when none came for a while.
// Completion callbacks run from within OnDatagram and OnIdle, with no stream lock held.
//
// Lock order (that of the stream state): the block lock, then the free-list lock, then an image
// buffer's lock.
class GvspImageAssembler : public GigEDatagramSink {
  public:
    static constexpr uint64_t kBlockTimeoutMs = 2000;

    // `stream` holds the geometry (packet size, packets per image, image size), the free list,
    // the callback and the block state; `buffers` the image buffers of this run.
    GvspImageAssembler(IsoPrivateGigEInfo* stream, HALBufferArray* buffers);
    ~GvspImageAssembler() override;
    GvspImageAssembler(const GvspImageAssembler&) = delete;
    GvspImageAssembler& operator=(const GvspImageAssembler&) = delete;

    // One received datagram; `nowMs` is a monotonic time in milliseconds.
    void OnDatagram(const uint8_t* datagram, size_t length, uint64_t nowMs) override;
    // Delivers the image of a block that has had no packet for kBlockTimeoutMs (status 30).
    void OnIdle(uint64_t nowMs) override;
    // Milliseconds until OnIdle has work, or -1 while no block is open.
    int64_t MsUntilTimeout(uint64_t nowMs) override;

    // Datagrams dropped before assembly: too short, block id 0, a payload id outside the
    // image, extended-id or other status.
    uint64_t MalformedCount() const { return m_malformed.load(std::memory_order_relaxed); }
    // True while a completion callback runs.
    bool InCallback() const override { return m_inCallback.load(std::memory_order_acquire); }

  private:
    struct Completion {
        HALBuffer* buffer;
        uint32_t status;
    };
    struct Deferred {
        Completion items[4];
        int count = 0;
    };

    void Complete(Deferred* deferred, uint32_t status);
    void CompleteWhole(Deferred* deferred);
    void TakeNew(Deferred* deferred);
    void Copy(const uint8_t* datagram, size_t length, uint32_t packetId);
    void Deliver(const Deferred& deferred);
    uint64_t ImageLimit(const HALBuffer* buffer) const;

    IsoPrivateGigEInfo* m_stream;
    HALBufferArray* m_buffers;
    std::vector<GvspBufferState> m_states;
    uint32_t m_payloadPerPacket;
    uint32_t m_packetsPerImage;
    HALBuffer* m_current = nullptr;  // C: only the GVSP thread changes it
    uint64_t m_lastPacketMs = 0;
    std::atomic<uint64_t> m_malformed{0};
    std::atomic<bool> m_inCallback{false};
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GVSPIMAGEASSEMBLER_H
