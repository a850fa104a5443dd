/*
 * Queues the transfers a driver issues and fills them, oldest first, with the frames a transmitter
 * delivers. A grab or data request becomes a Transfer in m_fifo; DeliverFrame spreads a frame over
 * the front transfers, writes the pixels, stamps the headers and completes the requests. Full-rate
 * senders call WaitForRoom first, and new transfers wake them once the frame fits. m_mutex guards
 * the queues and is held while the completer runs, so the completer must not call back into the
 * same stream. Once Flush has closed the stream, new requests are completed as aborted instead of
 * being queued.
 */
#include "sim/stream/SimStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/WinError.h"
#include "sim/stream/FramePattern.h"

namespace sim {

SimStream::SimStream(Completer completer, bool pairedTransfers)
    : m_complete(std::move(completer)), m_paired(pairedTransfers) {}

void SimStream::SetGeometry(uint32_t transferLength, uint32_t requestCount, uint16_t node) {
    m_transferLength = transferLength;
    m_requestCount = requestCount;
    m_node = node;
}

bool SimStream::Attach(const std::shared_ptr<platform::DeviceRequest>& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_attach || m_closed) {
        return false;
    }
    m_attach = request;
    return true;
}

bool SimStream::IsAttached() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_attach != nullptr;
}

bool SimStream::IsClosed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

// The input must hold at least kGrabHeaderSize bytes, which StreamEngine::Handle checks before it
// calls this; the copy here does not look at the size.
void SimStream::AddGrab(const std::shared_ptr<platform::DeviceRequest>& request) {
    Transfer transfer;
    transfer.grab = request;
    std::memcpy(transfer.header, request->Input().data(), kGrabHeaderSize);
    // The two halves are joined in 64 bits: high 1 and low 0x1000 give 0x100001000.
    const uint64_t address =
        (static_cast<uint64_t>(platform::LoadHost<uint32_t>(transfer.header + kGrabAddressHigh))
         << 32) |
        platform::LoadHost<uint32_t>(transfer.header + kGrabAddressLow);
    transfer.address = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
    transfer.length = platform::LoadHost<uint32_t>(transfer.header + kGrabLength);
    transfer.flags = platform::LoadHost<uint32_t>(transfer.header + kGrabFlags);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_closed) {
        m_complete(request, platform::kErrorOperationAborted, 0);
        return;
    }
    m_fifo.push_back(std::move(transfer));
    WakeForRoom(lock);
}

void SimStream::AddStatus(const std::shared_ptr<platform::DeviceRequest>& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) {
        m_complete(request, platform::kErrorOperationAborted, 0);
        return;
    }
    m_statuses.push_back(request);
}

// The same size precondition as for AddGrab applies, since the header is copied without a check.
void SimStream::AddData(const std::shared_ptr<platform::DeviceRequest>& request) {
    Transfer transfer;
    transfer.data = request;
    std::memcpy(transfer.header, request->Input().data(), kGrabHeaderSize);
    // The length is capped by what the request can return, so a header asking for 4096 bytes with
    // an output of 1024 queues a transfer of 1024.
    transfer.length = std::min(platform::LoadHost<uint32_t>(transfer.header + kGrabLength),
                               request->OutputLength());
    transfer.flags = platform::LoadHost<uint32_t>(transfer.header + kGrabFlags);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_closed) {
        m_complete(request, platform::kErrorOperationAborted, 0);
        return;
    }
    // The oldest waiting status request is bound here, once. Data that arrives before its status
    // stays without one and later completes alone; a status that comes afterwards waits for the
    // next data request.
    if (!m_statuses.empty()) {
        transfer.status = m_statuses.front();
        m_statuses.pop_front();
    }
    m_fifo.push_back(std::move(transfer));
    WakeForRoom(lock);
}

// Returns with the lock released, so callers must be done with the shared state. With m_roomWanted
// at 0 nobody waits and the notification is saved.
void SimStream::WakeForRoom(std::unique_lock<std::mutex>& lock) {
    const bool wake = m_roomWanted != 0 && HasRoomLocked(m_roomWanted);
    lock.unlock();
    // After the unlock, so that the transmitter does not wake into the mutex held here.
    if (wake) {
        m_changed.notify_all();
    }
}

// Without `end` only the queues are emptied: the attach request stays pending and new transfers
// are accepted.
void SimStream::Flush(uint32_t error, bool end) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& transfer : m_fifo) {
        FinishWithError(transfer, error);
    }
    m_fifo.clear();
    for (const auto& status : m_statuses) {
        m_complete(status, error, 0);
    }
    m_statuses.clear();
    if (end) {
        m_closed = true;
        if (m_attach) {
            m_complete(m_attach, error, 0);
        }
    }
    // Wakes a sender in WaitForRoom, which then sees m_closed, or goes on waiting if the stream is
    // still open.
    m_changed.notify_all();
}

bool SimStream::Forget(const platform::DeviceRequest* request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The queues are left as they are in this case; the caller is expected to end the stream, as
    // StreamEngine::Cancelled does, and that flushes them.
    if (m_attach.get() == request) {
        return true;
    }
    m_statuses.erase(std::remove_if(m_statuses.begin(), m_statuses.end(),
                                    [&](const auto& status) { return status.get() == request; }),
                     m_statuses.end());
    for (auto it = m_fifo.begin(); it != m_fifo.end(); ++it) {
        if (it->grab.get() == request || it->data.get() == request) {
            // Its partner cannot complete on its own.
            if (it->status) {
                m_complete(it->status, platform::kErrorOperationAborted, 0);
            }
            if (it->data && it->data.get() != request) {
                m_complete(it->data, platform::kErrorOperationAborted, 0);
            }
            // Erasing invalidates the iterator, so the loop has to stop here.
            m_fifo.erase(it);
            break;
        }
        if (it->status.get() == request) {
            // Losing only the status keeps the data request in its place in the queue; it is still
            // filled and then completes without a header.
            it->status.reset();
            break;
        }
    }
    return false;
}

bool SimStream::DeliverFrame(const Frame& frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A grab that does not start a buffer only takes the middle of a frame.
    auto skipToFrameStart = [&] {
        // Bit 0 of the flags marks the grab that starts a buffer. Others at the front are
        // completed with status 23 and 0 bytes, until a start is found or the queue is empty.
        // Paired transfers are not skipped.
        while (!m_paired && !m_fifo.empty() && (m_fifo.front().flags & 1) == 0) {
            Finish(m_fifo.front(), frame, 23, 0);
            m_fifo.pop_front();
        }
    };
    skipToFrameStart();
    if (m_closed || m_fifo.empty()) {
        ++m_dropped;
        return false;
    }
    ++m_delivered;
    if (frame.hasFault) {
        switch (frame.fault.kind) {
            // The frame vanishes without using up a transfer, yet it counts as delivered, so the
            // transmitter does not add it to its losses.
            case FrameFault::Kind::Drop:
                return true;
            case FrameFault::Kind::Fail:
                // Only the front transfer fails. Grabs that continue its buffer stay queued until
                // the next call skips them.
                FinishWithError(m_fifo.front(), frame.fault.error);
                m_fifo.pop_front();
                return true;
            case FrameFault::Kind::ZeroBytes:
                Finish(m_fifo.front(), frame, 0, 0);
                m_fifo.pop_front();
                return true;
            case FrameFault::Kind::Overstated: {
                Transfer& transfer = m_fifo.front();
                const uint32_t length = std::min(transfer.length, frame.bytes);
                WritePixels(transfer, frame, 0, length);
                // Reports more bytes than were written: with 1000 bytes written and a fault of 24,
                // the header says 1024.
                Finish(transfer, frame, 0, length + frame.fault.bytes);
                m_fifo.pop_front();
                return true;
            }
            default:
                break;
        }
    }
    const bool shortFrame = frame.hasFault && frame.fault.kind == FrameFault::Kind::ShortFrame;
    const bool shortTransfer =
        frame.hasFault && frame.fault.kind == FrameFault::Kind::ShortTransfer;
    const uint64_t frameBytes = shortFrame ? std::min(frame.bytes, frame.fault.bytes) : frame.bytes;
    uint64_t offset = 0;
    // A frame of 10000 bytes over three transfers of 4096 writes 4096, 4096 and 1808. The last one
    // is not full and so gets status 23, the others 0.
    for (uint32_t index = 0; !m_fifo.empty(); ++index) {
        Transfer& transfer = m_fifo.front();
        if (index > 0 && !m_paired && (transfer.flags & 1) != 0) {
            break;  // the next buffer; the rest of the frame is lost
        }
        uint32_t bytes =
            static_cast<uint32_t>(std::min<uint64_t>(transfer.length, frameBytes - offset));
        // The chosen transfer ends early and the loop stops after it, so the rest of the frame
        // goes nowhere.
        const bool cut = shortTransfer && index == frame.fault.transfer;
        if (cut) {
            bytes = std::min(bytes, frame.fault.bytes);
        }
        WritePixels(transfer, frame, offset, bytes);
        Finish(transfer, frame, bytes < transfer.length ? 23 : 0, bytes);
        m_fifo.pop_front();
        offset += bytes;
        if (cut || offset >= frameBytes) {
            break;
        }
    }
    // Completes the grabs left over from this buffer now: if the frame filled two of three, the
    // third returns with 0 bytes. The next frame then begins at a buffer start.
    skipToFrameStart();
    return true;
}

void SimStream::WritePixels(Transfer& transfer, const Frame& frame, uint64_t offset,
                            uint32_t bytes) {
    if (bytes == 0) {
        return;
    }
    // The frame information items lead the frame, pixels or not.
    uint8_t items[4 * kFrameInfoItems];
    // Items belong only to the transfer that holds the frame's start, and are cut to its size: two
    // items in a transfer of 6 bytes copy 6 of their 8 bytes.
    const uint32_t itemBytes = offset == 0 ? std::min<uint32_t>(bytes, 4 * frame.itemCount) : 0;
    for (uint32_t i = 0; i * 4 < itemBytes; ++i) {
        platform::StoreBe32(items + 4 * i, frame.items[i]);
    }
    if (!frame.writePixels && itemBytes == 0) {
        return;
    }
    if (transfer.grab) {
        // A grab completed elsewhere, for example by a cancel, is not written to any more, because
        // its buffer may no longer belong to the request.
        if (transfer.address != nullptr && !transfer.grab->IsCompleted()) {
            if (frame.writePixels) {
                FillPattern(transfer.address, frame.number, offset, bytes);
            }
            // Copied after the pattern, so the items replace the first pixels instead of shifting
            // them.
            std::memcpy(transfer.address, items, itemBytes);
        }
        return;
    }
    if (!frame.writePixels) {
        transfer.data->WriteOutput(0, items, itemBytes);
        return;
    }
    // Each data request's output starts at 0 whatever the offset in the frame; the offset only
    // selects the part of the pattern.
    std::vector<uint8_t> pixels(bytes);
    FillPattern(pixels.data(), frame.number, offset, bytes);
    std::memcpy(pixels.data(), items, itemBytes);
    transfer.data->WriteOutput(0, pixels.data(), bytes);
}

// Updates the request's own header copy, so fields not stamped here go back as they came. For a
// grab the completion size is the header's, and the pixel count is found only at kGrabFilled.
void SimStream::Finish(Transfer& transfer, const Frame& frame, uint32_t status, uint32_t bytes) {
    uint8_t* header = transfer.header;
    platform::StoreHost<uint32_t>(header + kGrabTimeLow, static_cast<uint32_t>(frame.fileTime));
    platform::StoreHost<uint32_t>(header + kGrabTimeHigh,
                                  static_cast<uint32_t>(frame.fileTime >> 32));
    platform::StoreHost<uint32_t>(header + kGrabCycleWord, frame.cycleWord);
    platform::StoreHost<uint32_t>(header + kGrabStatus, status);
    platform::StoreHost<uint32_t>(header + kGrabFilled, bytes);
    if (transfer.grab) {
        transfer.grab->WriteOutput(0, header, kGrabHeaderSize);
        m_complete(transfer.grab, platform::kErrorSuccess, kGrabHeaderSize);
        return;
    }
    // The status completes before its data, so the header is out by the time the pixels are
    // reported.
    if (transfer.status) {
        transfer.status->WriteOutput(0, header, kGrabHeaderSize);
        m_complete(transfer.status, platform::kErrorSuccess, kGrabHeaderSize);
    }
    m_complete(transfer.data, platform::kErrorSuccess, bytes);
}

void SimStream::FinishWithError(Transfer& transfer, uint32_t error) {
    if (transfer.grab) {
        m_complete(transfer.grab, error, 0);
        return;
    }
    if (transfer.status) {
        m_complete(transfer.status, error, 0);
    }
    m_complete(transfer.data, error, 0);
}

// Needs m_mutex held. For a frame of 10000 bytes, three transfers of 4096 are room enough at the
// third. A second grab with bit 0 set also ends the search, since the buffer before it will not
// grow. An empty queue has no room, even for a frame of 0 bytes.
bool SimStream::HasRoomLocked(uint32_t frameBytes) const {
    uint64_t room = 0;
    for (size_t i = 0; i < m_fifo.size(); ++i) {
        if (i > 0 && !m_paired && (m_fifo[i].flags & 1) != 0) {
            return true;  // the front buffer is complete
        }
        room += m_fifo[i].length;
        if (room >= frameBytes) {
            return true;
        }
    }
    return false;
}

bool SimStream::WaitForRoom(uint32_t frameBytes, uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Raised to at least 1 because 0 means that nobody is waiting.
    m_roomWanted = std::max<uint32_t>(frameBytes, 1);
    const bool room = m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                         [&] { return m_closed || HasRoomLocked(frameBytes); });
    m_roomWanted = 0;
    // A closed stream ends the wait early but does not count as room.
    return room && !m_closed;
}

size_t SimStream::PendingTransfers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fifo.size();
}

uint64_t SimStream::FramesDelivered() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delivered;
}

uint64_t SimStream::FramesDropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

}  // namespace sim
