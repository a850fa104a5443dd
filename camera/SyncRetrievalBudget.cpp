/*
 * Measures the shared bound against a steady-clock deadline fixed at construction.
 */
#include "camera/SyncRetrievalBudget.h"

namespace Vantrel2 {

SyncRetrievalBudget::SyncRetrievalBudget(int grabTimeout)
    : m_grabTimeout(grabTimeout), m_deadline(std::chrono::steady_clock::now() + kSharedBound) {}

int32_t SyncRetrievalBudget::Next() const {
    if (m_grabTimeout >= 0) {
        return m_grabTimeout;
    }
    // Cut to whole milliseconds: 0.9 ms left gives 0, and a passed deadline also gives 0, never a
    // negative time-out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int32_t>(left.count()) : 0;
}

}  // namespace Vantrel2
