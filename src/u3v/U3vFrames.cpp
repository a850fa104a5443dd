/*
 * Converts between USB3 Vision packets and plain structures: control commands and their
 * acknowledges, image leaders and trailers, and events. It does no input or output and keeps no
 * state beyond a constant prefix. Builders lay the fields out at fixed offsets. Parsers check
 * sizes first, fill a local structure and copy it out only on success, so a refused packet leaves
 * the caller's structure unchanged. Acknowledges are judged in two steps: U3vParseAck extracts the
 * fields, then a check function compares them with the request.
 */
#include "src/u3v/U3vFrames.h"

#include <cstring>

namespace {

// The characters give 0x43563355, with the first one in the lowest byte.
const uint32_t kControlPrefix = U3VMakePrefix("U3VC");

// Fills bytes 0 to 11, shared by commands, acknowledges and events. The second field holds flags
// in a command and the status in an acknowledge. The length counts only what follows the header.
void StoreHeader(uint8_t* p, uint16_t flagsOrStatus, uint16_t commandId, uint16_t length,
                 uint16_t requestId) {
    U3vStore32(p, kControlPrefix);
    U3vStore16(p + 4, flagsOrStatus);
    U3vStore16(p + 6, commandId);
    U3vStore16(p + 8, length);
    U3vStore16(p + 10, requestId);
}

}  // namespace

// Packs up to four characters, the first into bits 0 to 7. A shorter text leaves the upper bytes
// 0, so "U3" gives 0x3355; null gives 0.
uint32_t U3VMakePrefix(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
        // The cast through uint8_t keeps a character above 0x7F from being sign-extended over the
        // other bytes.
        value |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
    }
    return value;
}

// Writes bytes 0 to 23 without a check, so the caller must provide at least that much room.
void U3vBuildReadCommand(uint8_t* out, uint16_t requestId, uint64_t address, uint16_t readLength) {
    StoreHeader(out, kU3vFlagAckRequested, kU3vReadMemCommand,
                static_cast<uint16_t>(kU3vReadCommandSize - kU3vHeaderSize), requestId);
    U3vStore64(out + 12, address);
    U3vStore16(out + 20, 0);
    U3vStore16(out + 22, readLength);
}

std::vector<uint8_t> U3vBuildWriteCommand(uint16_t requestId, uint64_t address, const void* data,
                                          uint32_t size) {
    // The size is widened before the addition, so a huge one cannot wrap into a frame that is too
    // small.
    std::vector<uint8_t> frame(kU3vWriteCommandHead + static_cast<size_t>(size));
    // The length field is 16 bits wide: a longer write cannot be described and is sent with the
    // low bits, which no camera acknowledges as matching.
    StoreHeader(frame.data(), kU3vFlagAckRequested, kU3vWriteMemCommand,
                static_cast<uint16_t>(size + 8), requestId);
    U3vStore64(frame.data() + 12, address);
    // With null data the frame keeps its full size, and its data bytes stay 0. The length field
    // covers the 8 address bytes as well, so a 4-byte write carries 12.
    if (size != 0 && data != nullptr) {
        std::memcpy(frame.data() + kU3vWriteCommandHead, data, size);
    }
    return frame;
}

// Accepts only read and write commands. The prefix is handed over unchecked, so comparing it is up
// to the caller.
bool U3vParseCommand(const uint8_t* frame, size_t size, U3vCommand* out) {
    if (frame == nullptr || out == nullptr || size < kU3vHeaderSize + 8) {
        return false;
    }
    U3vCommand command;
    command.prefix = U3vLoad32(frame);
    command.flags = U3vLoad16(frame + 4);
    command.commandId = U3vLoad16(frame + 6);
    command.length = U3vLoad16(frame + 8);
    command.requestId = U3vLoad16(frame + 10);
    command.address = U3vLoad64(frame + 12);
    // The length must match the received bytes exactly. A write of 65530 bytes would carry 65538
    // cut to 16 bits, which is 2, and is refused here.
    if (command.length != size - kU3vHeaderSize) {
        return false;
    }
    if (command.commandId == kU3vReadMemCommand) {
        if (size != kU3vReadCommandSize) {
            return false;
        }
        command.readLength = U3vLoad16(frame + 22);
    } else if (command.commandId == kU3vWriteMemCommand) {
        // Points into the frame instead of copying, so the command must not be used after the
        // frame is gone.
        command.data = frame + kU3vWriteCommandHead;
        command.dataSize = static_cast<uint32_t>(size - kU3vWriteCommandHead);
    } else {
        return false;
    }
    *out = command;
    return true;
}

// Checks only that a header is present. The stated length and the bytes actually received are both
// passed on, and the check functions compare them. The payload points into the caller's frame.
bool U3vParseAck(const uint8_t* frame, size_t size, U3vAck* out) {
    if (frame == nullptr || out == nullptr || size < kU3vHeaderSize) {
        return false;
    }
    U3vAck ack;
    ack.prefix = U3vLoad32(frame);
    ack.status = U3vLoad16(frame + 4);
    ack.commandId = U3vLoad16(frame + 6);
    ack.length = U3vLoad16(frame + 8);
    ack.requestId = U3vLoad16(frame + 10);
    ack.payload = frame + kU3vHeaderSize;
    ack.payloadSize = static_cast<uint32_t>(size - kU3vHeaderSize);
    // Read from any acknowledge that is long enough. In a read acknowledge these bytes are
    // ordinary data, so the value has meaning only for the short form.
    if (size >= kU3vShortAckSize) {
        ack.shortValue = U3vLoad16(frame + 14);
        ack.hasShortValue = true;
    }
    *out = ack;
    return true;
}

// The order of the tests decides the error: a refusing status is reported as HalProtocolError even
// when the request id is wrong too. HalUnexpectedReadAck means a different command, size or
// request.
HALError U3vCheckReadAck(const U3vAck& ack, uint16_t requestId, uint32_t size) {
    if (ack.commandId != kU3vReadMemAck) {
        return HalUnexpectedReadAck;
    }
    if (ack.status >= kU3vFirstRefusingStatus || ack.length != ack.payloadSize) {
        return HalProtocolError;
    }
    if (ack.length != size || ack.requestId != requestId) {
        return HalUnexpectedReadAck;
    }
    return HalOk;
}

HALError U3vCheckWriteAck(const U3vAck& ack, uint16_t requestId, uint32_t size) {
    if (ack.commandId != kU3vWriteMemAck) {
        return HalUnexpectedWriteAck;
    }
    if (ack.status >= kU3vFirstRefusingStatus || ack.length != ack.payloadSize) {
        return HalProtocolError;
    }
    // The acknowledge must repeat the number of bytes written. The value has only 16 bits, so a
    // write of more than 65535 bytes can never match.
    if (!ack.hasShortValue || ack.shortValue != size || ack.requestId != requestId) {
        return HalUnexpectedWriteAck;
    }
    return HalOk;
}

// The counterpart of U3vCheckReadAck. Null data with a size other than 0 gives a payload of zeros.
std::vector<uint8_t> U3vBuildReadAck(uint16_t status, uint16_t requestId, const void* data,
                                     uint32_t size) {
    std::vector<uint8_t> frame(kU3vHeaderSize + static_cast<size_t>(size));
    StoreHeader(frame.data(), status, kU3vReadMemAck, static_cast<uint16_t>(size), requestId);
    if (size != 0 && data != nullptr) {
        std::memcpy(frame.data() + kU3vHeaderSize, data, size);
    }
    return frame;
}

std::vector<uint8_t> U3vBuildShortAck(uint16_t status, uint16_t commandId, uint16_t requestId,
                                      uint16_t value) {
    std::vector<uint8_t> frame(kU3vShortAckSize);
    // The length of 4 covers two zero bytes and the 16-bit value, placed at offset 14 where
    // U3vParseAck looks for it.
    StoreHeader(frame.data(), status, commandId, 4, requestId);
    U3vStore16(frame.data() + 12, 0);
    U3vStore16(frame.data() + 14, value);
    return frame;
}

// The data may be longer than the leader, as with a receive area of a full packet. The stated size
// must lie between the generic size and the bytes available.
bool U3vParseLeader(const uint8_t* data, size_t size, U3vLeader* out) {
    if (data == nullptr || out == nullptr || size < kU3vLeaderGenericSize ||
        U3vLoad32(data) != kU3vLeaderMagic) {
        return false;
    }
    U3vLeader leader;
    leader.leaderSize = U3vLoad16(data + 6);
    if (leader.leaderSize < kU3vLeaderGenericSize || leader.leaderSize > size) {
        return false;
    }
    leader.blockId = U3vLoad64(data + 8);
    leader.payloadType = U3vLoad16(data + 18);
    // Image fields are read only if the payload type says image and the leader is long enough to
    // hold them. Otherwise the parse still succeeds with the generic fields alone.
    if (leader.payloadType == kU3vPayloadImage && leader.leaderSize >= kU3vImageLeaderSize) {
        leader.hasImageInfo = true;
        leader.timestamp = U3vLoad64(data + 20);
        leader.pixelFormat = U3vLoad32(data + 28);
        leader.sizeX = U3vLoad32(data + 32);
        leader.sizeY = U3vLoad32(data + 36);
        leader.offsetX = U3vLoad32(data + 40);
        leader.offsetY = U3vLoad32(data + 44);
        leader.paddingX = U3vLoad16(data + 48);
    }
    *out = leader;
    return true;
}

// Bounds the stated size as U3vParseLeader does. The status is passed on, not judged, so a true
// result does not mean that the image is good.
bool U3vParseTrailer(const uint8_t* data, size_t size, U3vTrailer* out) {
    if (data == nullptr || out == nullptr || size < kU3vTrailerGenericSize ||
        U3vLoad32(data) != kU3vTrailerMagic) {
        return false;
    }
    U3vTrailer trailer;
    trailer.trailerSize = U3vLoad16(data + 6);
    if (trailer.trailerSize < kU3vTrailerGenericSize || trailer.trailerSize > size) {
        return false;
    }
    trailer.blockId = U3vLoad64(data + 8);
    trailer.status = U3vLoad16(data + 16);
    trailer.validPayloadSize = U3vLoad64(data + 20);
    // The line count is optional: a trailer that ends before it is still accepted, without
    // hasSizeY being set.
    if (trailer.trailerSize >= kU3vImageTrailerSize) {
        trailer.hasSizeY = true;
        trailer.sizeY = U3vLoad32(data + 28);
    }
    *out = trailer;
    return true;
}

// Size and payload type come from constants, so the structure's own leaderSize and payloadType are
// ignored. Bytes not written here stay 0.
std::vector<uint8_t> U3vBuildImageLeader(const U3vLeader& leader) {
    std::vector<uint8_t> out(kU3vImageLeaderSize, 0);
    U3vStore32(out.data(), kU3vLeaderMagic);
    U3vStore16(out.data() + 6, static_cast<uint16_t>(kU3vImageLeaderSize));
    U3vStore64(out.data() + 8, leader.blockId);
    U3vStore16(out.data() + 18, kU3vPayloadImage);
    U3vStore64(out.data() + 20, leader.timestamp);
    U3vStore32(out.data() + 28, leader.pixelFormat);
    U3vStore32(out.data() + 32, leader.sizeX);
    U3vStore32(out.data() + 36, leader.sizeY);
    U3vStore32(out.data() + 40, leader.offsetX);
    U3vStore32(out.data() + 44, leader.offsetY);
    U3vStore16(out.data() + 48, leader.paddingX);
    return out;
}

// Writes the long form with sizeY whatever hasSizeY says, and ignores the structure's trailerSize.
std::vector<uint8_t> U3vBuildImageTrailer(const U3vTrailer& trailer) {
    std::vector<uint8_t> out(kU3vImageTrailerSize, 0);
    U3vStore32(out.data(), kU3vTrailerMagic);
    U3vStore16(out.data() + 6, static_cast<uint16_t>(kU3vImageTrailerSize));
    U3vStore64(out.data() + 8, trailer.blockId);
    U3vStore16(out.data() + 16, trailer.status);
    U3vStore64(out.data() + 20, trailer.validPayloadSize);
    U3vStore32(out.data() + 28, trailer.sizeY);
    return out;
}

std::vector<uint8_t> U3vBuildEventPacket(uint16_t requestId, uint16_t eventId, uint64_t timestamp,
                                         const void* data, uint32_t size) {
    std::vector<uint8_t> out(kU3vEventHeadSize + static_cast<size_t>(size), 0);
    // The flags are 0, so unlike the commands an event does not carry kU3vFlagAckRequested. The
    // length is the rest of the event head plus the data.
    StoreHeader(out.data(), 0, kU3vEventCommand,
                static_cast<uint16_t>(kU3vEventHeadSize - kU3vHeaderSize + size), requestId);
    U3vStore16(out.data() + 14, eventId);
    U3vStore64(out.data() + 16, timestamp);
    if (size != 0 && data != nullptr) {
        std::memcpy(out.data() + kU3vEventHeadSize, data, size);
    }
    return out;
}
