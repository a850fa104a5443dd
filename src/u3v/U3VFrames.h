#ifndef VANTREL2_SRC_U3V_U3VFRAMES_H
#define VANTREL2_SRC_U3V_U3VFRAMES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"
#include "src/shared/HALError.h"

// Wire formats of the USB3 Vision control, stream and event channels. Every field is
// little-endian; the builders and parsers below never assume the host's byte order or alignment.

// The 12-byte header of every control command and acknowledge.
constexpr uint32_t kU3VHeaderSize = 12;
constexpr uint32_t kU3VReadCommandSize = 24;
constexpr uint32_t kU3VWriteCommandHead = 20;
// Write and pending acknowledges carry a reserved word and one 16-bit value after the header.
constexpr uint32_t kU3VShortAckSize = 16;

enum : uint16_t {
    kU3VFlagAckRequested = 0x4000,
    kU3VReadMemCommand = 0x0800,
    kU3VReadMemAck = 0x0801,
    kU3VWriteMemCommand = 0x0802,
    kU3VWriteMemAck = 0x0803,
    kU3VPendingAck = 0x0805,
    kU3VEventCommand = 0x0C00,
};

// Acknowledge status values 0 to 15 are successes; 16 and above refuse the command.
constexpr uint16_t kU3VFirstRefusingStatus = 16;

// The 32-bit value whose little-endian bytes are the first four characters of the text
// ("U3VC" -> 55 33 56 43); 0 for a null text.
uint32_t U3VMakePrefix(const char* text);

namespace hal {

// Builds the 24-byte memory-read command.
void U3VBuildReadCommand(uint8_t* out, uint16_t requestId, uint64_t address, uint16_t readLength);
// Builds the memory-write command: 20 bytes of head and the data (size + 20 bytes in all).
std::vector<uint8_t> U3VBuildWriteCommand(uint16_t requestId, uint64_t address, const void* data,
                                          uint32_t size);

}  // namespace hal

// A control command as a camera receives it.
struct U3VCommand {
    uint32_t prefix = 0;
    uint16_t flags = 0;
    uint16_t commandId = 0;
    uint16_t length = 0;  // bytes after the header
    uint16_t requestId = 0;
    uint64_t address = 0;
    uint16_t readLength = 0;        // memory reads
    const uint8_t* data = nullptr;  // memory writes: the bytes to write
    uint32_t dataSize = 0;
};

namespace hal {

// Parses a memory read or write command; false when the frame is shorter than its kind needs or
// its length field disagrees with the bytes that arrived. The prefix is reported, not checked.
bool U3VParseCommand(const uint8_t* frame, size_t size, U3VCommand* out);

}  // namespace hal

// An acknowledge as the host receives it.
struct U3VAck {
    uint32_t prefix = 0;
    uint16_t status = 0;
    uint16_t commandId = 0;
    uint16_t length = 0;  // bytes after the header, as the camera claims
    uint16_t requestId = 0;
    // Write and pending acknowledges: bytes written, or the time-out in milliseconds the camera
    // needs before its real acknowledge. Valid only when `hasShortValue`.
    uint16_t shortValue = 0;
    bool hasShortValue = false;
    const uint8_t* payload = nullptr;  // the bytes after the header that actually arrived
    uint32_t payloadSize = 0;
};

namespace hal {

// Parses an acknowledge of `size` received bytes; false when fewer than the 12 header bytes
// arrived. The length field is reported as sent: callers compare it with `payloadSize`.
bool U3VParseAck(const uint8_t* frame, size_t size, U3VAck* out);

// The verdict on the acknowledge of a memory read of `size` bytes (write of `size` bytes) sent
// with `requestId`: 0, 14 (15) for another command id, length, byte count or request id, 3 for
// a refusing status or a length field that disagrees with the bytes that arrived.
HALError U3VCheckReadAck(const U3VAck& ack, uint16_t requestId, uint32_t size);
HALError U3VCheckWriteAck(const U3VAck& ack, uint16_t requestId, uint32_t size);

// Builders of the camera's answers (the simulated camera and the tests use them).
std::vector<uint8_t> U3VBuildReadAck(uint16_t status, uint16_t requestId, const void* data,
                                     uint32_t size);
std::vector<uint8_t> U3VBuildShortAck(uint16_t status, uint16_t commandId, uint16_t requestId,
                                      uint16_t value);

}  // namespace hal

// Stream leader and trailer of one block (image payload layout).
constexpr uint32_t kU3VLeaderMagic = 0x4C563355;   // "U3VL"
constexpr uint32_t kU3VTrailerMagic = 0x54563355;  // "U3VT"
constexpr uint16_t kU3VPayloadImage = 0x0001;
constexpr uint32_t kU3VLeaderGenericSize = 20;
constexpr uint32_t kU3VImageLeaderSize = 52;
constexpr uint32_t kU3VTrailerGenericSize = 28;
constexpr uint32_t kU3VImageTrailerSize = 32;

struct U3VLeader {
    uint16_t leaderSize = 0;
    uint64_t blockId = 0;
    uint16_t payloadType = 0;
    bool hasImageInfo = false;  // the image fields below are valid
    uint64_t timestamp = 0;
    uint32_t pixelFormat = 0;
    uint32_t sizeX = 0;
    uint32_t sizeY = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint16_t paddingX = 0;
};

struct U3VTrailer {
    uint16_t trailerSize = 0;
    uint64_t blockId = 0;
    uint16_t status = 0;
    uint64_t validPayloadSize = 0;
    bool hasSizeY = false;
    uint32_t sizeY = 0;
};

namespace hal {

// False when the bytes are not a leader (trailer): wrong magic, fewer bytes than the generic
// part, or a size field below the generic part or beyond the bytes that arrived. Image fields
// are read only when the size field covers them.
bool U3VParseLeader(const uint8_t* data, size_t size, U3VLeader* out);
bool U3VParseTrailer(const uint8_t* data, size_t size, U3VTrailer* out);
std::vector<uint8_t> U3VBuildImageLeader(const U3VLeader& leader);
std::vector<uint8_t> U3VBuildImageTrailer(const U3VTrailer& trailer);

}  // namespace hal

// Event packets: the event command with one event (header, reserved, event id, time stamp,
// data).
constexpr uint32_t kU3VEventHeadSize = 24;
namespace hal {

std::vector<uint8_t> U3VBuildEventPacket(uint16_t requestId, uint16_t eventId, uint64_t timestamp,
                                         const void* data, uint32_t size);

}  // namespace hal

#endif  // VANTREL2_SRC_U3V_U3VFRAMES_H
