#include <gtest/gtest.h>

#include <vector>

#include "core/ImageReleaseLock.h"

namespace Vantrel2 {
namespace {

// An action put off under the lock runs once the thread's outermost hold ends, never inside
// it, and an action that takes the lock again runs its own put-off action at its own end.
TEST(ImageReleaseLock, PutOffActionsRunOnceTheOutermostHoldIsLetGo) {
    std::vector<int> order;
    ImageReleaseLock::RunAfter([&] { order.push_back(0); });
    {
        const ImageReleaseLock outer;
        {
            const ImageReleaseLock inner;
            ImageReleaseLock::RunAfter([&] { order.push_back(2); });
        }
        order.push_back(1);
        ImageReleaseLock::RunAfter([&] {
            order.push_back(3);
            const ImageReleaseLock again;
            ImageReleaseLock::RunAfter([&] { order.push_back(5); });
            order.push_back(4);
        });
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace Vantrel2
