#include "src/GigE/GvspImageAssembler.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/Clock.h"
#include "src/GigE/GvspPacket.h"
#include "src/shared/HALError.h"

namespace hal {

void GvspBufferState::Reset() {
    std::fill(received.begin(), received.end(), 0);
    distinctPackets = 0;
}

bool GvspBufferState::Test(uint32_t packetId) const {
    const uint32_t bit = packetId - 1;
    return (received[bit / 64] >> (bit % 64)) & 1u;
}

void GvspBufferState::Mark(uint32_t packetId) {
    const uint32_t bit = packetId - 1;
    received[bit / 64] |= uint64_t{1} << (bit % 64);
    ++distinctPackets;
}

HALBuffer* gige_take_free_buffer(IsoPrivateGigEInfo* stream, uint16_t blockId) {
    platform::MutexLock hold(stream->freeListLock);
    if (stream->freeList.empty()) {
        return nullptr;
    }
    HALBuffer* buffer = stream->freeList.front();
    stream->freeList.pop_front();
    std::lock_guard<std::mutex> bufferHold(buffer->bufferLock);
    buffer->trailerSeen = 0;
    buffer->receivedSize = 0;
    buffer->blockId = (stream->resendSettings.enabled & 0xFF) != 0 ? blockId : 0;
    if (auto* state = static_cast<GvspBufferState*>(buffer->halState)) {
        state->Reset();
    }
    return buffer;
}

uint32_t gige_copy_payload(HALBuffer* buffer, IsoPrivateGigEInfo* stream, const uint8_t* payload,
                           uint32_t packetId, uint32_t payloadPerPacket, uint32_t length) {
    if (buffer == nullptr || packetId == 0 || payloadPerPacket == 0) {
        return 0;
    }
    uint64_t limit = stream->imageSize;
    std::lock_guard<std::mutex> hold(buffer->bufferLock);
    if (buffer->bufferSize != 0) {
        limit = std::min<uint64_t>(limit, buffer->bufferSize);
    }
    auto* state = static_cast<GvspBufferState*>(buffer->halState);
    if (state != nullptr) {
        if (packetId > state->received.size() * 64 || state->Test(packetId)) {
            return 0;
        }
    }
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

GvspImageAssembler::GvspImageAssembler(IsoPrivateGigEInfo* stream, HALBufferArray* buffers)
    : m_stream(stream),
      m_buffers(buffers),
      m_payloadPerPacket(
          stream->packetSize > kGvspPacketOverhead ? stream->packetSize - kGvspPacketOverhead : 0),
      m_packetsPerImage(stream->packetsPerImage) {
    const uint32_t count = buffers != nullptr ? buffers->count : 0;
    m_states.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        m_states[i].received.assign((m_packetsPerImage + 63) / 64, 0);
        buffers->buffers[i].halState = &m_states[i];
    }
    platform::MutexLock hold(m_stream->blockLock);
    m_stream->currentBlockId = 0;
    m_stream->nextPacketId = 0;
    m_stream->currentImageBuffer = nullptr;
}

GvspImageAssembler::~GvspImageAssembler() {
    if (m_buffers != nullptr) {
        for (uint32_t i = 0; i < m_buffers->count; ++i) {
            if (m_buffers->buffers[i].halState == &m_states[i]) {
                m_buffers->buffers[i].halState = nullptr;
            }
        }
    }
}

void GvspImageAssembler::Complete(Deferred* deferred, uint32_t status) {
    if (m_current == nullptr) {
        return;
    }
    HALBuffer* buffer = m_current;
    m_current = nullptr;
    m_stream->currentImageBuffer = nullptr;
    {
        std::lock_guard<std::mutex> hold(buffer->bufferLock);
        buffer->status = 0;
        buffer->timeStamp = platform::FileTimeNow();
        buffer->flags = 0;
    }
    deferred->items[deferred->count++] = Completion{buffer, status};
}

// The trailer of the block in hand: complete only with every payload packet and every byte.
void GvspImageAssembler::CompleteWhole(Deferred* deferred) {
    if (m_current == nullptr) {
        return;
    }
    bool whole;
    {
        std::lock_guard<std::mutex> hold(m_current->bufferLock);
        const auto* state = static_cast<const GvspBufferState*>(m_current->halState);
        const bool allIds = state == nullptr || state->distinctPackets == m_packetsPerImage;
        whole = allIds && m_current->receivedSize == m_stream->imageSize;
    }
    Complete(deferred, whole ? uint32_t{HalOk} : uint32_t{HalIncompleteImage});
}

// A buffer held from an earlier block is delivered as incomplete rather than overwritten, so
// that no image buffer is ever lost to the application.
void GvspImageAssembler::TakeNew(Deferred* deferred) {
    Complete(deferred, HalIncompleteImage);
    m_current = gige_take_free_buffer(m_stream, 0);
    m_stream->currentImageBuffer = m_current;
}

void GvspImageAssembler::Copy(const uint8_t* datagram, size_t length, uint32_t packetId) {
    if (m_current != nullptr) {
        gige_copy_payload(m_current, m_stream, datagram + kGvspHeaderSize, packetId,
                          m_payloadPerPacket, static_cast<uint32_t>(length - kGvspHeaderSize));
    }
}

void GvspImageAssembler::Deliver(const Deferred& deferred) {
    for (int i = 0; i < deferred.count; ++i) {
        if (m_stream->completionCallback != nullptr) {
            m_inCallback.store(true, std::memory_order_release);
            m_stream->completionCallback(deferred.items[i].buffer, m_stream->callbackContext,
                                         deferred.items[i].status);
            m_inCallback.store(false, std::memory_order_release);
        }
    }
}

void GvspImageAssembler::OnDatagram(const uint8_t* datagram, size_t length, uint64_t nowMs) {
    GvspPacketHeader header;
    if (!GvspParseHeader(datagram, length, &header) || header.status != 0 || header.blockId == 0 ||
        (header.format & kGvspExtendedIdFlag) != 0) {
        m_malformed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const uint32_t p = header.packetId;
    enum class Kind { kLeader, kTrailer, kPayload, kOther } kind = Kind::kOther;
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
    const uint16_t b = header.blockId;

    Deferred deferred;
    {
        platform::MutexLock hold(m_stream->blockLock);
        uint16_t& B = m_stream->currentBlockId;
        uint32_t& N = m_stream->nextPacketId;
        if (B == 0) {
            B = b;
        }
        const uint32_t comparison = gige_compare_block_ids(b, B, nullptr);
        if (comparison == kGvspBlockOlder) {
            return;
        }
        m_lastPacketMs = nowMs;
        const bool same = comparison == kGvspBlockSame;
        const bool inBlock = N != 0;
        switch (kind) {
            case Kind::kLeader:
                if (!inBlock || !same) {
                    TakeNew(&deferred);
                    B = b;
                    N = 1;
                }
                break;
            case Kind::kPayload:
                if (!same || !inBlock) {
                    TakeNew(&deferred);
                }
                Copy(datagram, length, p);
                B = b;
                N = p + 1;
                break;
            case Kind::kTrailer:
                if (inBlock && same) {
                    CompleteWhole(&deferred);
                } else if (inBlock) {
                    Complete(&deferred, HalIncompleteImage);
                } else {
                    // A block seen only by its trailer is still delivered, as incomplete.
                    TakeNew(&deferred);
                    Complete(&deferred, HalIncompleteImage);
                }
                B = static_cast<uint16_t>(b + 1);
                N = 0;
                break;
            case Kind::kOther:
                break;
        }
    }
    Deliver(deferred);
}

int64_t GvspImageAssembler::MsUntilTimeout(uint64_t nowMs) {
    platform::MutexLock hold(m_stream->blockLock);
    if (m_stream->nextPacketId == 0 && m_current == nullptr) {
        return -1;
    }
    const uint64_t due = m_lastPacketMs + kBlockTimeoutMs;
    return nowMs >= due ? 0 : static_cast<int64_t>(due - nowMs);
}

void GvspImageAssembler::OnIdle(uint64_t nowMs) {
    Deferred deferred;
    {
        platform::MutexLock hold(m_stream->blockLock);
        if (m_stream->nextPacketId == 0 && m_current == nullptr) {
            return;
        }
        if (nowMs < m_lastPacketMs + kBlockTimeoutMs) {
            return;
        }
        Complete(&deferred, HalIncompleteImage);
        if (m_stream->nextPacketId != 0) {
            m_stream->currentBlockId = static_cast<uint16_t>(m_stream->currentBlockId + 1);
        }
        m_stream->nextPacketId = 0;
    }
    Deliver(deferred);
}

}  // namespace hal
