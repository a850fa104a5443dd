#include "core/bus/DeviceRecord.h"

namespace Vantrel2 {

void DeviceRecord::Leave() {
    if (m_users.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        m_closing.load(std::memory_order_seq_cst)) {
        // Taking the mutex orders this wake-up after the closer's test, so it cannot be lost.
        platform::MutexLock lock(m_drainMutex);
        m_drained.NotifyAll();
    }
}

void DeviceRecord::WaitForUsers() {
    m_closing.store(true, std::memory_order_seq_cst);
    platform::MutexLock lock(m_drainMutex);
    m_drained.Wait(lock, [this] { return m_users.load(std::memory_order_seq_cst) == 0; });
}

}  // namespace Vantrel2
