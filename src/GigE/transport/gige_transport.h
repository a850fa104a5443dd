#ifndef VANTREL2_SRC_GIGE_TRANSPORT_GIGE_TRANSPORT_H
#define VANTREL2_SRC_GIGE_TRANSPORT_GIGE_TRANSPORT_H

#include <cstdint>

#include "src/GigE/transport/AdapterCameraInfo.h"
#include "src/GigE/transport/GigECameraInfo.h"
#include "src/shared/HALError.h"

// The UDP port of every GigE camera's control channel.
enum : uint16_t { kGigEControlPort = 3956 };

// The most ports a re-created control socket walks when its own port was taken meanwhile.
enum : uint32_t { kGigEReopenPortTries = 16 };

// True exactly when the record is non-null and marks the adapter-driver path.
bool gige_is_adapter_camera(const void* record);

// One datagram to the record's peer.
HALError gige_send_packet(void* record, const uint8_t* data, uint32_t size);

// One datagram from the network within the record's time-out (11 when none came). `*received`
// is the number of bytes that arrived; the buffer is zeroed first.
HALError gige_recv_packet(void* record, uint8_t* buffer, uint32_t size, uint32_t* received);

namespace hal {

// As gige_recv_packet, waiting at most `timeoutMs` instead of the record's time-out (the
// adapter path keeps its driver's own wait).
HALError gige_recv_packet_within(void* record, uint8_t* buffer, uint32_t size, uint32_t* received,
                                 uint32_t timeoutMs);

// As gige_recv_packet, for the acknowledge of a transaction with the record's camera: a
// datagram from any other address or port than the camera's control port is dropped and the
// wait goes on, within the deadline the record's time-out set when the call began (11 then).
HALError gige_recv_ack(void* record, uint8_t* buffer, uint32_t size, uint32_t* received);

}  // namespace hal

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

#endif  // VANTREL2_SRC_GIGE_TRANSPORT_GIGE_TRANSPORT_H
