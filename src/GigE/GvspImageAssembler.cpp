/*
 * Puts the packets of each image block into a capture buffer and hands finished buffers to the
 * completion callback. OnDatagram classifies a datagram; then either ApplyResent uses it as the
 * answer to an open resend request, or Assemble runs it through the block state: the current block
 * id, the next packet id expected and the buffer in hand. Locks nest in the order resend, block,
 * then buffer, counter, capture or free list. Finished buffers gather in m_deferred, and Deliver
 * calls the callback once those locks are released. OnIdle ends blocks and requests that have
 * waited too long.
 */
#include "src/GigE/GvspImageAssembler.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/Clock.h"
#include "src/GigE/GvspPacket.h"
#include "src/GigE/transport/ResendRequest.h"
#include "src/shared/HALError.h"

namespace hal {

void GvspBufferState::Reset() {
    std::fill(received.begin(), received.end(), 0);
    distinctPackets = 0;
}

// Packet ids count from 1: id 1 is bit 0 of word 0, id 65 is bit 0 of word 1. Id 0 would wrap, so
// the caller must rule out 0 and ids beyond the vector first.
bool GvspBufferState::Test(uint32_t packetId) const {
    const uint32_t bit = packetId - 1;
    return (received[bit / 64] >> (bit % 64)) & 1u;
}

// Call only after Test has said no, or distinctPackets counts the same id twice and Whole judges
// wrongly.
void GvspBufferState::Mark(uint32_t packetId) {
    const uint32_t bit = packetId - 1;
    received[bit / 64] |= uint64_t{1} << (bit % 64);
    ++distinctPackets;
}

// Returns null when the list is empty; the block is then followed but not stored. A buffer
// returned is off the free list and belongs to the assembly until it is completed or handed to its
// requests.
HALBuffer* gige_take_free_buffer(IsoPrivateGigEInfo* stream, uint16_t blockId) {
    platform::MutexLock hold(stream->freeListLock);
    if (stream->freeList.empty()) {
        return nullptr;
    }
    HALBuffer* buffer = stream->freeList.front();
    stream->freeList.pop_front();
    std::lock_guard<std::mutex> bufferHold(buffer->bufferLock);
    buffer->trailerSeen = 0;
    buffer->resendRequested = 0;
    buffer->timeStamp = 0;
    buffer->receivedSize = 0;
    // The block id is kept only while the low byte of the enabled flag is set, so without resend
    // the argument has no effect.
    buffer->blockId = (stream->resendSettings.enabled & 0xFF) != 0 ? blockId : 0;
    if (auto* state = static_cast<GvspBufferState*>(buffer->halState)) {
        state->Reset();
    }
    return buffer;
}

// Copies one payload packet to its place and returns the bytes copied; 0 stands for a packet
// refused, such as a duplicate, an id past the image or one too short. The id is marked only after
// the copy, so a packet refused as too short still counts as missing.
uint32_t gige_copy_payload(HALBuffer* buffer, IsoPrivateGigEInfo* stream, const uint8_t* payload,
                           uint32_t packetId, uint32_t payloadPerPacket, uint32_t length) {
    if (buffer == nullptr || packetId == 0 || payloadPerPacket == 0) {
        return 0;
    }
    uint64_t limit = stream->imageSize;
    std::lock_guard<std::mutex> hold(buffer->bufferLock);
    // A size of 0 sets no limit of its own. With a buffer smaller than the image the end is cut
    // off, and Whole, which compares with imageSize, reports it incomplete.
    if (buffer->bufferSize != 0) {
        limit = std::min<uint64_t>(limit, buffer->bufferSize);
    }
    auto* state = static_cast<GvspBufferState*>(buffer->halState);
    if (state != nullptr) {
        // Keeps Test and Mark inside the vector, which is rounded up to whole words of 64 ids, and
        // stops a duplicate from being added to receivedSize twice.
        if (packetId > state->received.size() * 64 || state->Test(packetId)) {
            return 0;
        }
    }
    // With 1464 bytes per packet and an image of 4000, packet 3 starts at 2928 and count is
    // min(1464, 1072) = 1072; padding after that is not copied. The product is 64-bit so that it
    // does not wrap.
    const uint64_t offset = static_cast<uint64_t>(packetId - 1) * payloadPerPacket;
    if (buffer->data == nullptr || offset >= limit) {
        return 0;
    }
    // Every payload packet but the image's last fills its whole share; a shorter one would
    // leave a hole behind a set bit, so it is dropped and the packet still counts as missing.
    const uint64_t count = std::min<uint64_t>(payloadPerPacket, limit - offset);
    if (length < count) {
        return 0;
    }
    std::memcpy(buffer->data + offset, payload, static_cast<size_t>(count));
    buffer->receivedSize += static_cast<uint32_t>(count);
    if (state != nullptr) {
        state->Mark(packetId);
    }
    return static_cast<uint32_t>(count);
}

// The stream's packet size, packets per image and resend settings must be set before this runs:
// they are copied here, and later changes do not reach this assembler. A sender passed this way is
// not owned and must outlive it.
GvspImageAssembler::GvspImageAssembler(IsoPrivateGigEInfo* stream, HALBufferArray* buffers,
                                       GvspResendSender* sender)
    : m_stream(stream),
      m_buffers(buffers),
      m_payloadPerPacket(
          stream->packetSize > kGvspPacketOverhead ? stream->packetSize - kGvspPacketOverhead : 0),
      m_packetsPerImage(stream->packetsPerImage),
      m_sender(sender),
      m_resend(stream->resendSettings) {
    const uint32_t count = buffers != nullptr ? buffers->count : 0;
    // Sized once: the buffers' halState points into this vector, and growing it later would leave
    // those pointers dangling.
    m_states.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Rounds up to whole words: 100 packets need (100 + 63) / 64 = 2.
        m_states[i].received.assign((m_packetsPerImage + 63) / 64, 0);
        buffers->buffers[i].halState = &m_states[i];
    }
    // One datagram completes at most the current buffer, a skipped block's and every buffer
    // that requests hold.
    m_deferred.reserve(count + 4);
    ClearRequests();
    {
        platform::MutexLock hold(m_stream->counterLock);
        m_stream->resendRequested = 0;
        m_stream->resendReceived = 0;
    }
    platform::MutexLock hold(m_stream->blockLock);
    // Block id 0 means no block seen yet, which works because OnDatagram refuses datagrams with
    // that id; next packet id 0 means between blocks.
    m_stream->currentBlockId = 0;
    m_stream->nextPacketId = 0;
    m_stream->currentImageBuffer = nullptr;
}

GvspImageAssembler::~GvspImageAssembler() {
    // Nothing of this run's requests may reach the next one.
    ClearRequests();
    if (m_buffers != nullptr) {
        for (uint32_t i = 0; i < m_buffers->count; ++i) {
            if (m_buffers->buffers[i].halState == &m_states[i]) {
                m_buffers->buffers[i].halState = nullptr;
            }
        }
    }
}

GvspImageAssembler::GvspImageAssembler(IsoPrivateGigEInfo* stream, HALBufferArray* buffers,
                                       std::unique_ptr<GvspResendSender> sender)
    : GvspImageAssembler(stream, buffers, sender.get()) {
    m_ownedSender = std::move(sender);
}

void GvspImageAssembler::ClearRequests() {
    platform::MutexLock hold(m_stream->resendLock);
    m_stream->outstandingResends.clear();
    m_stream->resendPending = false;
}

void GvspImageAssembler::Complete(uint32_t status) {
    if (m_current == nullptr) {
        return;
    }
    // The assembly lets go of the buffer first. The outcome travels in the Completion record, and
    // the callback runs later, from Deliver.
    HALBuffer* buffer = m_current;
    m_current = nullptr;
    m_stream->currentImageBuffer = nullptr;
    {
        std::lock_guard<std::mutex> hold(buffer->bufferLock);
        buffer->status = 0;
        buffer->timeStamp = platform::FileTimeNow();
        buffer->flags = 0;
    }
    DropReferences(buffer);
    m_deferred.push_back(Completion{buffer, status});
}

// Called with the resend lock held whenever packet resend runs; without it no request exists.
void GvspImageAssembler::DropReferences(HALBuffer* buffer) NO_THREAD_SAFETY_ANALYSIS {
    // The requests stay listed with a null buffer, so late answers are still recognised by
    // FindMissing and then dropped instead of being written into a delivered buffer.
    for (auto& request : m_stream->outstandingResends) {
        if (request->buffer == buffer) {
            request->buffer = nullptr;
        }
    }
}

bool GvspImageAssembler::Whole(HALBuffer* buffer) {
    std::lock_guard<std::mutex> hold(buffer->bufferLock);
    const auto* state = static_cast<const GvspBufferState*>(buffer->halState);
    const bool allIds = state == nullptr || state->distinctPackets == m_packetsPerImage;
    return allIds && buffer->receivedSize == m_stream->imageSize;
}

// The trailer of the block in hand: complete only with every payload packet and every byte.
void GvspImageAssembler::CompleteWhole() {
    if (m_current == nullptr) {
        return;
    }
    Complete(Whole(m_current) ? uint32_t{HalOk} : uint32_t{HalIncompleteImage});
}

// A buffer held from an earlier block is delivered as incomplete rather than overwritten, so
// that no image buffer is ever lost to the application.
void GvspImageAssembler::TakeNew(uint16_t block) {
    Complete(HalIncompleteImage);
    m_current = gige_take_free_buffer(m_stream, block);
    m_stream->currentImageBuffer = m_current;
}

void GvspImageAssembler::Copy(const uint8_t* datagram, size_t length, uint32_t packetId) {
    if (m_current != nullptr) {
        gige_copy_payload(m_current, m_stream, datagram + kGvspHeaderSize, packetId,
                          m_payloadPerPacket, static_cast<uint32_t>(length - kGvspHeaderSize));
    }
}

// Call with no stream lock held, because the callback is the application's code and may queue
// buffers back. m_inCallback lets GigEStreamRun::Stop tell a slow callback from a stuck thread.
void GvspImageAssembler::Deliver() {
    for (const Completion& item : m_deferred) {
        if (m_stream->completionCallback != nullptr) {
            m_inCallback.store(true, std::memory_order_release);
            m_stream->completionCallback(item.buffer, m_stream->callbackContext, item.status);
            m_inCallback.store(false, std::memory_order_release);
        }
    }
    m_deferred.clear();
}

// ---- packet resend ----

void GvspImageAssembler::Remove(Request* request) {
    auto& open = m_stream->outstandingResends;
    for (auto it = open.begin(); it != open.end(); ++it) {
        if (it->get() == request) {
            open.erase(it);
            break;
        }
    }
    if (open.empty()) {
        m_stream->resendPending = false;
    }
}

// Delivers a buffer that requests may hold, once: every request lets go of it.
void GvspImageAssembler::CompleteBuffer(HALBuffer* buffer, uint32_t status) {
    if (buffer == nullptr) {
        return;
    }
    // From here no other request can deliver the same buffer again. The time stamp is left alone,
    // unlike in Complete, so one set at the trailer stays.
    DropReferences(buffer);
    if (buffer == m_current) {
        m_current = nullptr;
    }
    if (buffer == m_stream->currentImageBuffer) {
        m_stream->currentImageBuffer = nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(buffer->bufferLock);
        buffer->status = 0;
        buffer->flags = 0;
    }
    m_deferred.push_back(Completion{buffer, status});
}

IsoPrivateGigEInfo::ResendRequest* GvspImageAssembler::FindMissing(uint16_t block, uint32_t id) {
    for (auto& request : m_stream->outstandingResends) {
        if (request->blockId == block &&
            std::find(request->missingIds.begin(), request->missingIds.end(), id) !=
                request->missingIds.end()) {
            return request.get();
        }
    }
    return nullptr;
}

bool GvspImageAssembler::BlockPending(uint16_t block) {
    for (auto& request : m_stream->outstandingResends) {
        if (request->blockId == block && !request->missingIds.empty()) {
            return true;
        }
    }
    return false;
}

// Drops the block's requests; a buffer they held that the assembly no longer fills is
// delivered as incomplete, so that no buffer is lost with them.
void GvspImageAssembler::ForgetBlock(uint16_t block) {
    auto& open = m_stream->outstandingResends;
    for (auto it = open.begin(); it != open.end();) {
        if ((*it)->blockId != block) {
            ++it;
            continue;
        }
        HALBuffer* buffer = (*it)->buffer;
        // Erased before the buffer is delivered. CompleteBuffer clears the pointer in the block's
        // other requests, so the buffer goes out once; it erases nothing, so the iterator stays
        // valid.
        it = open.erase(it);
        if (buffer != nullptr && buffer != m_current) {
            CompleteBuffer(buffer, HalIncompleteImage);
        }
    }
    if (open.empty()) {
        m_stream->resendPending = false;
    }
}

// Asks the camera for packets first to last and lists them as missing. On any result but HalOk
// nothing is listed and the caller still has to deal with the buffer.
uint32_t GvspImageAssembler::SendRequest(uint16_t block, uint32_t first, uint32_t last,
                                         HALBuffer* buffer, uint32_t tag, uint64_t nowMs) {
    if (buffer == nullptr || m_sender == nullptr) {
        return HalInvalidArgument;
    }
    if (last == 0xFFFFFF) {
        last = m_packetsPerImage + 1;  // up to the trailer
    } else if (first > last) {
        last = first;
    }
    // One limit serves both the packets in a request and the requests open. With maxPackets 100,
    // ids 1 to 100 pass (99 < 100) and 1 to 101 are refused.
    if (last - first >= m_resend.maxPackets ||
        m_stream->outstandingResends.size() >= m_resend.maxPackets) {
        m_refused.fetch_add(1, std::memory_order_relaxed);
        return HalArrayTooSmall;
    }
    if (!m_sender->SendResend(block, first & 0xFFFFFF, last & 0xFFFFFF)) {
        m_refused.fetch_add(1, std::memory_order_relaxed);
        return HalProtocolError;  // the datagram did not go out whole
    }
    {
        platform::MutexLock hold(m_stream->counterLock);
        m_stream->resendRequested += last - first + 1;
    }
    // Listed only after sending, yet no answer can slip past: datagrams are handled one after
    // another by the thread that runs this.
    auto request = std::make_shared<Request>();
    request->tag = tag;
    request->buffer = buffer;
    {
        std::lock_guard<std::mutex> hold(buffer->bufferLock);
        request->bytesAtRequest = buffer->receivedSize;
        buffer->resendRequested = 1;
    }
    request->blockId = block;
    request->missingIds.reserve(last - first + 1);
    for (uint32_t id = first; id <= last; ++id) {
        request->missingIds.push_back(id);
    }
    request->deadlineMs = nowMs + m_resend.timeoutMs;
    m_stream->outstandingResends.push_back(std::move(request));
    // Whatever path asked, its block can now be abandoned by age.
    m_stream->resendPending = true;
    return HalOk;
}

// The pointer comes by address so that a failure can null the caller's copy, which is often
// m_current itself; the trailer case tests it afterwards to see whether the block still has a
// buffer.
void GvspImageAssembler::RequestOrFail(uint16_t block, uint32_t first, uint32_t last,
                                       HALBuffer** buffer, uint32_t tag, uint64_t nowMs) {
    if (*buffer == nullptr) {
        return;
    }
    if (SendRequest(block, first, last, *buffer, tag, nowMs) == HalOk) {
        return;
    }
    HALBuffer* failed = *buffer;
    *buffer = nullptr;
    CompleteBuffer(failed, HalIncompleteImage);
    ForgetBlock(block);
}

// The assembly leaves the block in hand: its buffer now belongs to its requests, which
// complete it.
void GvspImageAssembler::HandOver() {
    // A request must already hold the buffer, or the caller keep its own pointer, else nothing
    // would deliver it.
    m_current = nullptr;
    m_stream->currentImageBuffer = nullptr;
}

void GvspImageAssembler::ExpireOldBlocks(uint16_t block) {
    auto& open = m_stream->outstandingResends;
    for (auto it = open.begin(); it != open.end();) {
        uint16_t behind = 0;
        const Request& request = **it;
        // With maxBlockAge 2, a request 1 block behind stays and one 2 behind goes. The fields
        // needed later are copied before erase frees the request.
        if (gige_compare_block_ids(request.blockId, block, &behind) != kGvspBlockOlder ||
            behind < m_resend.maxBlockAge) {
            ++it;
            continue;
        }
        HALBuffer* buffer = request.buffer;
        const bool missing = !request.missingIds.empty();
        it = open.erase(it);
        if (buffer != nullptr && missing) {
            CompleteBuffer(buffer, HalIncompleteImage);
        }
    }
    if (open.empty()) {
        m_stream->resendPending = false;
    }
}

void GvspImageAssembler::ExpireDeadlines(uint64_t nowMs) {
    auto& open = m_stream->outstandingResends;
    for (auto it = open.begin(); it != open.end();) {
        if ((*it)->deadlineMs > nowMs) {
            ++it;
            continue;
        }
        const uint16_t block = (*it)->blockId;
        HALBuffer* buffer = (*it)->buffer;
        it = open.erase(it);
        if (buffer != nullptr) {
            std::lock_guard<std::mutex> hold(buffer->bufferLock);
            buffer->status = 0;
            buffer->timeStamp = 0;
        }
        {
            platform::MutexLock hold(m_stream->blockLock);
            // Moving on makes the rest of the abandoned block count as older, so Assemble drops it
            // instead of opening a second buffer for it.
            if (m_stream->currentBlockId == block) {
                m_stream->currentBlockId = static_cast<uint16_t>(block + 1);
                m_stream->nextPacketId = 0;
            }
        }
        CompleteBuffer(buffer, HalIncompleteImage);
        ForgetBlock(block);
        it = open.begin();  // the block's other requests went with it
    }
    if (open.empty()) {
        m_stream->resendPending = false;
    }
}

// The request must come from FindMissing for this very packet, so that the id is in its list and
// the erase has something to remove.
void GvspImageAssembler::ApplyResent(const Packet& packet, Request* request) {
    auto& missing = request->missingIds;
    missing.erase(std::find(missing.begin(), missing.end(), packet.id));
    {
        platform::MutexLock hold(m_stream->counterLock);
        ++m_stream->resendReceived;
    }
    HALBuffer* buffer = request->buffer;
    const uint16_t block = request->blockId;
    const bool settled = missing.empty();
    if (settled) {
        Remove(request);  // frees it
    }
    if (buffer == nullptr) {
        return;
    }
    if (packet.format == kGvspFormatTrailer) {
        {
            std::lock_guard<std::mutex> hold(buffer->bufferLock);
            buffer->trailerSeen = 1;
        }
        if (!BlockPending(block) && buffer != m_current) {
            CompleteBuffer(buffer, Whole(buffer) ? uint32_t{HalOk} : uint32_t{HalIncompleteImage});
        }
        return;
    }
    if (packet.format != kGvspFormatPayload) {
        return;
    }
    const uint32_t copied = gige_copy_payload(
        buffer, m_stream, packet.datagram + kGvspHeaderSize, packet.id, m_payloadPerPacket,
        static_cast<uint32_t>(packet.length - kGvspHeaderSize));
    // A settled request has been freed above and must not be written to.
    if (!settled) {
        request->bytesResent += copied;
        request->bytesAtRequest += copied;
    }
    bool trailerSeen;
    {
        std::lock_guard<std::mutex> hold(buffer->bufferLock);
        trailerSeen = buffer->trailerSeen != 0;
        if (!BlockPending(block)) {
            // Completed by the resend path, the image has no arrival time of its own.
            buffer->status = 0;
            buffer->timeStamp = 0;
        }
    }
    // A buffer handed over by the assembly has either trailerSeen set or the trailer among its
    // missing ids, so its last answer completes it here or in the trailer case above. One still in
    // hand waits for the assembly to finish with it.
    if (trailerSeen && !BlockPending(block) && buffer != m_current) {
        CompleteBuffer(buffer, Whole(buffer) ? uint32_t{HalOk} : uint32_t{HalIncompleteImage});
    }
}

// The camera no longer holds the block: waiting for its requests' deadline gains nothing.
void GvspImageAssembler::GiveUp(uint16_t block) {
    HALBuffer* buffer = nullptr;
    bool listed = false;
    for (auto& request : m_stream->outstandingResends) {
        if (request->blockId == block) {
            listed = true;
            if (buffer == nullptr) {
                buffer = request->buffer;
            }
        }
    }
    if (!listed) {
        return;
    }
    // The block is still being received: step past it so that its remaining packets are dropped as
    // older.
    if (buffer == m_current) {
        platform::MutexLock hold(m_stream->blockLock);
        if (m_stream->currentBlockId == block) {
            m_stream->currentBlockId = static_cast<uint16_t>(block + 1);
            m_stream->nextPacketId = 0;
        }
    }
    if (buffer != nullptr) {
        CompleteBuffer(buffer, HalIncompleteImage);
    }
    ForgetBlock(block);
}

void GvspImageAssembler::Capture(const Packet& packet, bool* captured) {
    *captured = false;
    // A quick test without the lock spares streams that capture nothing; the ids are tested again
    // under the lock.
    if (!m_stream->captureSet.load(std::memory_order_acquire)) {
        return;
    }
    platform::MutexLock hold(m_stream->captureLock);
    const std::vector<uint32_t>* ids = m_stream->captureIds.get();
    if (ids == nullptr || !m_stream->captureList ||
        std::find(ids->begin(), ids->end(), packet.id) == ids->end()) {
        return;
    }
    OriginalPacket original;
    original.blockId = packet.block;
    original.packetId = packet.id;
    original.payloadLength = static_cast<uint32_t>(packet.length - kGvspHeaderSize);
    original.payload.reset(new uint8_t[original.payloadLength]);
    std::memcpy(original.payload.get(), packet.datagram + kGvspHeaderSize, original.payloadLength);
    m_stream->captureList->push_back(std::move(original));
    *captured = true;
}

// ---- assembly ----

void GvspImageAssembler::OnDatagram(const uint8_t* datagram, size_t length, uint64_t nowMs) {
    GvspPacketHeader header;
    if (!GvspParseHeader(datagram, length, &header) || header.blockId == 0 ||
        (header.format & kGvspExtendedIdFlag) != 0) {
        m_malformed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (ResendOn() && (header.status == kGvspStatusPacketUnavailable ||
                       header.status == kGvspStatusResendUnavailable ||
                       header.status == kGvspStatusPacketRemoved)) {
        // Whatever id and format such an answer carries, it is about its block.
        {
            platform::MutexLock hold(m_stream->resendLock);
            GiveUp(header.blockId);
        }
        Deliver();
        return;
    }
    // A leader counts only with id 0, payload only with ids 1 to packets per image, a trailer with
    // any id. What is left is kOther, which keeps the block from timing out but stores nothing.
    const uint32_t p = header.packetId;
    Kind kind = Kind::kOther;
    if (header.format == kGvspFormatLeader && p == 0) {
        kind = Kind::kLeader;
    } else if (header.format == kGvspFormatTrailer) {
        kind = Kind::kTrailer;
    } else if (header.format == kGvspFormatPayload) {
        if (p == 0 || p > m_packetsPerImage) {
            m_malformed.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        kind = Kind::kPayload;
    }
    const Packet packet{datagram, length, header.blockId, header.format, p};

    if (!ResendOn()) {
        if (header.status != 0) {
            m_malformed.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        Assemble(packet, kind, false, nowMs);
        Deliver();
        return;
    }
    {
        platform::MutexLock hold(m_stream->resendLock);
        Request* request = nullptr;
        if (header.status == kGvspStatusResent || header.status == 0) {
            // A camera of the first standard resends with status 0: an id that a request
            // still misses is its answer, however late.
            request = FindMissing(packet.block, p);
        }
        if (request != nullptr) {
            ApplyResent(packet, request);
        } else if (header.status != 0) {
            // A resend nobody waits for, or an error status: never image data.
            m_malformed.fetch_add(1, std::memory_order_relaxed);
        } else {
            Assemble(packet, kind, true, nowMs);
        }
    }
    Deliver();
}

// The action tables of the assembly, for one packet of status 0. With `resend` the caller
// holds the resend lock.
void GvspImageAssembler::Assemble(const Packet& packet, Kind kind, bool resend,
                                  uint64_t nowMs) NO_THREAD_SAFETY_ANALYSIS {
    const uint16_t b = packet.block;
    const uint32_t p = packet.id;
    platform::MutexLock hold(m_stream->blockLock);
    // References to the shared state, so assignments below take effect at once. B is the block
    // being received or expected, N the next packet id expected: 0 between blocks, 1 after the
    // leader.
    uint16_t& B = m_stream->currentBlockId;
    uint32_t& N = m_stream->nextPacketId;
    if (B == 0) {
        B = b;
    }
    const uint32_t comparison = gige_compare_block_ids(b, B, nullptr);
    // This can complete the buffer in hand when the stream jumps ahead; if a block was open,
    // LeaveForNewer then finds no buffer and asks for nothing.
    if (resend && m_stream->resendPending) {
        ExpireOldBlocks(b);
    }
    // Returns before m_lastPacketMs is set, so stragglers do not keep a stalled block alive.
    if (comparison == kGvspBlockOlder) {
        return;
    }
    // A captured payload packet leaves N as it was, so the next one shows a gap and the packet is
    // asked for again; the answer goes through ApplyResent, which captures nothing.
    if (resend && kind != Kind::kOther) {
        bool captured = false;
        Capture(packet, &captured);
        if (captured) {
            return;
        }
    }
    m_lastPacketMs = nowMs;
    const bool same = comparison == kGvspBlockSame;
    const bool inBlock = N != 0;
    constexpr uint32_t kAll = 0xFFFFFF;

    switch (kind) {
        case Kind::kLeader:
            if (inBlock && same) {
                break;
            }
            if (resend && !same) {
                LeaveForNewer(inBlock, B, N, nowMs);
            }
            TakeNew(b);
            B = b;
            N = 1;
            break;
        case Kind::kPayload:
            if (!resend) {
                // A lost leader does not matter: the first payload packet opens the block. Gaps
                // are not followed up without resend; Whole finds them at the trailer.
                if (!same || !inBlock) {
                    TakeNew(0);
                }
                Copy(packet.datagram, packet.length, p);
                B = b;
                N = p + 1;
                break;
            }
            if (!same) {
                LeaveForNewer(inBlock, B, N, nowMs);
            }
            if (!same || !inBlock) {
                TakeNew(b);
                B = b;
                Copy(packet.datagram, packet.length, p);
                // The first packets of the block were lost: when packet 4 opens it, 1 to 3 are
                // asked for and N becomes 5.
                if (p != 1) {
                    RequestOrFail(b, 1, p - 1, &m_current, N, nowMs);
                }
                N = p + 1;
                break;
            }
            Copy(packet.datagram, packet.length, p);
            // Expecting 5 and getting 9 asks for 5 to 8 and sets N to 10; if that fails, the rest
            // of the block is skipped. A lower id is a late packet, copied above if it was new,
            // and leaves N alone.
            if (p > N) {
                if (m_current != nullptr &&
                    SendRequest(B, N, p - 1, m_current, N, nowMs) == HalOk) {
                    N = p + 1;
                } else {
                    Complete(HalIncompleteImage);
                    ForgetBlock(B);
                    B = static_cast<uint16_t>(b + 1);
                    N = 0;
                }
            } else if (p == N) {
                N = p + 1;
            }
            break;
        case Kind::kTrailer:
            if (!resend) {
                if (inBlock && same) {
                    CompleteWhole();
                } else if (inBlock) {
                    Complete(HalIncompleteImage);
                } else {
                    // A block seen only by its trailer is still delivered, as incomplete.
                    TakeNew(0);
                    Complete(HalIncompleteImage);
                }
            } else if (inBlock && same) {
                // Packets lost just before the trailer: with N 98 and trailer id 101, 98 to 100
                // are asked for.
                if (p > N && m_current != nullptr) {
                    RequestOrFail(B, N, p - 1, &m_current, N, nowMs);
                }
                if (m_current != nullptr) {
                    if (BlockPending(B)) {
                        {
                            std::lock_guard<std::mutex> bufferHold(m_current->bufferLock);
                            m_current->trailerSeen = 1;
                            m_current->status = 0;
                            m_current->timeStamp = platform::FileTimeNow();
                            m_current->flags = 0;
                        }
                        HandOver();
                    } else {
                        CompleteWhole();
                    }
                }
            } else {
                if (!same) {
                    LeaveForNewer(inBlock, B, N, nowMs);
                }
                TakeNew(b);
                // Only the trailer came, so packets 1 up to the trailer are asked for, which
                // SendRequest accepts only when maxPackets is above the packets per image.
                RequestOrFail(b, 1, kAll, &m_current, N, nowMs);
                HandOver();
            }
            // The next block is expected from here. After 65535 the sum wraps to 0, which means no
            // block, and the next packet's own id is taken.
            B = static_cast<uint16_t>(b + 1);
            N = 0;
            break;
        case Kind::kOther:
            break;
    }
}

// Leaving block `current` for a newer one: what it still misses is asked for (from `next`, or
// the whole block when none of it came) and its buffer goes with the requests.
void GvspImageAssembler::LeaveForNewer(bool inBlock, uint16_t current, uint32_t next,
                                       uint64_t nowMs) {
    // After block 7 ended, 8 is expected; a packet of block 9 means that nothing of 8 was seen, so
    // 8 gets a buffer and a request of its own.
    if (!inBlock) {
        TakeNew(current);
        next = 1;
    }
    HALBuffer* held = m_current;
    // With the buffer out of m_current, the caller's TakeNew has nothing in hand to deliver as
    // incomplete.
    HandOver();
    RequestOrFail(current, next, 0xFFFFFF, &held, next, nowMs);
}

// -1 means nothing to wait for, 0 something overdue. With 40 ms left for a request and 300 for the
// block the result is 40.
int64_t GvspImageAssembler::MsUntilTimeout(uint64_t nowMs) {
    int64_t until = -1;
    if (ResendOn()) {
        platform::MutexLock hold(m_stream->resendLock);
        for (const auto& request : m_stream->outstandingResends) {
            const int64_t left = request->deadlineMs <= nowMs
                                     ? 0
                                     : static_cast<int64_t>(request->deadlineMs - nowMs);
            until = until < 0 ? left : std::min(until, left);
        }
    }
    platform::MutexLock hold(m_stream->blockLock);
    if (m_stream->nextPacketId == 0 && m_current == nullptr) {
        return until;
    }
    const uint64_t due = m_lastPacketMs + kBlockTimeoutMs;
    const int64_t block = nowMs >= due ? 0 : static_cast<int64_t>(due - nowMs);
    return until < 0 ? block : std::min(until, block);
}

void GvspImageAssembler::OnIdle(uint64_t nowMs) {
    if (ResendOn()) {
        // Covers BlockIdle too, whose Complete walks the request list.
        platform::MutexLock hold(m_stream->resendLock);
        ExpireDeadlines(nowMs);
        BlockIdle(nowMs);
    } else {
        BlockIdle(nowMs);
    }
    Deliver();
}

void GvspImageAssembler::BlockIdle(uint64_t nowMs) {
    platform::MutexLock hold(m_stream->blockLock);
    if (m_stream->nextPacketId == 0 && m_current == nullptr) {
        return;
    }
    if (nowMs < m_lastPacketMs + kBlockTimeoutMs) {
        return;
    }
    // The block went silent. Its requests stay listed without a buffer until they are answered or
    // expire, and stepping the block id on below makes its late packets count as older.
    Complete(HalIncompleteImage);
    if (m_stream->nextPacketId != 0) {
        m_stream->currentBlockId = static_cast<uint16_t>(m_stream->currentBlockId + 1);
    }
    m_stream->nextPacketId = 0;
}

}  // namespace hal
