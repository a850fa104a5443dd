/*
 * Keeps one process-wide loss count and, under its mutex, wakes threads blocked in WaitForLoss to
 * recheck that count or their stop condition.
 */
#include "src/GigE/GigECameraLost.h"

namespace hal {

GigECameraLost& GigECameraLost::Instance() {
    static GigECameraLost instance;
    return instance;
}

void GigECameraLost::Signal() {
    platform::MutexLock lock(m_lock);
    ++m_losses;
    m_changed.NotifyAll();
}

void GigECameraLost::WakeAll() {
    platform::MutexLock lock(m_lock);
    m_changed.NotifyAll();
}

uint64_t GigECameraLost::Losses() {
    platform::MutexLock lock(m_lock);
    return m_losses;
}

}  // namespace hal
