#ifndef VANTREL2_SRC_GIGE_GVSPPACKET_H
#define VANTREL2_SRC_GIGE_GVSPPACKET_H

#include <cstddef>
#include <cstdint>

namespace hal {

// The 8-byte header that opens every GVSP datagram of a standard-id stream, big-endian on the
// wire: status, block id, packet format, 24-bit packet id.
struct GvspPacketHeader {
    uint16_t status = 0;
    uint16_t blockId = 0;
    uint8_t format = 0;
    uint32_t packetId = 0;
};

enum : uint32_t {
    kGvspHeaderSize = 8,
    // IPv4, UDP and GVSP headers: what a packet-size register value holds beyond the payload.
    kGvspPacketOverhead = 36,
    kGvspStatusResent = 0x0100,
    // Answers to a resend request for packets the camera cannot send again.
    kGvspStatusPacketUnavailable = 0x800C,
    kGvspStatusResendUnavailable = 0x8011,
    kGvspStatusPacketRemoved = 0x8012,
    kGvspFormatLeader = 1,
    kGvspFormatTrailer = 2,
    kGvspFormatPayload = 3,
    // Set in the format byte by a camera in extended-id mode, whose header is laid out
    // differently: such datagrams are not ours to parse.
    kGvspExtendedIdFlag = 0x80,
};

// Reads the header of a datagram of `length` bytes; false when it is shorter than a header.
bool GvspParseHeader(const uint8_t* datagram, size_t length, GvspPacketHeader* header);

// Writes a header into the first 8 bytes of `out` (the simulated camera and the tests).
void GvspWriteHeader(uint8_t* out, const GvspPacketHeader& header);

enum : uint32_t {
    kGvspBlockOlder = 0,
    kGvspBlockSame = 1,
    kGvspBlockNewer = 2,
};

// How block `newBlock` stands to the current block `current` on the cycle 1..65535: older (a
// late packet) when it lies fewer than 50 blocks behind, the same, or newer; `distance` gets
// the steps between them in that direction.
uint32_t gige_compare_block_ids(uint16_t newBlock, uint16_t current, uint16_t* distance);

// Payload packets of one image: ceil(imageSize / payloadPerPacket), 0 when either is 0.
uint32_t gige_packets_per_image(uint32_t imageSize, uint32_t payloadPerPacket);

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GVSPPACKET_H
