// The message channel of socket-path cameras: the camera sends EVENT and EVENTDATA commands to
// a socket of ours, a thread acknowledges them when asked and queues them, and the caller pulls
// them one at a time.

#include "src/GigE/GigEEvents.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/ByteOrder.h"
#include "src/GigE/EventInfo.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/GigECameraInfo.h"
#include "src/GigE/transport/gige_transport.h"
#include "src/gvcp/gvcp.h"

namespace {

enum : uint32_t {
    kMessageChannelsRegister = 0x0900,
    kCapabilityRegister = 0x0934,
    kCapabilityEvents = 0x18,  // EVENT or EVENTDATA
    kMessagePortRegister = 0x0B00,
    kMessageDestinationRegister = 0x0B10,
    kMessageSourcePortRegister = 0x0B1C,
    kFirstEventPort = 9881,
    kEventPortCount = 11,
    kReceiveEntries = 10,
    kSocketBufferBytes = 0x100000,
    kReceiveWaitMs = 1000,
};

// Beyond this a wait is as good as endless, and the clock arithmetic stays in range.
constexpr uint64_t kLongestWaitMs = 100000000000ull;

GigECameraInfo* Socket(void* camera) {
    return static_cast<GigECameraInfo*>(static_cast<GigERecord*>(camera));
}

void SendEventAck(EventInfo* info, const sockaddr_in& destination, uint16_t command,
                  uint16_t requestId) {
    uint8_t* ack = nullptr;
    uint32_t size = 0;
    if (gvcp_build_event_ack(&ack, static_cast<uint16_t>(command + 1), requestId, 0, &size) !=
        HalOk) {
        return;
    }
    info->socket.SendTo(destination, ack, size);
    hal::gvcp_free_packet(ack);
}

// Gives a taken or flushed entry back to the receives. The caller holds the event lock.
void Repost(EventInfo* info, EventReceiveEntry* entry) REQUIRES(info->eventLock) {
    platform::MutexLock lock(info->postedLock);
    info->posted.push_back(entry);
    info->postedCondition.NotifyOne();
}

void GigEEventLoop(EventInfo* info) {
    while (!info->stop) {
        EventReceiveEntry* entry = nullptr;
        {
            platform::MutexLock lock(info->postedLock);
            info->postedCondition.Wait(lock, [&]() NO_THREAD_SAFETY_ANALYSIS {
                return !info->posted.empty() || info->stop;
            });
            if (info->stop) {
                break;
            }
            // Only this thread takes entries off the posted list; callers add at its end.
            entry = info->posted.front();
        }
        size_t received = 0;
        sockaddr_in sender{};
        const auto result = info->socket.Receive(entry->buffer.data(), entry->buffer.size(),
                                                 kReceiveWaitMs, &received, &sender);
        if (result != platform::UdpSocket::ReceiveResult::kReceived) {
            continue;  // woken, timed out or failed: the stop flag decides
        }
        const EventDatagramVerdict verdict = hal::gige_check_event_datagram(
            entry->buffer.data(), received, ntohl(sender.sin_addr.s_addr), info->cameraIp);
        if (!verdict.queue) {
            continue;  // the entry stays posted for the next datagram
        }
        if (verdict.acknowledge) {
            SendEventAck(info, sender, verdict.command, verdict.requestId);
        }
        if (info->anyQueued && verdict.requestId == info->lastQueuedId) {
            continue;  // a retransmission whose acknowledge was lost: queued already
        }
        info->anyQueued = true;
        info->lastQueuedId = verdict.requestId;
        gige_reverse_bytes(entry->buffer.data() + 2, 2);
        gige_reverse_bytes(entry->buffer.data() + 4, 2);
        gige_reverse_bytes(entry->buffer.data() + 6, 2);
        entry->received = static_cast<uint32_t>(received);
        {
            platform::MutexLock lock(info->postedLock);
            info->posted.pop_front();
        }
        platform::MutexLock lock(info->eventLock);
        info->queue.push_back(entry);
        info->eventCondition.NotifyAll();
    }
}

// Holds the record for one caller of the wait, cancel or flush calls, so that a deregistration
// frees it only after every such caller has left.
class CallerHold {
  public:
    explicit CallerHold(EventInfo* info) : m_info(info) {
        platform::MutexLock lock(m_info->eventLock);
        ++m_info->callers;
    }
    ~CallerHold() {
        platform::MutexLock lock(m_info->eventLock);
        --m_info->callers;
        m_info->eventCondition.NotifyAll();
    }
    CallerHold(const CallerHold&) = delete;
    CallerHold& operator=(const CallerHold&) = delete;

  private:
    EventInfo* m_info;
};

void FreeEventInfo(EventInfo* info) {
    info->socket.Close();
    delete info;
}

}  // namespace

namespace hal {

EventDatagramVerdict gige_check_event_datagram(const uint8_t* bytes, size_t received,
                                               uint32_t senderIp, uint32_t cameraIp) {
    EventDatagramVerdict verdict;
    if (bytes == nullptr || senderIp != cameraIp || received < kGvcpHeaderSize ||
        received > EventReceiveEntry::kBufferSize || bytes[0] != 0x42) {
        return verdict;
    }
    const uint16_t command = platform::LoadBe16(bytes + 2);
    const uint16_t length = platform::LoadBe16(bytes + 4);
    if ((command != kGvcpEventCmd && command != kGvcpEventDataCmd) ||
        length != received - kGvcpHeaderSize) {
        return verdict;
    }
    verdict.queue = true;
    // The acknowledge bit asks for one whatever the other flag bits say.
    verdict.acknowledge = (bytes[1] & 0x01) != 0;
    verdict.command = command;
    verdict.requestId = platform::LoadBe16(bytes + 6);
    return verdict;
}

}  // namespace hal

bool IsMessageChannelSupported(void* camera) {
    uint32_t channels = 0;
    uint32_t capability = 0;
    return HAL_GvcpReadReg(camera, kMessageChannelsRegister, &channels) == HalOk &&
           HAL_GvcpReadReg(camera, kCapabilityRegister, &capability) == HalOk && channels > 0 &&
           (capability & kCapabilityEvents) != 0;
}

HALError HAL_GigERegisterEvent(void* camera, void** eventHandle) {
    if (camera == nullptr || eventHandle == nullptr) {
        return HalInvalidArgument;
    }
    // The message channel is a socket-path service.
    if (gige_is_adapter_camera(camera) || !IsMessageChannelSupported(camera)) {
        return HalNotSupported;
    }
    GigECameraInfo* record = Socket(camera);
    auto* info = new EventInfo;

    // The socket, on the interface that reaches the camera.
    if (!info->socket.Open(record->localAddress.sin_addr.s_addr, kFirstEventPort,
                           kEventPortCount)) {
        FreeEventInfo(info);
        return HalFailed;
    }
    info->socket.SetReceiveBufferSize(kSocketBufferBytes);
    info->localAddress = info->socket.LocalAddress();

    // The channel: where the camera sends, then where it sends from. A camera may not tell
    // its source port; its events still come, only the datagram that opens a host firewall
    // for them is not sent.
    uint32_t destination = ntohl(info->localAddress.sin_addr.s_addr);
    uint32_t port = ntohs(info->localAddress.sin_port);
    if (HAL_GvcpWriteReg(camera, kMessageDestinationRegister, &destination) != HalOk ||
        HAL_GvcpWriteReg(camera, kMessagePortRegister, &port) != HalOk) {
        FreeEventInfo(info);
        return HalFailed;
    }
    info->cameraIp = ntohl(record->cameraAddress.sin_addr.s_addr);
    uint32_t sourcePort = 0;
    if (HAL_GvcpReadReg(camera, kMessageSourcePortRegister, &sourcePort) == HalOk &&
        (sourcePort & 0xFFFF) != 0) {
        info->cameraPort = sourcePort & 0xFFFF;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(info->cameraIp);
        to.sin_port = htons(static_cast<uint16_t>(info->cameraPort));
        const uint8_t opener[4] = {};
        if (info->socket.SendTo(to, opener, sizeof opener) != sizeof opener) {
            FreeEventInfo(info);
            return HalFailed;
        }
    }

    {
        platform::MutexLock lock(info->postedLock);
        for (uint32_t i = 0; i < kReceiveEntries; ++i) {
            info->entries.push_back(std::make_unique<EventReceiveEntry>());
            info->posted.push_back(info->entries.back().get());
        }
    }
    info->stop = false;
    info->eventThread = boost::thread(GigEEventLoop, info);
    *eventHandle = info;
    return HalOk;
}

HALError HAL_GigEDeregisterEvent(void* camera, void* eventHandle) {
    if (camera == nullptr || eventHandle == nullptr) {
        return HalInvalidArgument;
    }
    auto* info = static_cast<EventInfo*>(eventHandle);
    {
        // Waiters leave with 35 now, and a wait that starts from here on answers 35 at once.
        platform::MutexLock lock(info->eventLock);
        info->closing = true;
        info->eventCondition.NotifyAll();
    }
    info->stop = true;
    {
        platform::MutexLock lock(info->postedLock);
        info->postedCondition.NotifyAll();
    }
    // A receive that a closed socket would not end on this system ends on the wake.
    info->socket.Wake();
    info->eventThread.join();
    {
        platform::MutexLock lock(info->eventLock);
        info->eventCondition.Wait(lock,
                                  [&]() NO_THREAD_SAFETY_ANALYSIS { return info->callers == 0; });
        info->queue.clear();
    }
    FreeEventInfo(info);
    return HalOk;
}

HALError HAL_GigEEventWait(void* eventHandle, void* buffer, uint32_t* size, uint32_t timeoutLow,
                           uint32_t timeoutHigh) {
    if (eventHandle == nullptr || buffer == nullptr || size == nullptr) {
        return HalInvalidArgument;
    }
    auto* info = static_cast<EventInfo*>(eventHandle);
    CallerHold hold(info);
    platform::MutexLock lock(info->eventLock);
    if (info->closing) {
        return HalNoEvent;
    }
    if (info->queue.empty()) {
        const uint64_t timeoutMs = (static_cast<uint64_t>(timeoutHigh) << 32) | timeoutLow;
        if (timeoutMs == 0) {
            return HalTimeout;
        }
        const uint64_t cancels = info->cancels;
        auto woken = [&]() NO_THREAD_SAFETY_ANALYSIS {
            return !info->queue.empty() || info->cancels != cancels || info->closing;
        };
        ++info->waiting;
        bool arrived = true;
        if (timeoutMs == ~uint64_t{0}) {
            info->eventCondition.Wait(lock, woken);
        } else {
            arrived = info->eventCondition.WaitFor(
                lock, std::chrono::milliseconds(std::min(timeoutMs, kLongestWaitMs)), woken);
        }
        --info->waiting;
        if (!arrived) {
            return HalTimeout;
        }
        if (info->queue.empty() || info->closing) {
            return HalNoEvent;
        }
    }
    EventReceiveEntry* entry = info->queue.front();
    if (*size < info->bufferSize) {
        return HalBufferTooSmall;  // the event stays for a caller with room
    }
    // Only datagrams whose length field matched what arrived were queued.
    const uint32_t payload = entry->received - kGvcpHeaderSize;
    std::memset(buffer, 0, info->bufferSize);
    std::memcpy(buffer, entry->buffer.data() + kGvcpHeaderSize, payload);
    *size = payload;
    info->queue.pop_front();
    Repost(info, entry);
    return HalOk;
}

HALError HAL_GigEEventCancelWait(void* eventHandle) {
    if (eventHandle == nullptr) {
        return HalInvalidArgument;
    }
    auto* info = static_cast<EventInfo*>(eventHandle);
    CallerHold hold(info);
    platform::MutexLock lock(info->eventLock);
    ++info->cancels;
    info->eventCondition.NotifyAll();
    return HalOk;
}

HALError HAL_GigEEventFlush(void* eventHandle) {
    if (eventHandle == nullptr) {
        return HalInvalidArgument;
    }
    auto* info = static_cast<EventInfo*>(eventHandle);
    CallerHold hold(info);
    platform::MutexLock lock(info->eventLock);
    while (!info->queue.empty()) {
        Repost(info, info->queue.front());
        info->queue.pop_front();
    }
    return HalOk;
}

HALError HAL_GigEEventGetMaxSize(void* eventHandle, uint32_t* size) {
    if (eventHandle == nullptr || size == nullptr) {
        return HalInvalidArgument;
    }
    *size = static_cast<EventInfo*>(eventHandle)->bufferSize;
    return HalOk;
}

HALError HAL_GigEEventGetId(const void* payload, uint32_t size, uint64_t* id) {
    if (payload == nullptr || size < 16 || id == nullptr) {
        return HalInvalidArgument;
    }
    *id = platform::LoadBe16(static_cast<const uint8_t*>(payload) + 2);
    return HalOk;
}

HALError HAL_GigEEventGetTimestamp(const void* payload, uint32_t size, uint64_t* timestamp) {
    if (payload == nullptr || size < 16 || timestamp == nullptr) {
        return HalInvalidArgument;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    *timestamp = (static_cast<uint64_t>(platform::LoadBe32(bytes + 8)) << 32) |
                 platform::LoadBe32(bytes + 12);
    return HalOk;
}
