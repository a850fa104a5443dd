#ifndef VANTREL2_SRC_GIGE_GIGE_LEGACY_H
#define VANTREL2_SRC_GIGE_GIGE_LEGACY_H

#include <cstdint>

#include "src/gvcp/gvcp.h"
#include "src/shared/HALError.h"

// The maker's older register protocol on the camera's control port: an 8-byte header {u16 type,
// u32 address, u16 length}, then the data. The data bytes travel as they are; the register
// access above converts register quadlets to host order.
enum : uint16_t {
    kGigELegacyReadType = 0xC000,
    kGigELegacyWriteType = 0x4000,
    kGigELegacyWriteAckBit = 0x0100,
};
enum : uint32_t { kGigELegacyHeaderSize = 8 };

namespace hal {

// The space code of an address high word, or -1 for a word outside the protocol's spaces.
int gige_legacy_space_code(uint16_t addressHigh);

}  // namespace hal

HALError gige_send(void* record, uint8_t read, uint16_t addressHigh, uint32_t address,
                   const uint8_t* data, uint32_t length);
HALError gige_recv(void* record, uint16_t addressHigh, uint32_t address, uint8_t* data,
                   uint32_t length);
HALError gige_recv_poll(void* record, uint16_t addressHigh, uint32_t address, uint8_t* data,
                        uint32_t length);

namespace hal {

// What one received reply means for a read of `length` bytes at `address`: Complete(0) with the
// data copied, Skip for a reply to something else, Complete(3) for a malformed reply.
GvcpAckOutcome gige_parse_legacy_read_reply(const uint8_t* reply, uint32_t received,
                                            uint32_t address, uint8_t* data, uint32_t length);
// Complete(0) for the acknowledge of a write at `address`, Skip for another reply.
GvcpAckOutcome gige_parse_legacy_write_ack(const uint8_t* reply, uint32_t received,
                                           uint32_t address);

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGE_LEGACY_H
