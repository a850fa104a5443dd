/*
 * Moves datagrams from the stream socket to the sink with two threads that pass a fixed set of
 * packet records round in a circle. ReceiveLoop takes records from the pending list, fills them
 * from the socket and appends them to the completed list; ProcessLoop shows them to the sink, then
 * returns them. Both loops run only while the stream's running flag is set, so it must be set
 * before Start. Stop clears the flag, wakes the waits of both loops and waits for the done flags
 * that Finished sets.
 */
#include "src/GigE/GigEStreamRun.h"

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstring>

#include "platform/Clock.h"
#include "src/shared/HalSettings.h"
#include "src/shared/HalTrace.h"

namespace hal {

namespace {

// Steady time, so a change of the wall clock moves no deadline; the times this run gives the sink
// all come from this one clock.
uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Above the normal priority, as the receive threads keep.
constexpr int kAboveNormal = 1;

}  // namespace

// The batch has room for every packet record of the stream, so one pass of ProcessLoop can empty
// the completed list without allocating.
GigEStreamRun::GigEStreamRun(IsoPrivateGigEInfo* stream, std::unique_ptr<GigEDatagramSink> sink,
                             uint32_t cameraAddress)
    : m_stream(stream),
      m_socket(stream->streamSocket),
      m_sink(std::move(sink)),
      m_cameraAddress(cameraAddress),
      m_batch(stream->receives.size()) {}

// A std::thread that is still joinable ends the program when destroyed. Detach, not join, because
// the last reference may be dropped by one of these threads, which would then wait for itself.
GigEStreamRun::~GigEStreamRun() {
    if (m_receiver.joinable()) {
        m_receiver.detach();
    }
    if (m_processor.joinable()) {
        m_processor.detach();
    }
}

bool GigEStreamRun::Running() const {
    return m_stream->running.load(std::memory_order_acquire);
}

// shared_from_this needs the run to be owned by a shared_ptr already. Each thread's lambda keeps a
// reference until its loop has returned.
void GigEStreamRun::Start() {
    auto self = shared_from_this();
    m_processor = std::thread([self] { self->ProcessLoop(); });
    m_receiver = std::thread([self] { self->ReceiveLoop(); });
    m_processorId = m_processor.get_id();
    m_receiverId = m_receiver.get_id();
}

bool GigEStreamRun::OnOwnThread() const {
    const auto me = std::this_thread::get_id();
    return me == m_processorId || me == m_receiverId;
}

uint64_t GigEStreamRun::ThreadCpuNanoseconds() {
    uint64_t total = 0;
    for (std::thread* thread : {&m_receiver, &m_processor}) {
        clockid_t clock;
        timespec used{};
        if (thread->joinable() && pthread_getcpuclockid(thread->native_handle(), &clock) == 0 &&
            clock_gettime(clock, &used) == 0) {
            total += static_cast<uint64_t>(used.tv_sec) * 1000000000u +
                     static_cast<uint64_t>(used.tv_nsec);
        }
    }
    return total;
}

// The last act of each loop; it lets Stop wait with a time limit, which std::thread::join does not
// offer.
void GigEStreamRun::Finished(bool receiver) {
    std::lock_guard<std::mutex> hold(m_doneLock);
    (receiver ? m_receiverDone : m_processorDone) = true;
    m_doneChanged.notify_all();
}

// Must not run on one of the run's own threads: called from a completion callback it would wait
// for itself for as long as InCallback holds.
bool GigEStreamRun::Stop() {
    m_stream->running.store(false, std::memory_order_release);
    if (m_socket) {
        m_socket->Wake();
    }
    {
        // Notifying under the lock closes the gap between a loop's test of the running flag and
        // its wait; otherwise the wake could be missed and the loop sleep on until its own time
        // limit.
        platform::MutexLock hold(m_stream->pendingLock);
        m_stream->pendingCondition.NotifyAll();
    }
    {
        platform::MutexLock hold(m_stream->completedLock);
        m_stream->completedCondition.NotifyAll();
    }
    bool joined = true;
    auto join = [&](std::thread& thread, bool& done, bool mayBeInCallback) {
        if (!thread.joinable()) {
            return;
        }
        std::unique_lock<std::mutex> hold(m_doneLock);
        // One round of 5000 ms for the receive thread; the processing thread gets further rounds
        // only while the sink is in a callback. With no callback running, two stuck threads cost 2
        // x 5000 ms = 10 s.
        for (;;) {
            if (m_doneChanged.wait_for(hold, std::chrono::milliseconds(kJoinMs),
                                       [&] { return done; })) {
                break;
            }
            if (!(mayBeInCallback && m_sink->InCallback())) {
                break;
            }
        }
        const bool ended = done;
        hold.unlock();
        if (ended) {
            thread.join();
        } else {
            HAL_TRACE("a stream thread did not end; it keeps its state");
            thread.detach();
            joined = false;
        }
    };
    join(m_receiver, m_receiverDone, false);
    join(m_processor, m_processorDone, true);
    return joined;
}

void GigEStreamRun::ReceiveLoop() {
    platform::SetCurrentThreadPriority(HAL_GetGrabThreadPriority());
    platform::SetCurrentThreadPriority(kAboveNormal);
    IsoPrivateGigEInfo::PacketReceive* held[kBatch];
    platform::UdpSocket::BatchSlot slots[kBatch];
    int have = 0;
    while (Running() && m_socket) {
        // Tops up to 64 records, but waits only when it holds none; records in hand are enough to
        // go on receiving.
        if (have < kBatch) {
            platform::MutexLock hold(m_stream->pendingLock);
            while (have == 0 && m_stream->pendingList.empty() && Running()) {
                m_stream->pendingCondition.WaitFor(hold, std::chrono::milliseconds(2000));
            }
            have += static_cast<int>(m_stream->pendingList.PopFront(held + have, kBatch - have));
        }
        if (!Running()) {
            break;
        }
        if (have == 0) {
            continue;
        }
        for (int i = 0; i < have; ++i) {
            slots[i].buffer = held[i]->data;
            slots[i].capacity = held[i]->length;
        }
        const int got = m_socket->ReceiveBatch(slots, have);
        if (got > 0) {
            for (int i = 0; i < got; ++i) {
                held[i]->received = slots[i].length;
                held[i]->sender = slots[i].sender;
            }
            {
                platform::MutexLock hold(m_stream->completedLock);
                for (int i = 0; i < got; ++i) {
                    m_stream->completedList.push_back(held[i]);
                }
                m_stream->completedCondition.NotifyOne();
            }
            // Unfilled records move to the front: with 64 held and 10 filled, 54 stay and the next
            // round tops up by at most 10.
            std::memmove(held, held + got, sizeof held[0] * static_cast<size_t>(have - got));
            have -= got;
            continue;
        }
        if (got < 0) {
            HAL_TRACE(static_cast<uint32_t>(m_socket->LastError()));
        }
        // An empty socket (or one that failed): wait for traffic or the stop. Once traffic
        // is back, let a few more datagrams gather before taking them: a batch of one costs the
        // two threads a hand-over per packet, and the socket's buffer holds milliseconds.
        if (m_socket->WaitReadable(got < 0 ? 100 : 2000) ==
                platform::UdpSocket::WaitResult::kReadable &&
            got == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(kGatherUs));
        }
    }
    if (have > 0) {
        platform::MutexLock hold(m_stream->pendingLock);
        for (int i = 0; i < have; ++i) {
            m_stream->pendingList.push_back(held[i]);
        }
    }
    Finished(true);
}

void GigEStreamRun::ProcessLoop() {
    platform::SetCurrentThreadPriority(HAL_GetGrabThreadPriority());
    platform::SetCurrentThreadPriority(kAboveNormal);
    while (Running()) {
        const int64_t untilTimeout = m_sink->MsUntilTimeout(NowMs());
        // The extra millisecond makes up for NowMs cutting to whole milliseconds, so that the
        // deadline has passed on waking: 40 left waits 41.
        const auto wait = std::chrono::milliseconds(untilTimeout < 0 ? 2000 : untilTimeout + 1);
        size_t count = 0;
        {
            platform::MutexLock hold(m_stream->completedLock);
            if (m_stream->completedList.empty() && Running()) {
                m_stream->completedCondition.WaitFor(hold, wait);
            }
            count = m_stream->completedList.PopFront(m_batch.data(), m_batch.size());
        }
        if (!Running()) {
            break;
        }
        const uint64_t now = NowMs();
        for (size_t i = 0; i < count; ++i) {
            IsoPrivateGigEInfo::PacketReceive* record = m_batch[i];
            // A datagram from another sender does not reach the sink, but its record still goes
            // back to the pending list below.
            if (m_cameraAddress != 0 && record->sender.sin_addr.s_addr != m_cameraAddress) {
                m_foreign.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            m_sink->OnDatagram(record->data, record->received, now);
        }
        if (count > 0) {
            for (size_t i = 0; i < count; ++i) {
                if (!m_socket->PostReceive()) {
                    HAL_TRACE(static_cast<uint32_t>(m_socket->LastError()));
                }
            }
            platform::MutexLock hold(m_stream->pendingLock);
            for (size_t i = 0; i < count; ++i) {
                m_stream->pendingList.push_back(m_batch[i]);
            }
            m_stream->pendingCondition.NotifyOne();
        }
        // Runs after busy passes too, so time-outs take effect even when traffic does not pause.
        // The clock is read again because callbacks may have taken long.
        m_sink->OnIdle(NowMs());
    }
    Finished(false);
}

}  // namespace hal
