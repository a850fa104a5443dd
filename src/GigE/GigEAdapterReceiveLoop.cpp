#include "src/GigE/GigEAdapterReceiveLoop.h"

#include <chrono>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "src/GigE/GigEAdapterDriver.h"
#include "src/GigE/GigEAdapterDriverRecords.h"
#include "src/GigE/GigEAdapterStream.h"
#include "src/GigE/GigEFilterDriver.h"
#include "src/shared/HALError.h"
#include "src/shared/HalSettings.h"
#include "src/shared/HalTrace.h"

namespace hal {

GigEAdapterReceiveLoop::GigEAdapterReceiveLoop(AdapterCameraInfo* record, GigEAdapterStream* stream)
    : m_record(record), m_stream(stream) {}

GigEAdapterReceiveLoop::~GigEAdapterReceiveLoop() {
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

void GigEAdapterReceiveLoop::Start() {
    auto self = shared_from_this();
    m_thread = std::thread([self] { self->Run(); });
    m_threadId = m_thread.get_id();
}

bool GigEAdapterReceiveLoop::OnOwnThread() const {
    return std::this_thread::get_id() == m_threadId;
}

bool GigEAdapterReceiveLoop::Stop() {
    if (!m_thread.joinable()) {
        return true;
    }
    m_stream->Wake();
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
        HAL_TRACE("the adapter receive thread did not end; it keeps its state");
        m_thread.detach();
        return false;
    }
    m_thread.join();
    return true;
}

void GigEAdapterReceiveLoop::Finished(uint32_t token, uint32_t status, const uint8_t* frameInfo) {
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
    if (m_record->bufferCallback != nullptr) {
        m_inCallback = true;
        m_record->bufferCallback(buffer, m_record->callbackContext, HalOk);
        m_inCallback = false;
    }
}

void GigEAdapterReceiveLoop::Run() {
    platform::SetCurrentThreadPriority(HAL_GetGrabThreadPriority());
    while (m_record->running.load(std::memory_order_acquire)) {
        uint32_t token = 0;
        uint32_t status = 0;
        uint8_t frameInfo[kAdapterFrameInfoSize] = {};
        if (m_stream->WaitBuffer(kWaitMs, &token, &status, frameInfo) == 0) {
            Finished(token, status, frameInfo);
        }
        std::this_thread::yield();
    }
    std::lock_guard<std::mutex> hold(m_doneLock);
    m_done = true;
    m_doneChanged.notify_all();
}

}  // namespace hal
