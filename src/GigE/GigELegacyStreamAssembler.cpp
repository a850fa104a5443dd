/*
 * Copies datagrams straight into image buffers taken from the stream's free list and hands each
 * buffer, full or cut short, to the completion callback. Sequence number 0 fixes the packet size
 * and packet count for the image, and later packets are placed by multiplying their number by that
 * size. A bitmap keeps repeats from counting. The callback runs after the buffer's lock is
 * released.
 */
#include "src/GigE/GigELegacyStreamAssembler.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "src/shared/HALError.h"

namespace hal {

// One bit per sequence number, sized for the worst case of one data byte per packet: an imageSize
// of 100 gives 163 / 64 = 2 words plus a spare.
GigELegacyStreamAssembler::GigELegacyStreamAssembler(IsoPrivateGigEInfo* stream)
    : m_stream(stream), m_seen((static_cast<size_t>(stream->imageSize) + 63) / 64 + 1, 0) {}

void GigELegacyStreamAssembler::Complete(uint32_t status) {
    HALBuffer* buffer = m_current;
    // Detached before delivery, so late packets of this image find no buffer and are dropped.
    m_current = nullptr;
    m_expected = 0;
    if (buffer == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(buffer->bufferLock);
        buffer->status = 0;
        buffer->timeStamp = platform::FileTimeNow();
        buffer->blockId = 0;
        buffer->flags = 0;
        // An incomplete image keeps the byte count summed so far.
        if (status == HalOk) {
            buffer->receivedSize = m_stream->imageSize;
        }
    }
    if (m_stream->completionCallback != nullptr) {
        m_inCallback.store(true, std::memory_order_release);
        m_stream->completionCallback(buffer, m_stream->callbackContext, status);
        m_inCallback.store(false, std::memory_order_release);
    }
}

void GigELegacyStreamAssembler::OnDatagram(const uint8_t* datagram, size_t length, uint64_t) {
    // Two bytes or fewer carry no data: nothing to size an image by.
    if (datagram == nullptr || length <= 2) {
        return;
    }
    const uint32_t sequence = platform::LoadBe16(datagram);
    const uint32_t dataLength = static_cast<uint32_t>(length - 2);
    if (sequence == 0) {
        if (m_current != nullptr && m_distinct < m_expected) {
            Complete(HalIncompleteImage);
        }
        {
            platform::MutexLock hold(m_stream->freeListLock);
            if (!m_stream->freeList.empty()) {
                m_current = m_stream->freeList.front();
                m_stream->freeList.pop_front();
            } else {
                // With no free buffer the whole image is skipped, since its later packets also
                // find null.
                m_current = nullptr;
            }
        }
        m_payloadPerPacket = dataLength;
        // Rounds up: 10000 bytes at 1440 per packet need 11439 / 1440 = 7 packets, the seventh
        // carrying 1360.
        m_expected = static_cast<uint32_t>(
            (static_cast<uint64_t>(m_stream->imageSize) + dataLength - 1) / dataLength);
        m_distinct = 0;
        std::fill(m_seen.begin(), m_seen.end(), 0);
        if (m_current != nullptr) {
            std::lock_guard<std::mutex> hold(m_current->bufferLock);
            m_current->receivedSize = 0;
        }
    }
    if (m_current == nullptr || sequence >= m_expected) {
        return;
    }
    if ((m_seen[sequence / 64] >> (sequence % 64)) & 1u) {
        return;  // a duplicate: counted once
    }
    uint64_t limit = m_stream->imageSize;
    if (m_current->bufferSize != 0) {
        limit = std::min<uint64_t>(limit, m_current->bufferSize);
    }
    const uint64_t offset = static_cast<uint64_t>(sequence) * m_payloadPerPacket;
    if (offset >= limit) {
        return;
    }
    // A packet carries its own share only, however long it is (the last may also be padded
    // past the image end): shares never overlap, so no byte is counted twice.
    const uint64_t count = std::min<uint64_t>({dataLength, m_payloadPerPacket, limit - offset});
    {
        std::lock_guard<std::mutex> hold(m_current->bufferLock);
        std::memcpy(m_current->data + offset, datagram + 2, static_cast<size_t>(count));
        m_current->receivedSize += static_cast<uint32_t>(count);
    }
    m_seen[sequence / 64] |= uint64_t{1} << (sequence % 64);
    if (++m_distinct == m_expected) {
        Complete(HalOk);
        std::this_thread::yield();
    }
}

}  // namespace hal
