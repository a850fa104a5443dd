/*
 * Offers named shared memory and named mutexes, both built on a SharedSegment opened under a
 * prefixed name and handed out as handles. Opening a name that exists already also succeeds, and
 * only the last error tells the two cases apart. A mapped view holds its own reference to the
 * segment, while a mutex lies inside its segment's payload. Mutex ownership is counted per thread
 * beside the system mutex, so each release needs an earlier wait by the same thread.
 */
#include "platform/NamedObjects.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/LastError.h"
#include "platform/SharedSegment.h"
#include "platform/WinError.h"

namespace platform {

namespace {

std::mutex g_mutex;  // guards the view table and the faults
std::map<void*, std::shared_ptr<SharedSegment>>& Views() {
    static auto* views = new std::map<void*, std::shared_ptr<SharedSegment>>();
    return *views;
}
std::map<std::string, uint32_t>& Faults() {
    static auto* faults = new std::map<std::string, uint32_t>();
    return *faults;
}

uint32_t FaultFor(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Faults().find(name);
    return it == Faults().end() ? 0 : it->second;
}

class SharedMemoryObject : public HandleObject {
  public:
    explicit SharedMemoryObject(std::shared_ptr<SharedSegment> segment)
        : segment(std::move(segment)) {}
    std::shared_ptr<SharedSegment> segment;
};

// How often each thread of this process holds each named mutex. Only a holder may release,
// and the system mutex is never asked to unlock for a thread that does not hold it.
std::mutex g_heldMutex;
// The key is the name and not the object, so objects of one name in this process share a thread's
// count. A missing entry means not held; a count of 0 is not kept.
std::map<std::pair<std::string, std::thread::id>, uint32_t>& Held() {
    static auto* held = new std::map<std::pair<std::string, std::thread::id>, uint32_t>();
    return *held;
}

class NamedMutexObject : public HandleObject {
  public:
    NamedMutexObject(std::string name, std::shared_ptr<SharedSegment> segment)
        : m_name(std::move(name)), m_segment(std::move(segment)) {}

    pthread_mutex_t* Mutex() const { return static_cast<pthread_mutex_t*>(m_segment->Payload()); }

    // Each outcome that leaves the caller owning the mutex, abandoned included, is counted in
    // Held, or Release would refuse it. g_heldMutex is not held while blocking.
    uint32_t Wait(uint32_t milliseconds) override {
        int result;
        if (milliseconds == kInfinite) {
            result = pthread_mutex_lock(Mutex());
        } else {
            struct timespec deadline {};
            // pthread_mutex_timedlock takes an absolute CLOCK_REALTIME time, not a duration. With
            // 0 ms a free mutex is still taken at once.
            clock_gettime(CLOCK_REALTIME, &deadline);
            deadline.tv_sec += milliseconds / 1000;
            deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
            // One carry is enough, as both parts are below a second: 1750 ms from 10.4 s gives 11
            // s and 1150000000 ns, which becomes 12 s and 150000000 ns.
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
            result = pthread_mutex_timedlock(Mutex(), &deadline);
        }
        switch (result) {
            case 0:
                CountHeld();
                return kWaitObject0;
            case EOWNERDEAD:
                // The last holder died with the mutex locked and this thread now owns it. Without
                // this call, the unlock would leave the mutex unusable.
                pthread_mutex_consistent(Mutex());
                CountHeld();
                return kWaitAbandoned;
            case ETIMEDOUT:
                return kWaitTimeout;
            default:
                SetLastError(kErrorGenFailure);
                return kWaitFailed;
        }
    }

    bool Release() {
        {
            std::lock_guard<std::mutex> lock(g_heldMutex);
            auto it = Held().find({m_name, std::this_thread::get_id()});
            if (it == Held().end()) {
                SetLastError(kErrorNotOwner);
                return false;
            }
            // Waits nest: after two waits the count is 2, the first release makes it 1, the second
            // erases the entry, and a third is refused.
            if (--it->second == 0) {
                Held().erase(it);
            }
        }
        if (pthread_mutex_unlock(Mutex()) != 0) {
            SetLastError(kErrorNotOwner);
            return false;
        }
        return true;
    }

  private:
    void CountHeld() {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        ++Held()[{m_name, std::this_thread::get_id()}];
    }

    const std::string m_name;
    std::shared_ptr<SharedSegment> m_segment;
};

// Process-shared because the mutex lies in memory that other processes map; robust so that a dead
// holder shows up as EOWNERDEAD instead of blocking the rest for ever; recursive so that a thread
// can wait again on a mutex it holds.
void InitialiseMutex(void* payload) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(static_cast<pthread_mutex_t*>(payload), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

}  // namespace

Handle CreateSharedMemory(const std::string& name, uint32_t size) {
    if (uint32_t fault = FaultFor(name); fault != 0) {
        SetLastError(fault);
        return kInvalidHandle;
    }
    if (name.empty() || size == 0) {
        SetLastError(kErrorInvalidParameter);
        return kInvalidHandle;
    }
    bool created = false;
    uint32_t error = 0;
    auto segment = SharedSegment::Open(
        "shm." + name, size, [size](void* payload) { std::memset(payload, 0, size); }, &created,
        &error);
    if (!segment) {
        SetLastError(error);
        return kInvalidHandle;
    }
    Handle handle = RegisterHandle(std::make_shared<SharedMemoryObject>(std::move(segment)));
    SetLastError(created ? kErrorSuccess : kErrorAlreadyExists);
    return handle;
}

void* MapSharedMemory(Handle sharedMemory) {
    auto object = LookupHandleAs<SharedMemoryObject>(sharedMemory);
    if (!object) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    void* view = object->segment->Payload();
    // One view per object is all the callers take; the view keeps the object alive.
    Views()[view] = object->segment;
    return view;
}

bool UnmapSharedMemory(void* view) {
    // Declared before the lock and so destroyed after it: if this is the last reference, the
    // segment is torn down with g_mutex free.
    std::shared_ptr<SharedSegment> released;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Views().find(view);
    if (it == Views().end()) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    released = std::move(it->second);
    Views().erase(it);
    return true;
}

Handle CreateNamedMutex(const std::string& name, bool initialOwner) {
    if (uint32_t fault = FaultFor(name); fault != 0) {
        SetLastError(fault);
        return kInvalidHandle;
    }
    if (name.empty()) {
        SetLastError(kErrorInvalidParameter);
        return kInvalidHandle;
    }
    bool created = false;
    uint32_t error = 0;
    // The prefix keeps mutexes and shared memory apart, so one name can serve for both.
    auto segment = SharedSegment::Open("mutex." + name, sizeof(pthread_mutex_t), InitialiseMutex,
                                       &created, &error);
    if (!segment) {
        SetLastError(error);
        return kInvalidHandle;
    }
    auto object =
        std::make_shared<NamedMutexObject>(SharedSegment::SystemName(name), std::move(segment));
    if (initialOwner) {
        object->Wait(kInfinite);
    }
    Handle handle = RegisterHandle(object);
    SetLastError(created ? kErrorSuccess : kErrorAlreadyExists);
    return handle;
}

bool ReleaseNamedMutex(Handle mutex) {
    auto object = LookupHandleAs<NamedMutexObject>(mutex);
    if (!object) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    return object->Release();
}

uint32_t InterlockedIncrement(uint32_t* word) {
    return __atomic_add_fetch(word, 1U, __ATOMIC_SEQ_CST);
}

// Answers the value after the change, so when several callers count a shared word down to 0, just
// one of them sees the 0. Decrementing 0 wraps to 4294967295.
uint32_t InterlockedDecrement(uint32_t* word) {
    return __atomic_sub_fetch(word, 1U, __ATOMIC_SEQ_CST);
}

void SetNamedObjectFault(const std::string& name, uint32_t error) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // FaultFor answers 0 for a name without an entry, so 0 clears the fault here. The create
    // functions test for a fault before they check their arguments.
    if (error == 0) {
        Faults().erase(name);
    } else {
        Faults()[name] = error;
    }
}

}  // namespace platform
