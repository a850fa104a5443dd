/*
 * Runs the grab thread of one stream: it waits on the driver in slices of kWaitMs and turns each
 * finished image into a filled-in HALBuffer for the stream's completion callback. The driver names
 * an image by token, which is traced back to a data address and from there to the record in the
 * stream's buffer array. The thread ends once the stream's running flag is cleared, so that flag
 * must be set before the thread starts.
 */
#include "src/GigE/GigEFilterGrabLoop.h"

#include <cstring>
#include <thread>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "src/GigE/GigEFilterDriver.h"
#include "src/GigE/GigEFilterDriverObject.h"
#include "src/GigE/GigEFilterDriverRecords.h"
#include "src/shared/HALError.h"

namespace hal {

GigEFilterGrabLoop::GigEFilterGrabLoop(IsoPrivateGigEInfo* stream, GigEFilterDriverObject* driver)
    : GigEDriverThread("filter-driver grab thread"), m_stream(stream), m_driver(driver) {}

void GigEFilterGrabLoop::Complete(uint32_t token, uint32_t status, const uint8_t* frameInfo) {
    const uint8_t* data = m_driver->BufferOf(token);
    HALBufferArray* array = m_stream->imageBuffers;
    if (data == nullptr || array == nullptr) {
        return;
    }
    HALBuffer* buffer = nullptr;
    for (uint32_t i = 0; i < array->count; ++i) {
        if (array->buffers[i].data == data) {
            buffer = &array->buffers[i];
            break;
        }
    }
    if (buffer == nullptr) {
        return;  // a buffer this stream did not queue
    }
    uint16_t statusWord = 0;
    std::memcpy(&statusWord, frameInfo + kFrameInfoStatusWord, sizeof statusWord);
    // With a bufferSize of 800 and a reported count of 1000, receivedSize becomes 800 and the
    // image is delivered as HalIncompleteImage even if the driver's status was 0.
    const uint32_t received = platform::LoadLe32(frameInfo + kFrameInfoByteCount);
    // A count beyond the buffer is not believed: the image is incomplete and no larger.
    const bool believable = received <= buffer->bufferSize;
    buffer->status = 0;
    buffer->timeStamp = platform::FileTimeNow();
    buffer->blockId = 0;
    buffer->flags = gige_is_control_privilege(statusWord) ? 1 : 0;
    buffer->receivedSize = believable ? received : buffer->bufferSize;

    uint8_t statistics[kStatisticsSize];
    // The driver kind picks both the request and the offsets, which must match: 233 and 44 for
    // LWF, 193 and 20 for the older one. The values replace the stream's counters rather than
    // adding to them, and a failed request leaves the previous ones standing.
    const bool lwf = m_driver->Lwf();
    if ((lwf ? SRVXGetLwfStatistics(m_driver, statistics)
             : SRVXGetStatistics(m_driver, statistics)) == 1) {
        platform::MutexLock counters(m_stream->counterLock);
        m_stream->resendRequested = platform::LoadLe32(
            statistics + (lwf ? kLwfStatisticsRequested : kOlderStatisticsRequested));
        m_stream->resendReceived = platform::LoadLe32(
            statistics + (lwf ? kLwfStatisticsReceived : kOlderStatisticsReceived));
    }
    Deliver(m_stream->completionCallback, buffer, m_stream->callbackContext,
            status == 0 && believable ? HalOk : HalIncompleteImage);
}

void GigEFilterGrabLoop::Loop() {
    {
        platform::MutexLock counters(m_stream->counterLock);
        m_stream->resendRequested = 0;
        m_stream->resendReceived = 0;
    }
    while (m_stream->running.load(std::memory_order_acquire)) {
        uint32_t token = 0;
        uint32_t status = 0;
        uint8_t frameInfo[kFrameInfoSize] = {};
        if (SRVXWaitBuffer(m_driver, kWaitMs, &token, &status, frameInfo) == 1) {
            Complete(token, status, frameInfo);
        }
        std::this_thread::yield();
    }
    m_driver->AbandonWait();
}

}  // namespace hal
