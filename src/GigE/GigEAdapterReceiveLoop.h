#ifndef VANTREL2_SRC_GIGE_GIGEADAPTERRECEIVELOOP_H
#define VANTREL2_SRC_GIGE_GIGEADAPTERRECEIVELOOP_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "src/GigE/transport/AdapterCameraInfo.h"

namespace hal {

class GigEAdapterStream;

// The receive thread of an adapter camera's stream: whole images reach the completion callback
// (with no lock held); an incomplete one goes straight back to the driver. Shared with its
// thread, so a stop that gives up waiting leaves it alive.
class GigEAdapterReceiveLoop : public std::enable_shared_from_this<GigEAdapterReceiveLoop> {
  public:
    static constexpr uint32_t kWaitMs = 2000;
    static constexpr uint32_t kJoinMs = 5000;

    GigEAdapterReceiveLoop(AdapterCameraInfo* record, GigEAdapterStream* stream);
    ~GigEAdapterReceiveLoop();
    GigEAdapterReceiveLoop(const GigEAdapterReceiveLoop&) = delete;
    GigEAdapterReceiveLoop& operator=(const GigEAdapterReceiveLoop&) = delete;

    void Start();
    // After the record's running flag was cleared: wakes the thread's wait and waits for it,
    // kJoinMs, longer while a callback runs. False when the thread was left running.
    bool Stop();
    bool OnOwnThread() const;

  private:
    void Run();
    void Finished(uint32_t token, uint32_t status, const uint8_t* frameInfo);

    AdapterCameraInfo* m_record;
    GigEAdapterStream* m_stream;
    std::thread m_thread;
    std::thread::id m_threadId;
    std::atomic<bool> m_inCallback{false};
    std::mutex m_doneLock;  // guards m_done
    std::condition_variable m_doneChanged;
    bool m_done = false;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEADAPTERRECEIVELOOP_H
