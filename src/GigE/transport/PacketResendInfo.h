#ifndef VANTREL2_SRC_GIGE_TRANSPORT_PACKETRESENDINFO_H
#define VANTREL2_SRC_GIGE_TRANSPORT_PACKETRESENDINFO_H

#include <cstdint>

// Packet-resend settings of one host interface, copied into a stream when it starts.
struct PacketResendInfo {
    uint32_t enabled = 0;  // only the low byte is tested
    uint32_t maxPackets = 10;
    uint32_t timeoutMs = 100;
    uint32_t maxBlockAge = 2;
};

#endif  // VANTREL2_SRC_GIGE_TRANSPORT_PACKETRESENDINFO_H
