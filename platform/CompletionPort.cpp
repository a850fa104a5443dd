/*
 * Queues the results of finished device requests and hands them to waiting threads, first in,
 * first out. A packet enters through Post, from a bound DeviceFile or from PostQueuedCompletion,
 * and leaves through Take, which GetQueuedCompletion turns into a return value and a last error.
 * One mutex guards both the queue and the closed flag, and closing is final because nothing clears
 * that flag.
 */
#include "platform/CompletionPort.h"

#include <chrono>
#include <memory>

#include "platform/DeviceFile.h"
#include "platform/LastError.h"
#include "platform/WinError.h"

namespace platform {

void CompletionPort::Post(const CompletionPacket& packet) {
    MutexLock hold(m_mutex);
    // A device file keeps its reference to the port after the port's handle is closed, so late
    // packets can still arrive here; they are dropped.
    if (m_closed) {
        return;
    }
    m_packets.push_back(packet);
    m_posted.NotifyOne();
}

bool CompletionPort::Take(uint32_t milliseconds, CompletionPacket* packet, bool* closed) {
    MutexLock hold(m_mutex);
    const auto ready = [this]()
                           NO_THREAD_SAFETY_ANALYSIS { return m_closed || !m_packets.empty(); };
    if (milliseconds == kInfinite) {
        m_posted.Wait(hold, ready);
    } else if (!m_posted.WaitFor(hold, std::chrono::milliseconds(milliseconds), ready)) {
        *closed = false;
        return false;
    }
    *closed = m_closed;
    if (m_closed) {
        return false;
    }
    *packet = m_packets.front();
    m_packets.pop_front();
    return true;
}

size_t CompletionPort::Queued() {
    MutexLock hold(m_mutex);
    return m_packets.size();
}

uint32_t CompletionPort::OnClose() {
    MutexLock hold(m_mutex);
    m_closed = true;
    m_packets.clear();
    m_posted.NotifyAll();
    return kErrorSuccess;
}

Handle CreateCompletionPort(Handle device, uintptr_t key) {
    auto file = LookupHandleAs<DeviceFile>(device);
    if (!file) {
        SetLastError(kErrorInvalidHandle);
        return kInvalidHandle;
    }
    auto port = std::make_shared<CompletionPort>();
    // Binding comes before registration, so a refused bind leaves no handle behind and the new
    // port goes away with its last reference.
    if (!file->BindPort(port, key)) {
        SetLastError(kErrorInvalidParameter);
        return kInvalidHandle;
    }
    return RegisterHandle(port);
}

bool PostQueuedCompletion(Handle port, uint32_t bytes, uintptr_t key, Overlapped* overlapped) {
    auto queue = LookupHandleAs<CompletionPort>(port);
    if (!queue) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    CompletionPacket packet;
    packet.overlapped = overlapped;
    packet.bytes = bytes;
    packet.key = key;
    queue->Post(packet);
    return true;
}

bool GetQueuedCompletion(Handle port, uint32_t* bytes, uintptr_t* key, Overlapped** overlapped,
                         uint32_t milliseconds) {
    // Cleared first so the caller can tell two kinds of false apart: null means no packet was
    // taken, non-null a request that failed.
    if (overlapped != nullptr) {
        *overlapped = nullptr;
    }
    auto queue = LookupHandleAs<CompletionPort>(port);
    if (!queue) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    CompletionPacket packet;
    bool closed = false;
    if (!queue->Take(milliseconds, &packet, &closed)) {
        SetLastError(closed ? kErrorInvalidHandle : kErrorWaitTimeout);
        return false;
    }
    if (bytes != nullptr) {
        *bytes = packet.bytes;
    }
    if (key != nullptr) {
        *key = packet.key;
    }
    if (overlapped != nullptr) {
        *overlapped = packet.overlapped;
    }
    // The outputs are already filled, so a failed request still reports its bytes, key and record.
    // Packets from PostQueuedCompletion keep the default status 0 and come out as true.
    if (packet.status != kErrorSuccess) {
        SetLastError(packet.status);
        return false;
    }
    return true;
}

}  // namespace platform
