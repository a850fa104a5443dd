#ifndef VANTREL2_SRC_GIGE_GVSPIMAGEASSEMBLER_H
#define VANTREL2_SRC_GIGE_GVSPIMAGEASSEMBLER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/GigE/GigEDatagramSink.h"
#include "src/GigE/GvspResendSender.h"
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
// With packet resend enabled in the stream's settings and a sender given, missing packets are
// asked for again: the open requests live in the stream state, resent packets (status 0x0100,
// or status 0 for an id a request still misses) fill the buffers they were asked for, and a
// request that is not answered by its deadline, or whose block has fallen too far behind,
// gives its image up. Doing this on the one thread that assembles makes a buffer's completion
// a single decision: no timer can fire for a request already settled.
//
// Lock order (that of the stream state): the resend lock (resend only), the block lock, the
// free-list lock, an image buffer's lock; the counter and capture locks are leaves.
class GvspImageAssembler : public GigEDatagramSink {
  public:
    static constexpr uint64_t kBlockTimeoutMs = 2000;

    // `stream` holds the geometry (packet size, packets per image, image size), the free list,
    // the callback and the block state; `buffers` the image buffers of this run.
    // `sender` (may be null: no resend) must outlive the assembler.
    GvspImageAssembler(IsoPrivateGigEInfo* stream, HALBufferArray* buffers,
                       GvspResendSender* sender = nullptr);
    // The same, owning its sender.
    GvspImageAssembler(IsoPrivateGigEInfo* stream, HALBufferArray* buffers,
                       std::unique_ptr<GvspResendSender> sender);
    ~GvspImageAssembler() override;
    GvspImageAssembler(const GvspImageAssembler&) = delete;
    GvspImageAssembler& operator=(const GvspImageAssembler&) = delete;

    // One received datagram; `nowMs` is a monotonic time in milliseconds.
    void OnDatagram(const uint8_t* datagram, size_t length, uint64_t nowMs) override;
    // Delivers the image of a block that has had no packet for kBlockTimeoutMs, and those of
    // resend requests past their deadline (status 30).
    void OnIdle(uint64_t nowMs) override;
    // Milliseconds until OnIdle has work, or -1 while no block is open.
    int64_t MsUntilTimeout(uint64_t nowMs) override;

    // Datagrams dropped before assembly: too short, block id 0, a payload id outside the
    // image, extended-id or other status.
    uint64_t MalformedCount() const { return m_malformed.load(std::memory_order_relaxed); }
    // True while a completion callback runs.
    bool InCallback() const override { return m_inCallback.load(std::memory_order_acquire); }

    // Resend requests refused by the limits or not sent.
    uint64_t RefusedRequests() const { return m_refused.load(std::memory_order_relaxed); }

  private:
    using Request = IsoPrivateGigEInfo::ResendRequest;
    struct Completion {
        HALBuffer* buffer;
        uint32_t status;
    };
    struct Packet {
        const uint8_t* datagram;
        size_t length;
        uint16_t block;
        uint8_t format;
        uint32_t id;
    };
    enum class Kind { kLeader, kTrailer, kPayload, kOther };

    void Complete(uint32_t status);
    void CompleteWhole();
    void TakeNew(uint16_t block);
    void DropReferences(HALBuffer* buffer);
    void BlockIdle(uint64_t nowMs);
    void LeaveForNewer(bool inBlock, uint16_t current, uint32_t next, uint64_t nowMs)
        REQUIRES(m_stream->resendLock);
    void Copy(const uint8_t* datagram, size_t length, uint32_t packetId);
    void Deliver();
    bool Whole(HALBuffer* buffer);
    bool ResendOn() const { return m_sender != nullptr && (m_resend.enabled & 0xFF) != 0; }

    void Assemble(const Packet& packet, Kind kind, bool resend, uint64_t nowMs);
    void Capture(const Packet& packet, bool* captured);
    // Packet resend; all of it under the resend lock.
    uint32_t SendRequest(uint16_t block, uint32_t first, uint32_t last, HALBuffer* buffer,
                         uint32_t tag, uint64_t nowMs) REQUIRES(m_stream->resendLock);
    void RequestOrFail(uint16_t block, uint32_t first, uint32_t last, HALBuffer** buffer,
                       uint32_t tag, uint64_t nowMs) REQUIRES(m_stream->resendLock);
    void HandOver() REQUIRES(m_stream->resendLock);
    Request* FindMissing(uint16_t block, uint32_t id) REQUIRES(m_stream->resendLock);
    bool BlockPending(uint16_t block) REQUIRES(m_stream->resendLock);
    void ForgetBlock(uint16_t block) REQUIRES(m_stream->resendLock);
    void ExpireOldBlocks(uint16_t block) REQUIRES(m_stream->resendLock);
    void ExpireDeadlines(uint64_t nowMs) REQUIRES(m_stream->resendLock);
    void ApplyResent(const Packet& packet, Request* request) REQUIRES(m_stream->resendLock);
    void GiveUp(uint16_t block) REQUIRES(m_stream->resendLock);
    void CompleteBuffer(HALBuffer* buffer, uint32_t status) REQUIRES(m_stream->resendLock);
    void Remove(Request* request) REQUIRES(m_stream->resendLock);
    void ClearRequests();

    IsoPrivateGigEInfo* m_stream;
    HALBufferArray* m_buffers;
    std::vector<GvspBufferState> m_states;
    uint32_t m_payloadPerPacket;
    uint32_t m_packetsPerImage;
    std::unique_ptr<GvspResendSender> m_ownedSender;
    GvspResendSender* m_sender;
    PacketResendInfo m_resend;           // the stream's settings when it started
    HALBuffer* m_current = nullptr;      // C: only the GVSP thread changes it
    std::vector<Completion> m_deferred;  // delivered once the locks are released
    uint64_t m_lastPacketMs = 0;
    std::atomic<uint64_t> m_malformed{0};
    std::atomic<uint64_t> m_refused{0};
    std::atomic<bool> m_inCallback{false};
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GVSPIMAGEASSEMBLER_H
