#ifndef VANTREL2_CORE_SINGLETON_H
#define VANTREL2_CORE_SINGLETON_H

#include <mutex>

namespace Vantrel2 {

// A process-wide object that lives while it has holders: the first Acquire constructs it, the
// Release that drops the count to zero destroys it (under the holder mutex), and a later Acquire
// constructs a new one.
template <class T>
class Singleton {
  public:
    virtual ~Singleton() = default;

    static T* Acquire() {
        std::lock_guard<std::mutex> lock(HolderMutex());
        if (s_instance == nullptr) {
            s_instance = new T();
        }
        ++s_holders;
        return s_instance;
    }

    static void Release() {
        std::lock_guard<std::mutex> lock(HolderMutex());
        if (s_holders == 0) {
            return;
        }
        if (--s_holders == 0) {
            T* instance = s_instance;
            s_instance = nullptr;
            delete instance;
        }
    }

    // For tests and diagnostics: how many holders the object has now.
    static unsigned int HolderCount() {
        std::lock_guard<std::mutex> lock(HolderMutex());
        return s_holders;
    }

  protected:
    Singleton() = default;

  private:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    static std::mutex& HolderMutex() {
        static std::mutex mutex;
        return mutex;
    }

    static inline T* s_instance = nullptr;
    static inline unsigned int s_holders = 0;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_SINGLETON_H
