#ifndef VANTREL2_SRC_GVCP_GVCP_H
#define VANTREL2_SRC_GVCP_GVCP_H

#include <cstdint>

#include "src/gvcp/HALDiscoveryAck.h"
#include "src/shared/HALError.h"

// GVCP command and acknowledge codes.
enum : uint16_t {
    kGvcpDiscoveryCmd = 0x0002,
    kGvcpDiscoveryAck = 0x0003,
    kGvcpForceIpCmd = 0x0004,
    kGvcpForceIpAck = 0x0005,
    kGvcpPacketResendCmd = 0x0040,
    kGvcpReadRegCmd = 0x0080,
    kGvcpReadRegAck = 0x0081,
    kGvcpWriteRegCmd = 0x0082,
    kGvcpWriteRegAck = 0x0083,
    kGvcpReadMemCmd = 0x0084,
    kGvcpReadMemAck = 0x0085,
    kGvcpWriteMemCmd = 0x0086,
    kGvcpWriteMemAck = 0x0087,
    kGvcpPendingAck = 0x0089,
    kGvcpEventCmd = 0x00C0,
    kGvcpEventAck = 0x00C1,
    kGvcpEventDataCmd = 0x00C2,
    kGvcpEventDataAck = 0x00C3,
};

enum : uint16_t { kGvcpStatusSuccess = 0, kGvcpStatusInvalidAddress = 0x8003 };
enum : uint8_t { kGvcpKey = 0x42, kGvcpFlagAckRequired = 0x01, kGvcpFlagAllowBroadcastAck = 0x10 };

// The GVCP capability register and its bits.
enum : uint32_t {
    kGvcpCapabilityRegister = 0x0934,
    kGvcpCapabilityConcatenation = 0x00000001,  // several operations in one READREG or WRITEREG
    kGvcpCapabilityWriteMem = 0x00000002,
    kGvcpCapabilityPacketResend = 0x00000004,
    kGvcpCapabilityPendingAck = 0x00000020,
};

enum : uint32_t {
    kGvcpHeaderSize = 8,
    kGvcpAckBufferSize = 598,
    kGvcpDiscoveryPayloadSize = 248,
    kGvcpForceIpPayloadSize = 56,
    kGvcpEventAckSize = 9,
    kGvcpResendFrameSize = 62,
    // The largest WRITEREG the standard's 540-byte command payload carries.
    kGvcpMaxWriteRegPairs = 67,
    // A camera may defer one transaction this often, and by this much in all.
    kGvcpMaxPendingAcks = 16,
    kGvcpMaxPendingMs = 10000,
};

// Builders. Packets are heap blocks that the caller frees with gvcp_free_packet.
HALError gvcp_build_command(uint8_t** packet, uint32_t* size, uint16_t command, uint8_t flags,
                            uint16_t requestId, const void* payload, uint32_t payloadLength);
HALError gvcp_alloc_ack(uint8_t** buffer, uint32_t* size, uint32_t ignored);
HALError gvcp_build_event_ack(uint8_t** packet, uint16_t ackCode, uint16_t ackId, uint16_t status,
                              uint32_t* size);
HALError gvcp_build_resend_frame(const uint8_t cameraMac[6], const uint8_t hostMac[6],
                                 uint32_t cameraIp, uint32_t hostIp, uint16_t hostPort,
                                 uint16_t streamChannel, uint8_t frame[62]);
namespace hal {

void gvcp_free_packet(uint8_t* packet);

}  // namespace hal

// Transactions over a camera or bus record (socket or adapter path).
HALError gvcp_read_reg(void* record, uint32_t firstAddress, uint32_t* values, uint32_t count,
                       uint16_t requestId);
HALError gvcp_write_reg(void* record, uint32_t firstAddress, const uint32_t* values, uint32_t count,
                        uint16_t requestId);
HALError gvcp_read_mem(void* record, uint32_t address, uint8_t* data, uint32_t byteCount,
                       uint16_t requestId);
HALError gvcp_write_mem(void* record, uint32_t address, const uint8_t* data, uint32_t byteCount,
                        uint16_t requestId);
// DISCOVERY through a bus or camera record: the acknowledges that come until none has come for
// one time-out of the record. `*count` in: the array's capacity; out: the acknowledges
// received, 23 when that is more than the capacity (the first `capacity` are stored).
// Datagrams that are not a discovery acknowledge are skipped.
HALError gvcp_discovery(void* record, HALDiscoveryAck* array, uint32_t* count);
// FORCEIP, values in host order: 0 for a FORCEIP acknowledge of status 0 within the record's
// time-out, 3 for one of another status, 11 for none; other datagrams are skipped.
HALError gvcp_force_ip(void* record, uint16_t macHigh, uint32_t macLow, uint32_t ip, uint32_t mask,
                       uint32_t gateway);

// What one received datagram means for the transaction waiting on it. The parsers read only
// the `received` bytes that arrived and write at most what the caller asked for.
enum class GvcpStep { kComplete, kSkip, kPending };
struct GvcpAckOutcome {
    GvcpStep step;
    HALError result;     // for Complete
    uint32_t pendingMs;  // for Pending: the camera's time to completion
};

namespace hal {

GvcpAckOutcome gvcp_parse_read_reg_ack(const uint8_t* ack, uint32_t received, uint16_t requestId,
                                       uint32_t* values, uint32_t count);
// A WRITEREG acknowledge counts the pairs the camera wrote (its index field): fewer than the
// `pairs` sent is a failure, with `*written` (when not null) the index of the first pair not
// written.
GvcpAckOutcome gvcp_parse_write_reg_ack(const uint8_t* ack, uint32_t received, uint16_t requestId,
                                        uint32_t pairs, uint32_t* written = nullptr);
GvcpAckOutcome gvcp_parse_read_mem_ack(const uint8_t* ack, uint32_t received, uint16_t requestId,
                                       uint8_t* data, uint32_t byteCount);
GvcpAckOutcome gvcp_parse_write_mem_ack(const uint8_t* ack, uint32_t received, uint16_t requestId);
// 0 with `*out` filled for a DISCOVERY_ACK of id 1 and status 0 carrying the whole payload;
// 3 for anything else.
HALError gvcp_parse_discovery_ack(const uint8_t* ack, uint32_t received, HALDiscoveryAck* out);
// 0 for a FORCEIP_ACK of id 1 and status 0, else 3.
HALError gvcp_parse_force_ip_ack(const uint8_t* ack, uint32_t received);
// What one datagram on a bus socket means for a FORCEIP waiting there: Skip for anything but
// a FORCEIP acknowledge of id 1, else Complete with gvcp_parse_force_ip_ack's verdict.
GvcpAckOutcome gvcp_parse_force_ip_reply(const uint8_t* ack, uint32_t received);

}  // namespace hal

#endif  // VANTREL2_SRC_GVCP_GVCP_H
