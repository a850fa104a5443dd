#include "camera/Iso.h"

#include "core/InternalError.h"

namespace Vantrel2 {

namespace {

// The wait state of the callback thread running on this thread, if any.
thread_local const CallbackThreadState* t_callbackState = nullptr;

}  // namespace

bool Iso::OnCallbackThread() const {
    return t_callbackState == m_callbackState.get();
}

Error Iso::SetCallback(ImageEventCallback callback, const void* callbackData) {
    InstallCallback(callback, callbackData);
    return VT2_OK();
}

void Iso::InstallCallback(ImageEventCallback callback, const void* callbackData) {
    boost::thread finished;
    {
        platform::MutexLock lock(m_callbackMutex);
        m_callback = callback;
        m_callbackData = callbackData;
        m_hasCallback.store(callback != nullptr);
        const bool running = m_callbackThread.joinable();
        if (callback != nullptr && !running) {
            uint64_t run = 0;
            {
                platform::MutexLock stateLock(m_callbackState->pendingCallbacksMutex);
                run = ++m_callbackState->run;
            }
            m_callbackThread =
                boost::thread(&Iso::CallbackThread, weak_from_this(), m_callbackState, run);
        } else if (callback == nullptr && running) {
            {
                // Under the wait's own mutex, so the thread cannot miss the stop between its
                // test and its wait.
                platform::MutexLock stateLock(m_callbackState->pendingCallbacksMutex);
                ++m_callbackState->run;
                m_callbackState->callbackCondition.NotifyAll();
            }
            if (OnCallbackThread()) {
                // A thread cannot join itself: it leaves when the callback returns, on state
                // it co-owns.
                m_callbackThread.detach();
            } else {
                finished = std::move(m_callbackThread);
            }
        }
    }
    if (finished.joinable()) {
        finished.join();
    }
}

void Iso::CallbackThread(std::weak_ptr<Iso> iso, std::shared_ptr<CallbackThreadState> state,
                         uint64_t run) {
    if (iso.expired()) {
        return;
    }
    t_callbackState = state.get();
    platform::MutexLock lock(state->pendingCallbacksMutex);
    for (;;) {
        while (state->pendingCallbacks == 0 && state->run == run) {
            state->callbackCondition.Wait(lock);
        }
        if (state->run != run) {
            return;
        }
        --state->pendingCallbacks;
        lock.Unlock();
        {
            // Held for one delivery only; when the application let go of the stream object
            // meanwhile, it is destroyed here, after the callback returned.
            std::shared_ptr<Iso> owner = iso.lock();
            if (!owner) {
                return;
            }
            owner->DeliverImage();
        }
        lock.Lock();
    }
}

}  // namespace Vantrel2
