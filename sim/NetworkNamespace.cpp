/*
 * Keeps a network namespace alive through one thread that moves into it and then runs queued
 * functions one at a time. The constructor waits for the setup to end, so m_fd and m_error are
 * settled before a caller reads them without the lock. Run queues a function and blocks until it
 * has ended.
 */
#include "sim/NetworkNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/NetworkLinks.h"

namespace sim {

NetworkNamespace::NetworkNamespace() {
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    m_thread = std::thread([this, &ready] { Hold(&ready); });
    started.wait();
}

NetworkNamespace::~NetworkNamespace() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void NetworkNamespace::Hold(std::promise<void>* ready) {
    // Only this thread moves; the process stays where it was.
    if (unshare(CLONE_NEWNET) != 0) {
        m_error = std::string("unshare: ") + std::strerror(errno);
    } else if ((m_fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) < 0) {
        m_error = std::string("namespace descriptor: ") + std::strerror(errno);
    } else if (!NetworkLinks::SetUp("lo")) {
        m_error = NetworkLinks::LastError();
        close(m_fd);
        m_fd = -1;
    }
    ready->set_value();
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [this] { return m_stop || !m_work.empty(); });
        // Woken with an empty queue means m_stop is set; work queued before the stop still runs
        // first.
        if (m_work.empty()) {
            return;
        }
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        // Work runs unlocked so that other threads can queue more meanwhile.
        hold.unlock();
        work();
        hold.lock();
    }
}

// Must not be called from work already running here: the holding thread would wait for itself.
void NetworkNamespace::Run(const std::function<void()>& work) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_work.push_back([&] {
            work();
            done.set_value();
        });
    }
    m_changed.notify_all();
    finished.wait();
}

}  // namespace sim
