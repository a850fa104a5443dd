/*
 * Moves single datagrams to and from a camera, taking the adapter driver or the UDP socket
 * according to the kind word at the head of the opaque record. On the socket path the receives end
 * in ReceiveWithin, which notes the sender in the record and reopens the socket after a time-out
 * or error. gige_recv_ack repeats it until the camera itself has answered or the time is spent.
 * Retries are only stored here; nothing in this code sends a packet again.
 */
#include "src/GigE/transport/gige_transport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "src/shared/HalTrace.h"

namespace {

// The handle points at the GigERecord base, so the cast goes through it. The kind is not checked:
// callers test gige_is_adapter_camera first.
GigECameraInfo* SocketRecord(void* record) {
    return static_cast<GigECameraInfo*>(static_cast<GigERecord*>(record));
}
const GigECameraInfo* SocketRecord(const void* record) {
    return static_cast<const GigECameraInfo*>(static_cast<const GigERecord*>(record));
}
AdapterCameraInfo* AdapterRecord(void* record) {
    return static_cast<AdapterCameraInfo*>(static_cast<GigERecord*>(record));
}
const AdapterCameraInfo* AdapterRecord(const void* record) {
    return static_cast<const AdapterCameraInfo*>(static_cast<const GigERecord*>(record));
}

// Writes senderAddress without a lock, relying on control transactions being serialised by the
// process-wide GigE mutex.
HALError ReceiveWithin(GigECameraInfo* record, uint8_t* buffer, uint32_t size, uint32_t* received,
                       uint32_t timeoutMs) {
    if (record == nullptr || buffer == nullptr) {
        return HalInvalidArgument;
    }
    // A datagram shorter than the buffer leaves zeros behind it, not bytes of an earlier answer.
    std::memset(buffer, 0, size);
    if (received != nullptr) {
        *received = 0;
    }
    // The copy keeps the socket object alive through the wait, even if the record lets go of it.
    std::shared_ptr<platform::UdpSocket> socket = record->socket;
    if (!socket) {
        return HalFailed;
    }
    size_t got = 0;
    sockaddr_in sender{};
    switch (socket->Receive(buffer, size, timeoutMs, &got, &sender)) {
        case platform::UdpSocket::ReceiveResult::kReceived:
            record->senderAddress = sender;
            if (received != nullptr) {
                *received = static_cast<uint32_t>(got);
            }
            return HalOk;
        case platform::UdpSocket::ReceiveResult::kTimedOut:
            // A fresh socket drops whatever a late answer of this transaction may still bring.
            gige_reopen_socket(record);
            return HalTimeout;
        // A wake-up is reported as HalFailed, not as a time-out.
        case platform::UdpSocket::ReceiveResult::kWoken:
        case platform::UdpSocket::ReceiveResult::kFailed:
            break;
    }
    // Traced before the reopen, whose own system calls may overwrite errno.
    gige_trace_socket_error("gige_recv_overlapped", __FILE__, __LINE__);
    gige_reopen_socket(record);
    return HalFailed;
}

}  // namespace

// False for null too, so the callers rule out null before they take false to mean a socket record.
bool gige_is_adapter_camera(const void* record) {
    return record != nullptr && static_cast<const GigERecord*>(record)->kind == kGigEKindAdapter;
}

HALError gige_send_packet(void* record, const uint8_t* data, uint32_t size) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (gige_is_adapter_camera(record)) {
        return SarventSend(AdapterRecord(record), data, size);
    }
    return SocketSendMS(SocketRecord(record), data, size);
}

HALError gige_recv_packet(void* record, uint8_t* buffer, uint32_t size, uint32_t* received) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (gige_is_adapter_camera(record)) {
        return SarventReceive(AdapterRecord(record), buffer, size, received);
    }
    return gige_recv_overlapped(SocketRecord(record), buffer, size, received);
}

namespace hal {

// timeoutMs serves this one socket receive; the record's stored time-out stays as it is, and the
// adapter path is not given the value.
HALError gige_recv_packet_within(void* record, uint8_t* buffer, uint32_t size, uint32_t* received,
                                 uint32_t timeoutMs) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (gige_is_adapter_camera(record)) {
        return SarventReceive(AdapterRecord(record), buffer, size, received);
    }
    return ReceiveWithin(SocketRecord(record), buffer, size, received, timeoutMs);
}

HALError gige_recv_ack(void* record, uint8_t* buffer, uint32_t size, uint32_t* received) {
    if (record == nullptr || gige_is_adapter_camera(record)) {
        // The adapter driver delivers only what its channel's peer sent.
        return gige_recv_packet(record, buffer, size, received);
    }
    // A bus record's cameraAddress is the broadcast address, which no answer has as its source, so
    // its answers would all be dropped here; gige_recv_packet takes them.
    GigECameraInfo* camera = SocketRecord(record);
    // Datagrams from other sources on the control port (another application's, a late
    // broadcast answer) are dropped, but they do not buy the camera more time: the wait ends at
    // the deadline of the first receive.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(camera->timeoutMs.load());
    for (;;) {
        // Rounded up so the last fraction still counts: with 0.4 ms left the wait is 1 ms, where
        // rounding down would give 0 and end early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Reached when dropped datagrams have used up the time, or at once for a time-out of 0.
        // ReceiveWithin did not time out itself, so its reopen and zero count are repeated here.
        if (left.count() <= 0) {
            gige_reopen_socket(camera);
            if (received != nullptr) {
                *received = 0;
            }
            return HalTimeout;
        }
        const HALError result =
            ReceiveWithin(camera, buffer, size, received, static_cast<uint32_t>(left.count()));
        if (result != HalOk) {
            return result;
        }
        // Both sides are in network byte order and compare directly. The right address with
        // another port is still dropped, and the loop waits for what is left.
        if (camera->senderAddress.sin_addr.s_addr == camera->cameraAddress.sin_addr.s_addr &&
            camera->senderAddress.sin_port == camera->cameraAddress.sin_port) {
            return HalOk;
        }
    }
}

}  // namespace hal

HALError SocketSendMS(GigECameraInfo* record, const uint8_t* data, uint32_t length) {
    if (record == nullptr || data == nullptr) {
        return HalInvalidArgument;
    }
    std::shared_ptr<platform::UdpSocket> socket = record->socket;
    if (!socket) {
        return HalProtocolError;
    }
    const long sent = socket->SendTo(record->cameraAddress, data, length);
    // Any count other than the full length is a failure, a partial send included.
    if (sent != static_cast<long>(length)) {
        gige_trace_socket_error(__func__, __FILE__, __LINE__);
        return HalProtocolError;
    }
    return HalOk;
}

HALError gige_recv_overlapped(GigECameraInfo* record, uint8_t* buffer, uint32_t size,
                              uint32_t* received) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    return ReceiveWithin(record, buffer, size, received, record->timeoutMs.load());
}

// Reopens the same UdpSocket object, so record->socket stays valid for whoever shares it.
HALError gige_reopen_socket(GigECameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    std::shared_ptr<platform::UdpSocket> socket = record->socket;
    if (!socket) {
        return HalFailed;
    }
    // The same local port first, so the camera still knows this host as its primary
    // application; only a port taken meanwhile moves the channel on.
    if (!socket->Reopen(kGigEReopenPortTries)) {
        gige_trace_socket_error(__func__, __FILE__, __LINE__);
        return HalFailed;
    }
    // The broadcast option belongs to a single system socket, so a new one needs it set again;
    // without it a bus record could not send to its broadcast address.
    socket->SetBroadcast(true);
    // A bus socket sits on its interface's wildcard address; its record keeps the interface's.
    sockaddr_in bound = socket->LocalAddress();
    if (bound.sin_addr.s_addr == htonl(INADDR_ANY)) {
        bound.sin_addr = record->localAddress.sin_addr;
    }
    // The port comes from the new binding, since the walk may have moved it.
    record->localAddress = bound;
    return HalOk;
}

uint16_t gige_next_request_id(void* record) {
    if (record == nullptr) {
        return 0;
    }
    if (gige_is_adapter_camera(record)) {
        AdapterCameraInfo* adapter = AdapterRecord(record);
        std::lock_guard<std::mutex> hold(adapter->requestLock);
        // 65535 wraps to 0 and is stepped on to 1. This counter starts at 1, so the first id is 2;
        // a socket record starts at 0 and gives 1 first.
        if (++adapter->requestId == 0) {
            ++adapter->requestId;
        }
        return adapter->requestId;
    }
    GigECameraInfo* camera = SocketRecord(record);
    // Held through the return, so no other thread can step the counter before its value is copied.
    std::lock_guard<std::mutex> hold(camera->requestLock);
    if (++camera->requestCounter == 0) {
        ++camera->requestCounter;
    }
    return camera->requestCounter;
}

uint32_t gige_get_timeout(const void* record) {
    if (record == nullptr) {
        return 0;
    }
    return gige_is_adapter_camera(record) ? AdapterRecord(record)->timeoutMs.load()
                                          : SocketRecord(record)->timeoutMs.load();
}

// Stored as given, without the constructor's change of 0 to 100: on a socket record, 0 makes
// gige_recv_ack time out at once.
void gige_set_timeout(void* record, uint32_t milliseconds) {
    if (record == nullptr) {
        return;
    }
    if (gige_is_adapter_camera(record)) {
        AdapterRecord(record)->timeoutMs = milliseconds;
    } else {
        SocketRecord(record)->timeoutMs = milliseconds;
    }
}

// 0 for a null record looks the same as a record set to no retries.
uint32_t gige_get_retries(const void* record) {
    if (record == nullptr) {
        return 0;
    }
    return gige_is_adapter_camera(record) ? AdapterRecord(record)->retries.load()
                                          : SocketRecord(record)->retries.load();
}

// 0xFFFFFFFF is stored as a plain count here; only the constructor turns it into 3.
void gige_set_retries(void* record, uint32_t retries) {
    if (record == nullptr) {
        return;
    }
    if (gige_is_adapter_camera(record)) {
        AdapterRecord(record)->retries = retries;
    } else {
        SocketRecord(record)->retries = retries;
    }
}

void gige_reverse_bytes(uint8_t* data, uint32_t length) {
    // Length 0 must leave here, because length - 1 would wrap to 0xFFFFFFFF and the swap would run
    // far outside the data.
    if (data == nullptr || length < 2) {
        return;
    }
    // The ends swap inwards until they meet: 11 22 33 44 becomes 44 33 22 11, and the middle byte
    // of an odd length stays.
    for (uint32_t i = 0, j = length - 1; i < j; ++i, --j) {
        const uint8_t byte = data[i];
        data[i] = data[j];
        data[j] = byte;
    }
}

// Reads errno itself, so call it straight after the failed socket call, before anything else can
// change the value.
void gige_trace_socket_error(const char* function, const char* file, int line) {
    HAL_TraceError(function, static_cast<uint32_t>(errno), file, line);
}
