/*
 * Carries UDP payloads through the adapter driver by device requests that name the channel by the
 * id the driver gave it in Open. Open must therefore succeed before Send, Receive or Close is
 * used. Sends wait for the driver within the call, while a receive may stay pending on the
 * channel's event until data comes or the time runs out. Close ends the channel in the driver, and
 * the destructor releases the event.
 */
#include "src/GigE/GigEAdapterChannel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/DeviceIo.h"
#include "platform/EventObject.h"
#include "platform/LastError.h"
#include "platform/WinError.h"

namespace hal {

namespace {

// These values leave through GigEProGetLastError unchanged, so they must agree with the list in
// GigEAdapterDriver.h.
constexpr uint32_t kErrorChannelClose = 3;
constexpr uint32_t kErrorChannelOpen = 9;
constexpr uint32_t kErrorReceive = 12;
constexpr uint32_t kErrorSend = 13;
constexpr uint32_t kErrorAllocation = 14;
constexpr uint32_t kErrorTimeout = 18;

}  // namespace

GigEAdapterChannel::~GigEAdapterChannel() {
    if (m_overlapped.event != nullptr) {
        platform::CloseHandle(m_overlapped.event);
    }
}

uint32_t GigEAdapterChannel::Open(const uint8_t* localAddress) {
    uint8_t id[4] = {};
    uint32_t bytes = 0;
    if (!platform::DeviceControl(m_device, kAdapterChannelOpen, localAddress, kAddressRecordSize,
                                 id, sizeof id, &bytes, nullptr) ||
        bytes < sizeof id) {
        return kErrorChannelOpen;
    }
    m_channelId = platform::LoadLe32(id);
    // Auto-reset and initially unsignalled: a wait that succeeds in Receive clears it for the next
    // call.
    m_overlapped.event = platform::CreateEventObject(false, false);
    return m_overlapped.event == nullptr ? kErrorAllocation : 0;
}

uint32_t GigEAdapterChannel::Close() {
    uint8_t id[4];
    platform::StoreLe32(id, m_channelId);
    uint32_t bytes = 0;
    return platform::DeviceControl(m_device, kAdapterChannelClose, id, sizeof id, nullptr, 0,
                                   &bytes, nullptr)
               ? 0
               : kErrorChannelClose;
}

uint32_t GigEAdapterChannel::Send(const uint8_t* peer, const uint8_t* data, uint32_t size) {
    // The request is one block: channel id, the peer's address record at byte 4, then the payload.
    // With size 0 the header goes alone and `data` is not read.
    const size_t total = size_t{kAdapterSendHeaderSize} + size;
    std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[total]);
    if (!input) {
        return kErrorAllocation;
    }
    platform::StoreLe32(input.get(), m_channelId);
    std::memcpy(input.get() + 4, peer, kAddressRecordSize);
    if (size != 0) {
        std::memcpy(input.get() + kAdapterSendHeaderSize, data, size);
    }
    uint32_t bytes = 0;
    return platform::DeviceControl(m_device, kAdapterSend, input.get(),
                                   static_cast<uint32_t>(total), nullptr, 0, &bytes, nullptr)
               ? 0
               : kErrorSend;
}

uint32_t GigEAdapterChannel::Receive(uint32_t timeoutMs, uint8_t* sender, uint8_t* buffer,
                                     uint32_t* size) {
    // The capacity is saved before the count is cleared, so each failure below leaves the caller
    // with 0 payload bytes.
    const uint32_t capacity = *size;
    *size = 0;
    std::vector<uint8_t> output;
    try {
        // The driver puts the sender's address record ahead of the payload, so the output needs
        // that much more room than the caller's buffer.
        output.resize(uint64_t{capacity} + kAddressRecordSize);
    } catch (const std::bad_alloc&) {
        return kErrorAllocation;
    }
    uint8_t id[4];
    platform::StoreLe32(id, m_channelId);
    uint32_t bytes = 0;
    if (!platform::DeviceControl(m_device, kAdapterReceive, id, sizeof id, output.data(),
                                 static_cast<uint32_t>(output.size()), &bytes, &m_overlapped)) {
        // A pending request is the normal case when no datagram is waiting; other errors mean that
        // the receive did not start.
        if (platform::LastError() != platform::kErrorIoPending) {
            return kErrorReceive;
        }
        if (platform::WaitForObject(m_overlapped.event, timeoutMs) != platform::kWaitObject0) {
            // Returning without the wait that follows would let the driver write into `output`
            // after it is freed. A datagram that arrives just before the cancel is dropped and the
            // call still answers 18.
            platform::CancelRequest(m_device, &m_overlapped);
            // Its end is awaited: the record and the output are this call's.
            platform::OverlappedResult(m_device, &m_overlapped, &bytes, true);
            return kErrorTimeout;
        }
        if (!platform::OverlappedResult(m_device, &m_overlapped, &bytes, true)) {
            return kErrorReceive;
        }
    }
    // A completion shorter than the sender's record carries no payload; the output was sized
    // to the capacity, so the payload never exceeds it.
    if (bytes < kAddressRecordSize) {
        return 0;
    }
    // With the 12-byte address record, a completion of 20 bytes yields 8 bytes of payload.
    const uint32_t payload = std::min(bytes - kAddressRecordSize, capacity);
    if (sender != nullptr) {
        std::memcpy(sender, output.data(), kAddressRecordSize);
    }
    if (payload != 0) {
        std::memcpy(buffer, output.data() + kAddressRecordSize, payload);
    }
    *size = payload;
    return 0;
}

}  // namespace hal
