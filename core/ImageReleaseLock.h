#ifndef VANTREL2_CORE_IMAGERELEASELOCK_H
#define VANTREL2_CORE_IMAGERELEASELOCK_H

#include <functional>

namespace Vantrel2 {

// The process's one lock around image releases, so that two images sharing a buffer and
// released on two threads decide "last holder" once. Release callbacks run under it; it is
// recursive so that a callback may itself let go of another image on its thread (a callback
// that waits for another thread to release an image still deadlocks: hand such work over
// instead).
class ImageReleaseLock {
  public:
    ImageReleaseLock();
    // The outermost hold of a thread runs, once let go, what was put off under it.
    ~ImageReleaseLock();
    ImageReleaseLock(const ImageReleaseLock&) = delete;
    ImageReleaseLock& operator=(const ImageReleaseLock&) = delete;

    // Runs `action` once the calling thread no longer holds the lock; at once when it holds
    // none. For a release callback's work that need not hold up every other image's release,
    // such as a wake-up of another thread.
    static void RunAfter(std::function<void()> action);
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_IMAGERELEASELOCK_H
