#ifndef VANTREL2_SIM_NETWORKNAMESPACE_H
#define VANTREL2_SIM_NETWORKNAMESPACE_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

// A network namespace of its own with loopback up, held by a thread that lives in it. Work run
// there (and every thread that work starts, such as a simulated camera's server) sees only
// that namespace's links. The namespace goes with the object.
class NetworkNamespace {
  public:
    NetworkNamespace();
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // False, with the reason, when the namespace could not be made.
    bool Ok() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }
    // A descriptor of the namespace (for moving a link into it).
    int Fd() const { return m_fd; }

    // Runs `work` on the holding thread and waits for it to end.
    void Run(const std::function<void()>& work);

  private:
    void Hold(std::promise<void>* ready);

    std::thread m_thread;
    std::mutex m_lock;  // guards m_work and m_stop
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_work;
    bool m_stop = false;
    int m_fd = -1;
    std::string m_error;
};

}  // namespace sim

#endif  // VANTREL2_SIM_NETWORKNAMESPACE_H
