/*
 * Holds one payload with its block and packet ids; copies of the record share the payload bytes.
 */
#ifndef VANTREL2_SRC_GIGE_TRANSPORT_ORIGINALPACKET_H
#define VANTREL2_SRC_GIGE_TRANSPORT_ORIGINALPACKET_H

#include <cstdint>
#include <memory>

// One captured stream payload.
struct OriginalPacket {
    uint32_t blockId = 0;
    uint32_t packetId = 0;
    uint32_t payloadLength = 0;
    std::shared_ptr<uint8_t[]> payload;
};

#endif  // VANTREL2_SRC_GIGE_TRANSPORT_ORIGINALPACKET_H
