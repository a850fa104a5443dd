#ifndef VANTREL2_SRC_GIGE_GIGE_TRANSPORT_H
#define VANTREL2_SRC_GIGE_GIGE_TRANSPORT_H

#include <cstdint>

#include "src/GigE/AdapterCameraInfo.h"
#include "src/GigE/GigECameraInfo.h"
#include "src/shared/HALError.h"

// The UDP port of every GigE camera's control channel.
enum : uint16_t { GigEControlPort = 3956 };

// The most ports a re-created control socket walks when its own port was taken meanwhile.
enum : uint32_t { GigEReopenPortTries = 16 };

// True exactly when the record is non-null and marks the adapter-driver path.
bool gige_is_adapter_camera(const void* record);

// One datagram to the record's peer.
HALError gige_send_packet(void* record, const uint8_t* data, uint32_t size);

// One datagram from the network within the record's time-out (11 when none came). `*received`
// is the number of bytes that arrived; the buffer is zeroed first.
HALError gige_recv_packet(void* record, uint8_t* buffer, uint32_t size, uint32_t* received);

// As gige_recv_packet, for the acknowledge of a transaction with the record's camera: a
// datagram from any other address or port than the camera's control port is refused with 3.
HALError gige_recv_ack(void* record, uint8_t* buffer, uint32_t size, uint32_t* received);

HALError SocketSendMS(GigECameraInfo* record, const uint8_t* data, uint32_t length);
HALError gige_recv_overlapped(GigECameraInfo* record, uint8_t* buffer, uint32_t size,
                              uint32_t* received);
HALError gige_reopen_socket(GigECameraInfo* record);

HALError SarventSend(AdapterCameraInfo* record, const uint8_t* data, uint32_t size);
HALError SarventReceive(AdapterCameraInfo* record, uint8_t* buffer, uint32_t size,
                        uint32_t* received);

// 1, 2, ..., 65535, 1, ...: never 0. 0 for a null record.
uint16_t gige_next_request_id(void* record);

uint32_t gige_get_timeout(const void* record);
void gige_set_timeout(void* record, uint32_t milliseconds);
uint32_t gige_get_retries(const void* record);
void gige_set_retries(void* record, uint32_t retries);

// Reverses `length` bytes in place; a 2- or 4-byte field converts between wire and host order.
void gige_reverse_bytes(uint8_t* data, uint32_t length);

void gige_trace_socket_error(const char* function, const char* file, int line);

// Big-endian field access for the message builders and parsers.
inline uint16_t gige_load_be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t gige_load_be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void gige_store_be16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void gige_store_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

#endif  // VANTREL2_SRC_GIGE_GIGE_TRANSPORT_H
