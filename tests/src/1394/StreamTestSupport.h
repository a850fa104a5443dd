/*
 * Plays the receiving side of a stream and builds the settings for it. A test constructs a
 * CaptureSink, optionally turns on re-queueing, and passes its array, OnComplete and its own
 * address to IsoStart. Each completion is copied into a list under the mutex, which wakes WaitFor
 * on the test thread; the buffer may then go back to the stream from the same call. The sink must
 * outlive the stream, which writes into its memory.
 */
#ifndef VANTREL2_TESTS_SRC_STREAM_STREAMTESTSUPPORT_H
#define VANTREL2_TESTS_SRC_STREAM_STREAMTESTSUPPORT_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "src/1394/IsoStream.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/IsoSettings.h"

// The capture layer as the stream tests play it: owns the buffers, records every completion
// call, and optionally gives each buffer back from the completion call itself once its last
// transfer is reported.
class CaptureSink {
  public:
    // A copy taken during the call, because the HALBuffer's fields change when the buffer is used
    // again.
    struct Completion {
        uint32_t buffer = 0;
        uint32_t piece = 0;
        uint32_t status = 0;
        uint64_t timeStamp = 0;
        uint32_t blockId = 0;
        uint32_t receivedSize = 0;
        uint32_t firstWord = 0;  // the first u32 of the buffer at the call
    };

    // The data pointers stay valid because m_memory is never resized and the mutex member makes
    // the sink non-copyable. bufferSize must be at least 4, as Record reads the first word.
    CaptureSink(uint32_t count, uint32_t bufferSize, uint32_t imageSize)
        : m_memory(count, std::vector<uint8_t>(bufferSize, 0xEE)), m_buffers(new HALBuffer[count]) {
        array.count = count;
        array.buffers = m_buffers.get();
        for (uint32_t i = 0; i < count; ++i) {
            m_buffers[i].bufferSize = bufferSize;
            m_buffers[i].imageSize = imageSize;
            m_buffers[i].data = m_memory[i].data();
        }
    }

    // Re-queue on the grab thread after the buffer's last transfer (`pieces` per buffer).
    void RequeueFromCallback(CameraInfo* record, uint32_t pieces) {
        // Record reads these fields and the limit without the mutex, so set them before IsoStart.
        m_record = record;
        m_pieces = pieces;
    }
    // Stop re-queueing once this many completions were seen.
    void RequeueLimit(size_t limit) { m_limit = limit; }

    static void OnComplete(HALBuffer* buffer, void* context, uint32_t status) {
        static_cast<CaptureSink*>(context)->Record(buffer, status);
    }

    // Returns at once if the count is already reached, and false when the time runs out first.
    bool WaitFor(size_t count, uint32_t milliseconds = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [&] { return m_completions.size() >= count; });
    }
    std::vector<Completion> Completions() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_completions;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_completions.size();
    }
    HALBuffer* Buffer(uint32_t i) { return &m_buffers[i]; }
    const std::vector<uint8_t>& Memory(uint32_t i) const { return m_memory[i]; }

    HALBufferArray array;

  private:
    void Record(HALBuffer* buffer, uint32_t status) {
        Completion completion;
        // The pointer difference gives the index, which holds only for buffers of this sink.
        completion.buffer = static_cast<uint32_t>(buffer - m_buffers.get());
        completion.piece = buffer->piece;
        completion.status = status;
        completion.timeStamp = buffer->timeStamp;
        completion.blockId = buffer->blockId;
        completion.receivedSize = buffer->receivedSize;
        std::memcpy(&completion.firstWord, buffer->data, 4);
        size_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_completions.push_back(completion);
            seen = m_completions.size();
            m_changed.notify_all();
        }
        // Pieces count from 0, so with two pieces per buffer only piece 1 triggers the re-queue.
        // The mutex is already released here, so the stream call never runs under the sink's lock.
        if (m_record != nullptr && buffer->piece + 1 == m_pieces && seen < m_limit) {
            IsoRequeueBuffer(m_record, buffer);
        }
    }

    std::vector<std::vector<uint8_t>> m_memory;
    std::unique_ptr<HALBuffer[]> m_buffers;
    CameraInfo* m_record = nullptr;
    uint32_t m_pieces = 1;
    size_t m_limit = SIZE_MAX;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Completion> m_completions;
};

inline IsoSettings MakeSettings(uint32_t speed, uint32_t bufferSize, uint32_t imageSize,
                                uint32_t buffers, uint32_t pieceSize, uint32_t pieces,
                                uint32_t packet) {
    IsoSettings settings;
    settings.isochSpeed = speed;
    settings.bufferSize = bufferSize;
    settings.imageSize = imageSize;
    settings.numBuffers = buffers;
    settings.pieceSize = pieceSize;
    settings.piecesPerImage = pieces;
    settings.packetSize = packet;
    return settings;
}

#endif  // VANTREL2_TESTS_SRC_STREAM_STREAMTESTSUPPORT_H
