/*
 * Feeds queued frames into the transfers a host has posted. Status and data requests are paired in
 * m_posted, SendFrame appends to m_frames, and Pump matches the two queues front to front while
 * the camera has streaming enabled. Pump runs when a data request arrives, when a frame is queued
 * and on Kick. One mutex guards both queues and the counters, and m_changed wakes the waiting
 * methods. Pump asks the camera for its state with that mutex held, so the lock order is endpoint
 * first, then camera.
 */
#include "sim/u3v/U3VStreamEndpoint.h"

#include <algorithm>
#include <chrono>

#include "platform/ByteOrder.h"
#include "platform/WinError.h"
#include "src/u3v/U3VFrames.h"

namespace sim {

using platform::DeviceRequest;

namespace {
constexpr uint32_t kDescriptorSize = 40;
}

U3VStreamEndpoint::U3VStreamEndpoint(std::shared_ptr<U3VSimCamera> camera)
    : m_camera(std::move(camera)) {}

// Opens a new transfer without pumping, because nothing can be delivered until its data request
// arrives.
void U3VStreamEndpoint::OnStatusRequest(const std::shared_ptr<DeviceRequest>& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_removed) {
        request->Complete(platform::kErrorDevNotExist, 0);
        return;
    }
    m_posted.push_back(Transfer{request, nullptr});
    m_changed.notify_all();
}

void U3VStreamEndpoint::OnDataRequest(const std::shared_ptr<DeviceRequest>& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_removed) {
        request->Complete(platform::kErrorDevNotExist, 0);
        return;
    }
    // Pairs with the oldest transfer still lacking data, which keeps transfers with data ahead of
    // those without. Pump relies on this when it looks only at the front. A data request with no
    // open partner becomes a transfer without a status request.
    auto open = std::find_if(m_posted.begin(), m_posted.end(),
                             [](const Transfer& t) { return t.data == nullptr; });
    if (open != m_posted.end()) {
        open->data = request;
    } else {
        m_posted.push_back(Transfer{nullptr, request});
    }
    Pump();
    m_changed.notify_all();
}

// Cancelling only the status request of a full pair keeps the transfer: its data request is still
// filled, just without a descriptor. The cancelled request itself is not completed here.
void U3VStreamEndpoint::OnCancelled(const std::shared_ptr<DeviceRequest>& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_posted.begin(); it != m_posted.end();) {
        if (it->status == request) {
            it->status = nullptr;
        }
        if (it->data == request) {
            it->data = nullptr;
            // A transfer whose data request is gone is never filled; its status request (if
            // still pending) goes with it.
            if (it->status) {
                it->status->Complete(platform::kErrorOperationAborted, 0);
            }
            it = m_posted.erase(it);
            continue;
        }
        // The status request went before its data request came; an empty entry left here would
        // block the front of the queue.
        if (it->status == nullptr && it->data == nullptr) {
            it = m_posted.erase(it);
            continue;
        }
        ++it;
    }
    m_changed.notify_all();
}

// Takes the transfers out under the lock and completes them after releasing it, so nothing
// triggered by a completion runs with m_mutex held. Block ids, the delivered count and a pending
// ZeroLengthNextPayload carry on, and new requests are still accepted.
void U3VStreamEndpoint::Stop() {
    std::deque<Transfer> posted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        posted.swap(m_posted);
        m_frames.clear();
        ++m_stops;
        m_changed.notify_all();
    }
    for (Transfer& transfer : posted) {
        if (transfer.status) {
            transfer.status->Complete(platform::kErrorOperationAborted, 0);
        }
        if (transfer.data) {
            transfer.data->Complete(platform::kErrorOperationAborted, 0);
        }
    }
}

void U3VStreamEndpoint::Remove() {
    std::deque<Transfer> posted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the same lock as the swap, so a request is either in the swapped queue or sees
        // the flag and fails at once.
        m_removed = true;
        posted.swap(m_posted);
        m_frames.clear();
        m_changed.notify_all();
    }
    for (Transfer& transfer : posted) {
        if (transfer.status) {
            transfer.status->Complete(platform::kErrorDevNotExist, 0);
        }
        if (transfer.data) {
            transfer.data->Complete(platform::kErrorDevNotExist, 0);
        }
    }
}

// Without this, frames queued while streaming was off would wait for the next data request or
// SendFrame.
void U3VStreamEndpoint::Kick() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Pump();
    m_changed.notify_all();
}

void U3VStreamEndpoint::SendFrame(const std::vector<uint8_t>& payload, uint64_t timestamp) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Frame frame;
    U3VLeader leader;
    leader.blockId = m_blockId;
    leader.timestamp = timestamp;
    // The payload is described as a single row of bytes, whatever its real shape.
    leader.sizeX = static_cast<uint32_t>(payload.size());
    leader.sizeY = 1;
    frame.leader = hal::U3VBuildImageLeader(leader);
    U3VTrailer trailer;
    trailer.blockId = m_blockId;
    trailer.validPayloadSize = payload.size();
    trailer.sizeY = 1;
    frame.trailer = hal::U3VBuildImageTrailer(trailer);
    ++m_blockId;
    frame.payload = payload;
    frame.timestamp = timestamp;
    // The request applies to one frame only. A frame with an empty payload uses it up without
    // effect, since its payload phase is skipped.
    if (m_zeroNext) {
        frame.zeroFirstPiece = true;
        m_zeroNext = false;
    }
    m_frames.push_back(std::move(frame));
    Pump();
    m_changed.notify_all();
}

void U3VStreamEndpoint::ZeroLengthNextPayload() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_zeroNext = true;
}

// Needs a transfer with a data request. Bytes beyond its output length are dropped, so a leader or
// trailer larger than the transfer is cut.
void U3VStreamEndpoint::Deliver(Transfer& transfer, const uint8_t* data, uint32_t bytes,
                                uint64_t timestamp) {
    const uint32_t fit = std::min(bytes, transfer.data->OutputLength());
    if (transfer.status) {
        // Starts from the descriptor the host sent with the data request, so its other fields come
        // back unchanged; a shorter input is padded with zeros.
        uint8_t descriptor[kDescriptorSize] = {};
        const auto& input = transfer.data->Input();
        std::copy(input.begin(), input.begin() + std::min<size_t>(input.size(), kDescriptorSize),
                  descriptor);
        platform::StoreLe64(descriptor + 8, timestamp);
        platform::StoreLe32(descriptor + 20, fit);
        transfer.status->CompleteWithOutput(platform::kErrorSuccess, descriptor, kDescriptorSize);
    }
    if (fit != 0) {
        transfer.data->WriteOutput(0, data, fit);
    }
    transfer.data->Complete(platform::kErrorSuccess, fit);
}

// Each pass uses up one transfer. A payload of 2500 bytes with room for 1000 per transfer takes
// five: leader, 1000, 1000, 500 and trailer. Frames and transfers left over wait for the next
// call.
void U3VStreamEndpoint::Pump() {
    if (!m_camera->StreamEnabled()) {
        return;
    }
    while (!m_frames.empty() && !m_posted.empty() && m_posted.front().data != nullptr) {
        Frame& frame = m_frames.front();
        // Copied, because pop_front destroys the queue's entry.
        Transfer transfer = m_posted.front();
        m_posted.pop_front();
        if (frame.phase == 0) {
            Deliver(transfer, frame.leader.data(), static_cast<uint32_t>(frame.leader.size()),
                    frame.timestamp);
            frame.phase = frame.payload.empty() ? 2 : 1;
        } else if (frame.phase == 1) {
            const size_t room = transfer.data->OutputLength();
            const size_t take = std::min(room, frame.payload.size() - frame.offset);
            if (frame.zeroFirstPiece && !frame.firstPieceDone) {
                Deliver(transfer, nullptr, 0, frame.timestamp);
            } else {
                Deliver(transfer, frame.payload.data() + frame.offset, static_cast<uint32_t>(take),
                        frame.timestamp);
            }
            frame.firstPieceDone = true;
            // Advances even when the piece was sent as 0 bytes, so its share is skipped: in the
            // 2500-byte case the next transfer starts at byte 1000.
            frame.offset += take;
            if (frame.offset >= frame.payload.size()) {
                frame.phase = 2;
            }
        } else {
            Deliver(transfer, frame.trailer.data(), static_cast<uint32_t>(frame.trailer.size()),
                    frame.timestamp);
            m_frames.pop_front();
            ++m_delivered;
        }
    }
}

size_t U3VStreamEndpoint::QueuedFrames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size();
}

// Also counts transfers still waiting for their data request, which WaitForPosted leaves out.
size_t U3VStreamEndpoint::PostedTransfers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posted.size();
}

size_t U3VStreamEndpoint::FramesDelivered() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delivered;
}

uint64_t U3VStreamEndpoint::StopRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stops;
}

// Tests the number posted at the moment of the check, so transfers already filled do not count.
// Returns false on time-out.
bool U3VStreamEndpoint::WaitForPosted(size_t count, uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(
                   std::count_if(m_posted.begin(), m_posted.end(),
                                 [](const auto& t) { return t.data != nullptr; })) >= count;
    });
}

// `count` is a total since construction, not since the call; Stop does not reset it.
bool U3VStreamEndpoint::WaitForFramesDelivered(size_t count, uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_delivered >= count; });
}

}  // namespace sim
