#include "core/ImageReleaseLock.h"

#include <mutex>
#include <utility>
#include <vector>

namespace Vantrel2 {

namespace {

std::recursive_mutex& ReleaseMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

thread_local unsigned int t_holds = 0;
thread_local std::vector<std::function<void()>> t_afterRelease;

}  // namespace

ImageReleaseLock::ImageReleaseLock() {
    ReleaseMutex().lock();
    ++t_holds;
}

ImageReleaseLock::~ImageReleaseLock() {
    --t_holds;
    ReleaseMutex().unlock();
    // An action may release images itself and so put off more.
    while (t_holds == 0 && !t_afterRelease.empty()) {
        std::vector<std::function<void()>> actions = std::move(t_afterRelease);
        t_afterRelease.clear();
        for (std::function<void()>& action : actions) {
            action();
        }
    }
}

void ImageReleaseLock::RunAfter(std::function<void()> action) {
    if (t_holds == 0) {
        action();
        return;
    }
    t_afterRelease.push_back(std::move(action));
}

}  // namespace Vantrel2
