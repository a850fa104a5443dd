/*
 * Carries reads and writes of the older register protocol over the transport's packet calls. A
 * write sends header and data in one packet and then waits for its acknowledge; a read sends a
 * bare header and takes the data from the reply. Replies are matched by address and by the
 * acknowledge bit of the type, since the header has no request id. The two parse functions judge a
 * single reply, and the loops in gige_send and gige_recv go on receiving while the verdict is
 * Skip.
 */
#include "src/GigE/gige_legacy.h"

#include <cstring>
#include <vector>

#include "platform/ByteOrder.h"
#include "src/GigE/transport/gige_transport.h"

namespace {

// Only the low 16 bits of length reach the wire, so a caller that needs the full value has to
// bound it first.
void WriteHeader(uint8_t* packet, uint16_t type, uint32_t address, uint32_t length) {
    platform::StoreBe16(packet, type);
    platform::StoreBe32(packet + 2, address);
    platform::StoreBe16(packet + 6, static_cast<uint16_t>(length));
}

// Ends the caller's receive loop; result becomes the return value of the whole transaction.
GvcpAckOutcome Complete(HALError result) {
    return {GvcpStep::kComplete, result, 0};
}
// The HalOk here is only a filler: callers look at the step before they use the result.
GvcpAckOutcome Skip() {
    return {GvcpStep::kSkip, HalOk, 0};
}

// Sends the request and returns without waiting for the data. An address high word outside the
// known spaces gives HalFailed before anything is sent.
HALError SendReadRequest(void* record, uint16_t addressHigh, uint32_t address, uint32_t length) {
    const int space = hal::gige_legacy_space_code(addressHigh);
    if (space < 0) {
        return HalFailed;
    }
    // The space code fills the low byte of the type and the operation the high bits: 0x80 with a
    // read gives 0xC080.
    uint8_t packet[kGigELegacyHeaderSize];
    WriteHeader(packet, static_cast<uint16_t>(space | kGigELegacyReadType), address, length);
    return gige_send_packet(record, packet, sizeof packet);
}

}  // namespace

namespace hal {

int gige_legacy_space_code(uint16_t addressHigh) {
    switch (addressHigh) {
        case 0xD000:
            return 0x80;
        case 0xD001:
            return 0x81;
        case 0xFFFF:
            return 0x7F;
        default:
            return -1;
    }
}

GvcpAckOutcome gige_parse_legacy_read_reply(const uint8_t* reply, uint32_t received,
                                            uint32_t address, uint8_t* data, uint32_t length) {
    if (reply == nullptr || received < kGigELegacyHeaderSize) {
        return Complete(HalProtocolError);
    }
    const uint16_t type = platform::LoadBe16(reply);
    const uint32_t replyAddress = platform::LoadBe32(reply + 2);
    const uint16_t replyLength = platform::LoadBe16(reply + 6);
    // This test comes before the length checks, so that a late reply of another size is skipped
    // instead of ending the current read with a protocol error.
    if (replyAddress != address || (type & kGigELegacyWriteAckBit) != 0) {
        // A late answer to an earlier request, or a write acknowledge: not this read's reply.
        return Skip();
    }
    // The length field must agree with the bytes that arrived, but the reply may hold more than
    // was asked for. For a read of 8 bytes, 20 received bytes with a length field of 12 pass, and
    // only the first 8 data bytes are copied.
    if (replyLength != received - kGigELegacyHeaderSize || replyLength < length ||
        (length != 0 && data == nullptr)) {
        return Complete(HalProtocolError);
    }
    if (length != 0) {
        std::memcpy(data, reply + kGigELegacyHeaderSize, length);
    }
    return Complete(HalOk);
}

GvcpAckOutcome gige_parse_legacy_write_ack(const uint8_t* reply, uint32_t received,
                                           uint32_t address) {
    if (reply == nullptr || received < kGigELegacyHeaderSize) {
        return Complete(HalProtocolError);
    }
    const uint16_t type = platform::LoadBe16(reply);
    // Both the acknowledge bit and the address must match; a read reply at the same address lacks
    // the bit and is skipped.
    if ((type & kGigELegacyWriteAckBit) != 0 && platform::LoadBe32(reply + 2) == address) {
        return Complete(HalOk);
    }
    return Skip();
}

}  // namespace hal

// A nonzero read only sends the request, leaving data unused and the answer to a later receive
// such as gige_recv_poll. A write returns once its acknowledge arrives or a receive fails.
HALError gige_send(void* record, uint8_t read, uint16_t addressHigh, uint32_t address,
                   const uint8_t* data, uint32_t length) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (read != 0) {
        return SendReadRequest(record, addressHigh, address, length);
    }
    const int space = hal::gige_legacy_space_code(addressHigh);
    if (space < 0) {
        return HalFailed;
    }
    // Keeps header and data together within 65535 bytes, so the length also fits its 16-bit header
    // field.
    if ((data == nullptr && length != 0) || length > 0xFFFF - kGigELegacyHeaderSize) {
        return HalInvalidArgument;
    }
    std::vector<uint8_t> packet(kGigELegacyHeaderSize + length);
    WriteHeader(packet.data(), static_cast<uint16_t>(space | kGigELegacyWriteType), address,
                length);
    if (length != 0) {
        std::memcpy(packet.data() + kGigELegacyHeaderSize, data, length);
    }
    HALError result = gige_send_packet(record, packet.data(), static_cast<uint32_t>(packet.size()));
    if (result != HalOk) {
        return result;
    }
    std::vector<uint8_t> reply(kGigELegacyHeaderSize + length);
    // Each skipped reply leads to another gige_recv_ack call; the loop ends on the matching
    // acknowledge, a reply shorter than a header, or a receive error such as a time-out.
    for (;;) {
        uint32_t received = 0;
        result = hal::gige_recv_ack(record, reply.data(), static_cast<uint32_t>(reply.size()),
                                    &received);
        if (result != HalOk) {
            return result;
        }
        const GvcpAckOutcome outcome =
            hal::gige_parse_legacy_write_ack(reply.data(), received, address);
        if (outcome.step == GvcpStep::kComplete) {
            return outcome.result;
        }
    }
}

HALError gige_recv(void* record, uint16_t addressHigh, uint32_t address, uint8_t* data,
                   uint32_t length) {
    if (record == nullptr || (data == nullptr && length != 0)) {
        return HalInvalidArgument;
    }
    // The reply lands in a fixed stack buffer, so header and data together may not exceed
    // kGvcpAckBufferSize.
    if (length > kGvcpAckBufferSize - kGigELegacyHeaderSize) {
        return HalInvalidArgument;
    }
    HALError result = SendReadRequest(record, addressHigh, address, length);
    if (result != HalOk) {
        return result;
    }
    uint8_t reply[kGvcpAckBufferSize];
    for (;;) {
        uint32_t received = 0;
        result = hal::gige_recv_ack(record, reply, sizeof reply, &received);
        if (result != HalOk) {
            return result;
        }
        const GvcpAckOutcome outcome =
            hal::gige_parse_legacy_read_reply(reply, received, address, data, length);
        if (outcome.step == GvcpStep::kComplete) {
            return outcome.result;
        }
    }
}

// Sends nothing and takes exactly one packet, for a read request that has already gone out.
HALError gige_recv_poll(void* record, uint16_t addressHigh, uint32_t address, uint8_t* data,
                        uint32_t length) {
    (void)addressHigh;
    if (record == nullptr || (data == nullptr && length != 0) ||
        length > 0xFFFF - kGigELegacyHeaderSize) {
        return HalInvalidArgument;
    }
    std::vector<uint8_t> reply(kGigELegacyHeaderSize + length);
    uint32_t received = 0;
    // Answers to a broadcast read come from any camera.
    const HALError result =
        gige_recv_packet(record, reply.data(), static_cast<uint32_t>(reply.size()), &received);
    if (result != HalOk) {
        return result;
    }
    const GvcpAckOutcome outcome =
        hal::gige_parse_legacy_read_reply(reply.data(), received, address, data, length);
    // There is no loop here, so a reply to something else counts as a protocol error instead of
    // being skipped.
    return outcome.step == GvcpStep::kComplete ? outcome.result : HalProtocolError;
}
