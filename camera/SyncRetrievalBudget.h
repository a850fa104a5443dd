#ifndef VANTREL2_CAMERA_SYNCRETRIEVALBUDGET_H
#define VANTREL2_CAMERA_SYNCRETRIEVALBUDGET_H

#include <chrono>
#include <cstdint>

namespace Vantrel2 {

// How long each retrieval of one step of a synchronised start may wait for one camera. A finite
// grab time-out bounds every retrieval on its own; with the unlimited one (-1) the retrievals of
// the step share one bound, so a camera that sends nothing (in trigger mode, say) cannot hold
// the start forever.
class SyncRetrievalBudget {
  public:
    // The bound the retrievals of a step share under the unlimited grab time-out.
    static constexpr std::chrono::milliseconds kSharedBound{2000};

    explicit SyncRetrievalBudget(int grabTimeout);
    // The time-out of the next retrieval in milliseconds: the grab time-out when finite, else
    // what is left of the shared bound (0 once it is spent).
    int32_t Next() const;

  private:
    const int m_grabTimeout;
    const std::chrono::steady_clock::time_point m_deadline;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_SYNCRETRIEVALBUDGET_H
