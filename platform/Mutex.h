#ifndef VANTREL2_PLATFORM_MUTEX_H
#define VANTREL2_PLATFORM_MUTEX_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

// Mutexes the compiler checks. Under clang with -Wthread-safety, a field marked GUARDED_BY(m)
// read without m held, a function marked REQUIRES(m) called without it, or locks taken against
// their stated ACQUIRED_BEFORE order are compile errors. Under gcc the attributes are empty and
// the wrappers cost nothing over the standard types they hold.
#if defined(__clang__)
#define VT2_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VT2_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VT2_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VT2_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VT2_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VT2_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) VT2_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VT2_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) VT2_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) VT2_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) VT2_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) VT2_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) VT2_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) VT2_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) VT2_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VT2_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) VT2_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) VT2_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS VT2_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace platform {

class CAPABILITY("mutex") Mutex {
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

    // For the condition variable below only.
    std::mutex& Native() { return m_mutex; }

  private:
    std::mutex m_mutex;
};

class CAPABILITY("mutex") RecursiveMutex {
  public:
    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

  private:
    std::recursive_mutex m_mutex;
};

class CAPABILITY("mutex") SharedMutex {
  public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    void lock_shared() ACQUIRE_SHARED() { m_mutex.lock_shared(); }
    void unlock_shared() RELEASE_SHARED() { m_mutex.unlock_shared(); }

  private:
    std::shared_mutex m_mutex;
};

// Holds a Mutex for its scope; Unlock and Lock let a holder step out (to run a callback with
// the lock free) and back in. A condition wait takes the holder, not the mutex.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_lock(mutex.Native()) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void Unlock() RELEASE() { m_lock.unlock(); }
    void Lock() ACQUIRE() { m_lock.lock(); }

  private:
    friend class ConditionVariable;
    std::unique_lock<std::mutex> m_lock;
};

template <class M>
class SCOPED_CAPABILITY BasicLock {
  public:
    explicit BasicLock(M& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~BasicLock() RELEASE() { m_mutex.unlock(); }
    BasicLock(const BasicLock&) = delete;
    BasicLock& operator=(const BasicLock&) = delete;

  private:
    M& m_mutex;
};

using RecursiveMutexLock = BasicLock<RecursiveMutex>;

class SCOPED_CAPABILITY SharedLock {
  public:
    explicit SharedLock(SharedMutex& mutex) ACQUIRE_SHARED(mutex) : m_mutex(mutex) {
        m_mutex.lock_shared();
    }
    ~SharedLock() RELEASE_GENERIC() { m_mutex.unlock_shared(); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

  private:
    SharedMutex& m_mutex;
};

class SCOPED_CAPABILITY ExclusiveLock {
  public:
    explicit ExclusiveLock(SharedMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~ExclusiveLock() RELEASE() { m_mutex.unlock(); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

  private:
    SharedMutex& m_mutex;
};

// A condition variable over Mutex. The predicate runs with the mutex held, but the analysis
// cannot see into a lambda: mark the lambda's reads with the holder's mutex through a helper
// that REQUIRES it, or read only atomics there.
class ConditionVariable {
  public:
    void NotifyOne() { m_condition.notify_one(); }
    void NotifyAll() { m_condition.notify_all(); }

    void Wait(MutexLock& lock) { m_condition.wait(lock.m_lock); }

    template <class Predicate>
    void Wait(MutexLock& lock, Predicate predicate) {
        m_condition.wait(lock.m_lock, predicate);
    }

    // Answers false when the time ran out (with the predicate still false).
    template <class Rep, class Period, class Predicate>
    bool WaitFor(MutexLock& lock, std::chrono::duration<Rep, Period> timeout, Predicate predicate) {
        return m_condition.wait_for(lock.m_lock, timeout, predicate);
    }

    template <class Clock, class Duration, class Predicate>
    bool WaitUntil(MutexLock& lock, std::chrono::time_point<Clock, Duration> deadline,
                   Predicate predicate) {
        return m_condition.wait_until(lock.m_lock, deadline, predicate);
    }

    // Answers false on a time-out.
    template <class Rep, class Period>
    bool WaitFor(MutexLock& lock, std::chrono::duration<Rep, Period> timeout) {
        return m_condition.wait_for(lock.m_lock, timeout) == std::cv_status::no_timeout;
    }

  private:
    std::condition_variable m_condition;
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_MUTEX_H
