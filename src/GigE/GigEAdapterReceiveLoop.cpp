/*
 * Runs the receive side of an adapter stream: Loop asks the stream for one finished image at a
 * time while the record's running flag is set, and Finished hands the image to the callback or its
 * buffer back to the driver. A delivered buffer is not released here; it stays with the
 * application until SarventIsoQueueBuffer returns it. Clearing the flag is what ends the loop, so
 * it must happen before Wake.
 */
#include "src/GigE/GigEAdapterReceiveLoop.h"

#include <cstring>
#include <thread>

#include "platform/ByteOrder.h"
#include "src/GigE/GigEAdapterDriver.h"
#include "src/GigE/GigEAdapterDriverRecords.h"
#include "src/GigE/GigEAdapterStream.h"
#include "src/GigE/GigEFilterDriver.h"
#include "src/shared/HALError.h"

namespace hal {

GigEAdapterReceiveLoop::GigEAdapterReceiveLoop(AdapterCameraInfo* record, GigEAdapterStream* stream)
    : GigEDriverThread("adapter receive thread"), m_record(record), m_stream(stream) {}

void GigEAdapterReceiveLoop::Wake() {
    m_stream->Wake();
}

void GigEAdapterReceiveLoop::Finished(uint32_t token, uint32_t status, const uint8_t* frameInfo) {
    // The driver names a buffer by token; the address behind the token selects the entry in the
    // caller's array, and an unknown token leaves `buffer` null.
    const uint8_t* data = m_stream->BufferOf(token);
    HALBuffer* buffer = nullptr;
    for (uint32_t i = 0; data != nullptr && i < m_record->bufferCount; ++i) {
        if (m_record->bufferEntries[i].data == data) {
            buffer = &m_record->bufferEntries[i];
            break;
        }
    }
    const uint32_t received = platform::LoadLe32(frameInfo + kAdapterFrameInfoByteCount);
    // A count beyond the buffer is not believed: such an image is incomplete.
    if (status != 0 || (buffer != nullptr && received > buffer->bufferSize)) {
        m_stream->ReleaseBuffer(token);
        return;
    }
    if (buffer == nullptr) {
        return;
    }
    uint16_t statusWord = 0;
    std::memcpy(&statusWord, frameInfo + kAdapterFrameInfoStatusWord, sizeof statusWord);
    buffer->status = 0;
    buffer->timeStamp = 0;
    buffer->blockId = 0;
    buffer->receivedSize = received;
    buffer->flags = gige_is_control_privilege(statusWord) ? 1 : 0;
    Deliver(m_record->bufferCallback, buffer, m_record->callbackContext, HalOk);
}

void GigEAdapterReceiveLoop::Loop() {
    while (m_record->running.load(std::memory_order_acquire)) {
        uint32_t token = 0;
        uint32_t status = 0;
        uint8_t frameInfo[kAdapterFrameInfoSize] = {};
        // A time-out and a failure both give a nonzero result and only lead back to the running
        // check.
        if (m_stream->WaitBuffer(kWaitMs, &token, &status, frameInfo) == 0) {
            Finished(token, status, frameInfo);
        }
        std::this_thread::yield();
    }
}

}  // namespace hal
