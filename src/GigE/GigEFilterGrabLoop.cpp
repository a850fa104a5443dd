#include "src/GigE/GigEFilterGrabLoop.h"

#include <chrono>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "src/GigE/GigEFilterDriver.h"
#include "src/GigE/GigEFilterDriverObject.h"
#include "src/GigE/GigEFilterDriverRecords.h"
#include "src/shared/HALError.h"
#include "src/shared/HalSettings.h"
#include "src/shared/HalTrace.h"

namespace hal {

GigEFilterGrabLoop::GigEFilterGrabLoop(IsoPrivateGigEInfo* stream, GigEFilterDriverObject* driver)
    : m_stream(stream), m_driver(driver) {}

GigEFilterGrabLoop::~GigEFilterGrabLoop() {
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

void GigEFilterGrabLoop::Start() {
    auto self = shared_from_this();
    m_thread = std::thread([self] { self->Run(); });
    m_threadId = m_thread.get_id();
}

bool GigEFilterGrabLoop::OnOwnThread() const {
    return std::this_thread::get_id() == m_threadId;
}

bool GigEFilterGrabLoop::Stop() {
    if (!m_thread.joinable()) {
        return true;
    }
    std::unique_lock<std::mutex> hold(m_doneLock);
    while (!m_doneChanged.wait_for(hold, std::chrono::milliseconds(kJoinMs),
                                   [this] { return m_done; })) {
        if (!m_inCallback.load()) {
            break;
        }
    }
    const bool ended = m_done;
    hold.unlock();
    if (!ended) {
        HAL_TRACE("the filter-driver grab thread did not end; it keeps its state");
        m_thread.detach();
        return false;
    }
    m_thread.join();
    return true;
}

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
    const uint32_t received = platform::LoadLe32(frameInfo + kFrameInfoByteCount);
    // A count beyond the buffer is not believed: the image is incomplete and no larger.
    const bool believable = received <= buffer->bufferSize;
    buffer->status = 0;
    buffer->timeStamp = platform::FileTimeNow();
    buffer->blockId = 0;
    buffer->flags = gige_is_control_privilege(statusWord) ? 1 : 0;
    buffer->receivedSize = believable ? received : buffer->bufferSize;

    uint8_t statistics[kStatisticsSize];
    const bool lwf = m_driver->Lwf();
    if ((lwf ? SRVXGetLwfStatistics(m_driver, statistics)
             : SRVXGetStatistics(m_driver, statistics)) == 1) {
        platform::MutexLock counters(m_stream->counterLock);
        m_stream->resendRequested = platform::LoadLe32(
            statistics + (lwf ? kLwfStatisticsRequested : kOlderStatisticsRequested));
        m_stream->resendReceived = platform::LoadLe32(
            statistics + (lwf ? kLwfStatisticsReceived : kOlderStatisticsReceived));
    }
    if (m_stream->completionCallback != nullptr) {
        m_inCallback = true;
        m_stream->completionCallback(buffer, m_stream->callbackContext,
                                     status == 0 && believable ? HalOk : HalIncompleteImage);
        m_inCallback = false;
    }
}

void GigEFilterGrabLoop::Run() {
    platform::SetCurrentThreadPriority(HAL_GetGrabThreadPriority());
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
    std::lock_guard<std::mutex> hold(m_doneLock);
    m_done = true;
    m_doneChanged.notify_all();
}

}  // namespace hal
