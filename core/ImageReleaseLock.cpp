#include "core/ImageReleaseLock.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Vantrel2 {

namespace {

std::recursive_mutex& ReleaseMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Plain values only: images are also released by static destructors at exit, after the
// thread's own objects are gone. The list exists only while actions wait for the outermost hold.
thread_local unsigned int t_holds = 0;
thread_local std::vector<std::function<void()>>* t_afterRelease = nullptr;

}  // namespace

ImageReleaseLock::ImageReleaseLock() {
    ReleaseMutex().lock();
    ++t_holds;
}

ImageReleaseLock::~ImageReleaseLock() {
    --t_holds;
    ReleaseMutex().unlock();
    // An action may release images itself and so put off more.
    while (t_holds == 0 && t_afterRelease != nullptr) {
        const std::unique_ptr<std::vector<std::function<void()>>> actions(t_afterRelease);
        t_afterRelease = nullptr;
        for (std::function<void()>& action : *actions) {
            action();
        }
    }
}

void ImageReleaseLock::RunAfter(std::function<void()> action) {
    if (t_holds == 0) {
        action();
        return;
    }
    if (t_afterRelease == nullptr) {
        t_afterRelease = new std::vector<std::function<void()>>();
    }
    t_afterRelease->push_back(std::move(action));
}

}  // namespace Vantrel2
