/*
 * Converts the 8-byte GVSP header between wire bytes and GvspPacketHeader, orders wrapping 16-bit
 * block ids and works out how many payload packets an image takes. The functions share no state,
 * and each result depends on the arguments alone.
 */
#include "src/GigE/GvspPacket.h"

#include "platform/ByteOrder.h"

namespace hal {

bool GvspParseHeader(const uint8_t* datagram, size_t length, GvspPacketHeader* header) {
    if (datagram == nullptr || length < kGvspHeaderSize) {
        return false;
    }
    header->status = platform::LoadBe16(datagram);
    header->blockId = platform::LoadBe16(datagram + 2);
    // Format and packet id share one big-endian word: 0x03000005 gives format 3 and packet id 5.
    const uint32_t formatAndId = platform::LoadBe32(datagram + 4);
    header->format = static_cast<uint8_t>(formatAndId >> 24);
    header->packetId = formatAndId & 0xFFFFFF;
    return true;
}

void GvspWriteHeader(uint8_t* out, const GvspPacketHeader& header) {
    platform::StoreBe16(out, header.status);
    platform::StoreBe16(out + 2, header.blockId);
    platform::StoreBe32(
        out + 4, (static_cast<uint32_t>(header.format) << 24) | (header.packetId & 0xFFFFFF));
}

uint32_t gige_compare_block_ids(uint16_t newBlock, uint16_t current, uint16_t* distance) {
    constexpr uint32_t kCycle = 65535;  // ids run 1..65535; 0 is never a block
    constexpr uint32_t kLateWindow = 50;
    uint32_t result = kGvspBlockSame;
    uint32_t steps = 0;
    if (newBlock != current) {
        // Adding kCycle first keeps the unsigned difference from going below zero. With current 1
        // and newBlock 65535 this gives 1, so the block is older by one step across the wrap.
        const uint32_t backward = (kCycle + current - newBlock) % kCycle;
        if (backward != 0 && backward < kLateWindow) {
            result = kGvspBlockOlder;
            steps = backward;
        } else {
            result = kGvspBlockNewer;
            steps = (kCycle + newBlock - current) % kCycle;
        }
    }
    if (distance != nullptr) {
        *distance = static_cast<uint16_t>(steps);
    }
    return result;
}

uint32_t gige_packets_per_image(uint32_t imageSize, uint32_t payloadPerPacket) {
    if (imageSize == 0 || payloadPerPacket == 0) {
        return 0;
    }
    // The 64-bit sum cannot wrap for a large imageSize. 1000 bytes at 400 per packet give 1399 /
    // 400 = 3.
    return static_cast<uint32_t>((static_cast<uint64_t>(imageSize) + payloadPerPacket - 1) /
                                 payloadPerPacket);
}

}  // namespace hal
