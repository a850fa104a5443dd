#ifndef VANTREL2_SRC_GIGE_GIGEFILTERGRABLOOP_H
#define VANTREL2_SRC_GIGE_GIGEFILTERGRABLOOP_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "src/GigE/transport/IsoPrivateGigEInfo.h"
#include "src/shared/HALBuffer.h"

namespace hal {

class GigEFilterDriverObject;

// The thread of a stream that a GigE filter driver receives: it waits for the images the
// driver finished, fills in their buffer records and calls the completion callback, with no
// lock held. Shared with its thread, so a stop that gives up waiting leaves it alive.
class GigEFilterGrabLoop : public std::enable_shared_from_this<GigEFilterGrabLoop> {
  public:
    static constexpr uint32_t kWaitMs = 2000;
    static constexpr uint32_t kJoinMs = 5000;

    GigEFilterGrabLoop(IsoPrivateGigEInfo* stream, GigEFilterDriverObject* driver);
    ~GigEFilterGrabLoop();
    GigEFilterGrabLoop(const GigEFilterGrabLoop&) = delete;
    GigEFilterGrabLoop& operator=(const GigEFilterGrabLoop&) = delete;

    void Start();
    // Waits for the thread after the stream's running flag was cleared and the driver's stream
    // stopped: kJoinMs, longer while a callback runs. False when the thread was left running.
    bool Stop();
    bool OnOwnThread() const;

  private:
    void Run();
    void Complete(uint32_t token, uint32_t status, const uint8_t* frameInfo);

    IsoPrivateGigEInfo* m_stream;
    GigEFilterDriverObject* m_driver;
    std::thread m_thread;
    std::thread::id m_threadId;
    std::atomic<bool> m_inCallback{false};
    std::mutex m_doneLock;  // guards m_done
    std::condition_variable m_doneChanged;
    bool m_done = false;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEFILTERGRABLOOP_H
