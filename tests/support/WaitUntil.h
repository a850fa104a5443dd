#ifndef VANTREL2_TESTS_SUPPORT_WAITUNTIL_H
#define VANTREL2_TESTS_SUPPORT_WAITUNTIL_H

#include <chrono>
#include <thread>

namespace testsupport {

// Polls `predicate` until it holds or `timeout` has passed; answers whether it held. Tests wait
// on observable state through this, with a generous bound, never on a fixed sleep.
template <class Predicate>
bool WaitUntil(Predicate predicate,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return predicate();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport

#endif  // VANTREL2_TESTS_SUPPORT_WAITUNTIL_H
