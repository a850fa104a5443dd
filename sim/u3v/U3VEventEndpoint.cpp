/*
 * Pairs waiting event packets with posted host reads through two queues guarded by one mutex.
 * Arriving reads, raised events and Kick all lead to Pump, which matches the queue fronts while
 * the camera has events enabled. Cancelling, failing or removal takes reads out without using up
 * an event. Changes to the read queue signal m_changed, on which WaitForPosted sleeps.
 */
#include "sim/u3v/U3VEventEndpoint.h"

#include <algorithm>
#include <chrono>

#include "platform/WinError.h"
#include "src/u3v/U3VFrames.h"

namespace sim {

using platform::DeviceRequest;

U3VEventEndpoint::U3VEventEndpoint(std::shared_ptr<U3VSimCamera> camera)
    : m_camera(std::move(camera)) {}

void U3VEventEndpoint::OnRead(const std::shared_ptr<DeviceRequest>& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_removed) {
        request->Complete(platform::kErrorDevNotExist, 0);
        return;
    }
    m_reads.push_back(request);
    Pump();
    m_changed.notify_all();
}

// Only takes the read out of the queue and does not complete it. A read that Pump has already
// answered is no longer queued, so nothing happens.
void U3VEventEndpoint::OnCancelled(const std::shared_ptr<DeviceRequest>& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reads.erase(std::remove(m_reads.begin(), m_reads.end(), request), m_reads.end());
    m_changed.notify_all();
}

void U3VEventEndpoint::Remove() {
    std::deque<std::shared_ptr<DeviceRequest>> reads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_removed = true;
        // Swapping the queue out under the lock lets the reads complete after it is released,
        // while m_removed turns later reads away.
        reads.swap(m_reads);
        m_changed.notify_all();
    }
    for (const auto& read : reads) {
        read->Complete(platform::kErrorDevNotExist, 0);
    }
}

void U3VEventEndpoint::Kick() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Pump();
    m_changed.notify_all();
}

void U3VEventEndpoint::Emit(uint16_t eventId, uint64_t timestamp,
                            const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The id is taken when the event is raised, not when it is delivered, and wraps from 65535 to
    // 0.
    m_events.push_back(hal::U3VBuildEventPacket(m_requestId++, eventId, timestamp, data.data(),
                                                static_cast<uint32_t>(data.size())));
    Pump();
    m_changed.notify_all();
}

bool U3VEventEndpoint::FailOldestRead(uint32_t windowsError) {
    std::shared_ptr<DeviceRequest> read;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_reads.empty()) {
            return false;
        }
        read = m_reads.front();
        m_reads.pop_front();
        m_changed.notify_all();
    }
    return read->Complete(windowsError, 0);
}

void U3VEventEndpoint::Pump() {
    if (!m_camera->EventsEnabled()) {
        return;
    }
    while (!m_reads.empty() && !m_events.empty()) {
        auto read = m_reads.front();
        m_reads.pop_front();
        const std::vector<uint8_t>& packet = m_events.front();
        const uint32_t size = static_cast<uint32_t>(packet.size());
        const uint32_t fit = std::min(size, read->OutputLength());
        read->WriteOutput(0, packet.data(), fit);
        // A 24-byte packet read into 16 bytes gives kErrorMoreData with a count of 16; the other 8
        // bytes go with the packet.
        read->Complete(fit < size ? platform::kErrorMoreData : platform::kErrorSuccess, fit);
        // Popped last because packet refers to this queue element.
        m_events.pop_front();
    }
}

size_t U3VEventEndpoint::PostedReads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads.size();
}

bool U3VEventEndpoint::WaitForPosted(size_t count, uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_reads.size() >= count; });
}

}  // namespace sim
