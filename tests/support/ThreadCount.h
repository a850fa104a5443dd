#ifndef VANTREL2_TESTS_SUPPORT_THREADCOUNT_H
#define VANTREL2_TESTS_SUPPORT_THREADCOUNT_H

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <thread>

namespace testsupport {

// The threads of this process, for tests that check a component starts or ends its own. One
// thread is started and joined before the first count: the thread sanitizer's runtime adds a
// thread of its own when a process creates its first thread, which would otherwise count as one
// of the component's.
inline size_t ThreadCount() {
    static const bool runtimeSettled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtimeSettled;
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

}  // namespace testsupport

#endif  // VANTREL2_TESTS_SUPPORT_THREADCOUNT_H
