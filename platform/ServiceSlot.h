#ifndef VANTREL2_PLATFORM_SERVICESLOT_H
#define VANTREL2_PLATFORM_SERVICESLOT_H

#include <memory>
#include <mutex>

namespace platform {

// A process-wide service that tests and simulations may replace: Current answers the installed
// one or, while none is installed, one default instance of T that lives for the process.
// Constant-initialised, so a slot at namespace scope is usable before any constructor runs.
template <class T>
class ServiceSlot {
  public:
    std::shared_ptr<T> Current() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_service ? m_service : Default();
    }

    // Installs `service` (null goes back to the default) and answers what was current before.
    std::shared_ptr<T> Replace(std::shared_ptr<T> service) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::shared_ptr<T> previous = m_service ? m_service : Default();
        m_service = std::move(service);
        return previous;
    }

  private:
    static std::shared_ptr<T> Default() {
        static const std::shared_ptr<T> instance = std::make_shared<T>();
        return instance;
    }

    std::mutex m_mutex;
    std::shared_ptr<T> m_service;
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_SERVICESLOT_H
