#ifndef VANTREL2_SRC_GIGE_GIGESTREAMRUN_H
#define VANTREL2_SRC_GIGE_GIGESTREAMRUN_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/GigE/GigEDatagramSink.h"
#include "src/GigE/transport/IsoPrivateGigEInfo.h"

namespace hal {

// The two threads of a running socket stream. The receive thread drains the stream socket in
// batches into the packet buffers of the pending list and hands each batch to the completed
// list; it blocks only on an empty socket. The processing thread gives every datagram from the
// camera to the sink and the buffers back to the pending list, a batch at a time. Neither
// allocates per packet.
//
// The run is shared with its threads, so a stop that gives up waiting leaves it alive until
// they leave. Lock order: the stream state's (the pending and completed locks are leaves).
class GigEStreamRun : public std::enable_shared_from_this<GigEStreamRun> {
  public:
    static constexpr int kBatch = 64;
    static constexpr uint32_t kJoinMs = 5000;
    static constexpr int kGatherUs = 100;

    // `cameraAddress` (network order) is the only source accepted; 0 accepts any.
    GigEStreamRun(IsoPrivateGigEInfo* stream, std::unique_ptr<GigEDatagramSink> sink,
                  uint32_t cameraAddress);
    ~GigEStreamRun();
    GigEStreamRun(const GigEStreamRun&) = delete;
    GigEStreamRun& operator=(const GigEStreamRun&) = delete;

    void Start();
    // Clears the stream's running flag, wakes both threads and waits for them: kJoinMs each,
    // longer only while the processing thread is in a completion callback. False when a thread
    // was left running (it then keeps the run alive).
    bool Stop();
    // True on one of this run's threads (a stop from a completion callback).
    bool OnOwnThread() const;

    GigEDatagramSink& Sink() { return *m_sink; }
    // CPU time the two threads have used so far, in nanoseconds (while they run).
    uint64_t ThreadCpuNanoseconds();
    // The two threads' handles, for a measurement that tells them from the rest.
    std::thread::native_handle_type ReceiverHandle() { return m_receiver.native_handle(); }
    std::thread::native_handle_type ProcessorHandle() { return m_processor.native_handle(); }
    uint64_t ForeignDatagrams() const { return m_foreign.load(std::memory_order_relaxed); }

  private:
    void ReceiveLoop();
    void ProcessLoop();
    void Finished(bool receiver);
    bool Running() const;

    IsoPrivateGigEInfo* m_stream;
    std::shared_ptr<platform::UdpSocket> m_socket;
    std::unique_ptr<GigEDatagramSink> m_sink;
    uint32_t m_cameraAddress;
    std::vector<IsoPrivateGigEInfo::PacketReceive*> m_batch;  // the processing thread's
    std::atomic<uint64_t> m_foreign{0};

    std::thread m_receiver;
    std::thread m_processor;
    std::thread::id m_receiverId;
    std::thread::id m_processorId;
    std::mutex m_doneLock;  // guards the two done flags
    std::condition_variable m_doneChanged;
    bool m_receiverDone = false;
    bool m_processorDone = false;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGESTREAMRUN_H
