#ifndef VANTREL2_SRC_GIGE_GIGEDRIVERTHREAD_H
#define VANTREL2_SRC_GIGE_GIGEDRIVERTHREAD_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "src/shared/HALBuffer.h"

namespace hal {

// The thread of a stream whose images a GigE driver receives: it waits on the driver for
// finished images and hands each to the stream's completion callback, with no lock held. Shared
// with its thread, so a stop that gives up waiting leaves it alive. The filter-driver and the
// adapter-driver paths differ only in how they wait and what a finished image record holds.
class GigEDriverThread : public std::enable_shared_from_this<GigEDriverThread> {
  public:
    static constexpr uint32_t kWaitMs = 2000;
    static constexpr uint32_t kJoinMs = 5000;

    virtual ~GigEDriverThread();
    GigEDriverThread(const GigEDriverThread&) = delete;
    GigEDriverThread& operator=(const GigEDriverThread&) = delete;

    void Start();
    // After the stream's running flag was cleared: wakes the thread's wait and waits for it,
    // kJoinMs, longer while a callback runs. False when the thread was left running.
    bool Stop();
    bool OnOwnThread() const;

  protected:
    explicit GigEDriverThread(const char* name) : m_name(name) {}

    // Waits for and hands out images until the stream stops running.
    virtual void Loop() = 0;
    // Ends a wait in the driver at once, where the driver offers that.
    virtual void Wake() {}
    void Deliver(HALBufferCallback callback, HALBuffer* buffer, void* context, uint32_t status);

  private:
    void Run();

    const char* m_name;  // for the trace of a thread that would not end
    std::thread m_thread;
    std::thread::id m_threadId;
    std::atomic<bool> m_inCallback{false};
    std::mutex m_doneLock;  // guards m_done
    std::condition_variable m_doneChanged;
    bool m_done = false;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEDRIVERTHREAD_H
