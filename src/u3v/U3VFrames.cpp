/*
 * Turns control commands, acknowledges, stream leaders and trailers, and event packets into bytes
 * and back, with each field stored or loaded at a fixed offset. The functions keep no state
 * between calls. Parsers check the sizes before they read, fill a local result and copy it out
 * only on success, so a failed parse leaves the caller's structure as it was. Parsed commands and
 * acknowledges point into the received frame, which must outlive them. Judging an acknowledge is a
 * separate step: parse it first, then pass it to the read or write check with the request id and
 * size that were sent.
 */
#include "src/u3v/U3VFrames.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace {

const uint32_t kControlPrefix = U3VMakePrefix("U3VC");

// Needs 12 writable bytes. The word at offset 4 holds flags in a command and the status in an
// acknowledge, and the length counts only the bytes after the header.
void StoreHeader(uint8_t* p, uint16_t flagsOrStatus, uint16_t commandId, uint16_t length,
                 uint16_t requestId) {
    platform::StoreLe32(p, kControlPrefix);
    platform::StoreLe16(p + 4, flagsOrStatus);
    platform::StoreLe16(p + 6, commandId);
    platform::StoreLe16(p + 8, length);
    platform::StoreLe16(p + 10, requestId);
}

}  // namespace

// Character i lands in bits 8i to 8i+7, so "U3VC" gives 0x43563355. A shorter text leaves the
// upper bytes 0: "U3" gives 0x3355. The cast to an unsigned byte keeps a character above 0x7F from
// spreading its sign bit over the higher ones.
uint32_t U3VMakePrefix(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
    }
    return value;
}

namespace hal {

// The caller provides 24 bytes. The length field is 12: 8 for the address, 2 reserved and 2 for
// the count of bytes to read.
void U3VBuildReadCommand(uint8_t* out, uint16_t requestId, uint64_t address, uint16_t readLength) {
    StoreHeader(out, kU3VFlagAckRequested, kU3VReadMemCommand,
                static_cast<uint16_t>(kU3VReadCommandSize - kU3VHeaderSize), requestId);
    platform::StoreLe64(out + 12, address);
    platform::StoreLe16(out + 20, 0);
    platform::StoreLe16(out + 22, readLength);
}

std::vector<uint8_t> U3VBuildWriteCommand(uint16_t requestId, uint64_t address, const void* data,
                                          uint32_t size) {
    // A write of 4 bytes makes a 24-byte frame whose length field is 12, the address plus the
    // data. The vector starts zeroed, so a null data pointer with a size sends zeros.
    std::vector<uint8_t> frame(kU3VWriteCommandHead + static_cast<size_t>(size));
    // The length field is 16 bits wide: a longer write cannot be described and is sent with the
    // low bits, which no camera acknowledges as matching.
    StoreHeader(frame.data(), kU3VFlagAckRequested, kU3VWriteMemCommand,
                static_cast<uint16_t>(size + 8), requestId);
    platform::StoreLe64(frame.data() + 12, address);
    if (size != 0 && data != nullptr) {
        std::memcpy(frame.data() + kU3VWriteCommandHead, data, size);
    }
    return frame;
}

// The first check covers the header and the address, which both kinds share, so the loads below
// stay inside the frame and the subtraction cannot wrap.
bool U3VParseCommand(const uint8_t* frame, size_t size, U3VCommand* out) {
    if (frame == nullptr || out == nullptr || size < kU3VHeaderSize + 8) {
        return false;
    }
    U3VCommand command;
    command.prefix = platform::LoadLe32(frame);
    command.flags = platform::LoadLe16(frame + 4);
    command.commandId = platform::LoadLe16(frame + 6);
    command.length = platform::LoadLe16(frame + 8);
    command.requestId = platform::LoadLe16(frame + 10);
    command.address = platform::LoadLe64(frame + 12);
    // A 24-byte frame must claim 12. Padding after the command is refused just like a truncated
    // frame.
    if (command.length != size - kU3VHeaderSize) {
        return false;
    }
    if (command.commandId == kU3VReadMemCommand) {
        if (size != kU3VReadCommandSize) {
            return false;
        }
        command.readLength = platform::LoadLe16(frame + 22);
    } else if (command.commandId == kU3VWriteMemCommand) {
        // Borrowed from the frame, not copied. The size is at least 20 here, so a write without
        // data gives a count of 0.
        command.data = frame + kU3VWriteCommandHead;
        command.dataSize = static_cast<uint32_t>(size - kU3VWriteCommandHead);
    } else {
        return false;
    }
    *out = command;
    return true;
}

bool U3VParseAck(const uint8_t* frame, size_t size, U3VAck* out) {
    if (frame == nullptr || out == nullptr || size < kU3VHeaderSize) {
        return false;
    }
    U3VAck ack;
    ack.prefix = platform::LoadLe32(frame);
    ack.status = platform::LoadLe16(frame + 4);
    ack.commandId = platform::LoadLe16(frame + 6);
    ack.length = platform::LoadLe16(frame + 8);
    ack.requestId = platform::LoadLe16(frame + 10);
    ack.payload = frame + kU3VHeaderSize;
    ack.payloadSize = static_cast<uint32_t>(size - kU3VHeaderSize);
    // Decided by size alone: a read acknowledge with 4 or more data bytes also gets a short value,
    // made of its third and fourth data bytes. The command id tells whether it has a meaning.
    if (size >= kU3VShortAckSize) {
        ack.shortValue = platform::LoadLe16(frame + 14);
        ack.hasShortValue = true;
    }
    *out = ack;
    return true;
}

// The order of the tests picks the error. Another command id, such as a pending acknowledge, is
// reported first; a refusal comes next, even under a wrong request id; a mismatch of size or id
// comes last. Status 15 passes and 16 does not.
HALError U3VCheckReadAck(const U3VAck& ack, uint16_t requestId, uint32_t size) {
    if (ack.commandId != kU3VReadMemAck) {
        return HalUnexpectedReadAck;
    }
    if (ack.status >= kU3VFirstRefusingStatus || ack.length != ack.payloadSize) {
        return HalProtocolError;
    }
    if (ack.length != size || ack.requestId != requestId) {
        return HalUnexpectedReadAck;
    }
    return HalOk;
}

HALError U3VCheckWriteAck(const U3VAck& ack, uint16_t requestId, uint32_t size) {
    if (ack.commandId != kU3VWriteMemAck) {
        return HalUnexpectedWriteAck;
    }
    if (ack.status >= kU3VFirstRefusingStatus || ack.length != ack.payloadSize) {
        return HalProtocolError;
    }
    // The acknowledge carries a count instead of data, so its length is not compared with the
    // size. The 16-bit count is compared with the full 32-bit size: a write of 65540 bytes is not
    // matched by a count of 4.
    if (!ack.hasShortValue || ack.shortValue != size || ack.requestId != requestId) {
        return HalUnexpectedWriteAck;
    }
    return HalOk;
}

// A null data pointer with a size leaves zeros in the payload. The status is independent of the
// data, so a refusal can carry bytes too.
std::vector<uint8_t> U3VBuildReadAck(uint16_t status, uint16_t requestId, const void* data,
                                     uint32_t size) {
    std::vector<uint8_t> frame(kU3VHeaderSize + static_cast<size_t>(size));
    StoreHeader(frame.data(), status, kU3VReadMemAck, static_cast<uint16_t>(size), requestId);
    if (size != 0 && data != nullptr) {
        std::memcpy(frame.data() + kU3VHeaderSize, data, size);
    }
    return frame;
}

// The length is 4, a reserved word and the value, whichever command id the caller gives. A value
// of 300 is stored as 2C 01 in bytes 14 and 15.
std::vector<uint8_t> U3VBuildShortAck(uint16_t status, uint16_t commandId, uint16_t requestId,
                                      uint16_t value) {
    std::vector<uint8_t> frame(kU3VShortAckSize);
    StoreHeader(frame.data(), status, commandId, 4, requestId);
    platform::StoreLe16(frame.data() + 12, 0);
    platform::StoreLe16(frame.data() + 14, value);
    return frame;
}

bool U3VParseLeader(const uint8_t* data, size_t size, U3VLeader* out) {
    if (data == nullptr || out == nullptr || size < kU3VLeaderGenericSize ||
        platform::LoadLe32(data) != kU3VLeaderMagic) {
        return false;
    }
    U3VLeader leader;
    leader.leaderSize = platform::LoadLe16(data + 6);
    // The size field must lie between 20 and the bytes received, which lets every later test use
    // it in place of the received size. Bytes beyond it are ignored.
    if (leader.leaderSize < kU3VLeaderGenericSize || leader.leaderSize > size) {
        return false;
    }
    leader.blockId = platform::LoadLe64(data + 8);
    leader.payloadType = platform::LoadLe16(data + 18);
    // The last field read ends at byte 49, inside the 52 bytes required. An image leader that
    // claims less still parses, but without image information.
    if (leader.payloadType == kU3VPayloadImage && leader.leaderSize >= kU3VImageLeaderSize) {
        leader.hasImageInfo = true;
        leader.timestamp = platform::LoadLe64(data + 20);
        leader.pixelFormat = platform::LoadLe32(data + 28);
        leader.sizeX = platform::LoadLe32(data + 32);
        leader.sizeY = platform::LoadLe32(data + 36);
        leader.offsetX = platform::LoadLe32(data + 40);
        leader.offsetY = platform::LoadLe32(data + 44);
        leader.paddingX = platform::LoadLe16(data + 48);
    }
    *out = leader;
    return true;
}

// Works like the leader, with a 28-byte generic part.
bool U3VParseTrailer(const uint8_t* data, size_t size, U3VTrailer* out) {
    if (data == nullptr || out == nullptr || size < kU3VTrailerGenericSize ||
        platform::LoadLe32(data) != kU3VTrailerMagic) {
        return false;
    }
    U3VTrailer trailer;
    trailer.trailerSize = platform::LoadLe16(data + 6);
    if (trailer.trailerSize < kU3VTrailerGenericSize || trailer.trailerSize > size) {
        return false;
    }
    trailer.blockId = platform::LoadLe64(data + 8);
    trailer.status = platform::LoadLe16(data + 16);
    trailer.validPayloadSize = platform::LoadLe64(data + 20);
    // A trailer names no payload type, so its size alone tells whether the height is there: with a
    // size field of 28 it is left out, even when 32 or more bytes arrived.
    if (trailer.trailerSize >= kU3VImageTrailerSize) {
        trailer.hasSizeY = true;
        trailer.sizeY = platform::LoadLe32(data + 28);
    }
    *out = trailer;
    return true;
}

// Writes size 52 and the image payload type whatever the structure says, so U3VParseLeader finds
// image information in the result. Bytes without a field stay zero.
std::vector<uint8_t> U3VBuildImageLeader(const U3VLeader& leader) {
    std::vector<uint8_t> out(kU3VImageLeaderSize, 0);
    platform::StoreLe32(out.data(), kU3VLeaderMagic);
    platform::StoreLe16(out.data() + 6, static_cast<uint16_t>(kU3VImageLeaderSize));
    platform::StoreLe64(out.data() + 8, leader.blockId);
    platform::StoreLe16(out.data() + 18, kU3VPayloadImage);
    platform::StoreLe64(out.data() + 20, leader.timestamp);
    platform::StoreLe32(out.data() + 28, leader.pixelFormat);
    platform::StoreLe32(out.data() + 32, leader.sizeX);
    platform::StoreLe32(out.data() + 36, leader.sizeY);
    platform::StoreLe32(out.data() + 40, leader.offsetX);
    platform::StoreLe32(out.data() + 44, leader.offsetY);
    platform::StoreLe16(out.data() + 48, leader.paddingX);
    return out;
}

// The height is written even when hasSizeY is false, and parsing the result sets that flag.
std::vector<uint8_t> U3VBuildImageTrailer(const U3VTrailer& trailer) {
    std::vector<uint8_t> out(kU3VImageTrailerSize, 0);
    platform::StoreLe32(out.data(), kU3VTrailerMagic);
    platform::StoreLe16(out.data() + 6, static_cast<uint16_t>(kU3VImageTrailerSize));
    platform::StoreLe64(out.data() + 8, trailer.blockId);
    platform::StoreLe16(out.data() + 16, trailer.status);
    platform::StoreLe64(out.data() + 20, trailer.validPayloadSize);
    platform::StoreLe32(out.data() + 28, trailer.sizeY);
    return out;
}

// The length field is 12 plus the data: 8 data bytes make a 32-byte packet with length 20. The id
// at 14 and the time stamp at 16 are where U3VEventGetId and U3VEventGetTimestamp read them.
std::vector<uint8_t> U3VBuildEventPacket(uint16_t requestId, uint16_t eventId, uint64_t timestamp,
                                         const void* data, uint32_t size) {
    std::vector<uint8_t> out(kU3VEventHeadSize + static_cast<size_t>(size), 0);
    StoreHeader(out.data(), 0, kU3VEventCommand,
                static_cast<uint16_t>(kU3VEventHeadSize - kU3VHeaderSize + size), requestId);
    platform::StoreLe16(out.data() + 14, eventId);
    platform::StoreLe64(out.data() + 16, timestamp);
    if (size != 0 && data != nullptr) {
        std::memcpy(out.data() + kU3VEventHeadSize, data, size);
    }
    return out;
}

}  // namespace hal
