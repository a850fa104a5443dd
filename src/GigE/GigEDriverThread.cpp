/*
 * Runs a derived class's Loop on a thread of its own and lets the owner stop it with a bounded
 * wait. std::thread has no timed join, so Run sets m_done under m_doneLock as its last step, and
 * Stop waits for that flag before it joins or detaches.
 */
#include "src/GigE/GigEDriverThread.h"

#include <chrono>
#include <string>

#include "platform/Clock.h"
#include "src/shared/HalSettings.h"
#include "src/shared/HalTrace.h"

namespace hal {

GigEDriverThread::~GigEDriverThread() {
    // The thread's own reference can be the last one, so this may run on that very thread, where a
    // join is impossible; destroying a joinable std::thread would terminate the process.
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

void GigEDriverThread::Start() {
    // Needs an object already owned by a shared_ptr.
    auto self = shared_from_this();
    m_thread = std::thread([self] { self->Run(); });
    m_threadId = m_thread.get_id();
}

bool GigEDriverThread::OnOwnThread() const {
    return std::this_thread::get_id() == m_threadId;
}

bool GigEDriverThread::Stop() {
    if (!m_thread.joinable()) {
        return true;
    }
    Wake();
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
        HAL_TRACE((std::string("the ") + m_name + " did not end; it keeps its state").c_str());
        m_thread.detach();
        return false;
    }
    m_thread.join();
    return true;
}

void GigEDriverThread::Deliver(HALBufferCallback callback, HALBuffer* buffer, void* context,
                               uint32_t status) {
    if (callback == nullptr) {
        return;
    }
    m_inCallback = true;
    callback(buffer, context, status);
    m_inCallback = false;
}

void GigEDriverThread::Run() {
    platform::SetCurrentThreadPriority(HAL_GetGrabThreadPriority());
    Loop();
    std::lock_guard<std::mutex> hold(m_doneLock);
    m_done = true;
    m_doneChanged.notify_all();
}

}  // namespace hal
