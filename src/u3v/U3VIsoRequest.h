#ifndef VANTREL2_SRC_U3V_U3VISOREQUEST_H
#define VANTREL2_SRC_U3V_U3VISOREQUEST_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/Overlapped.h"
#include "src/shared/HALBuffer.h"

// The transfer descriptor exchanged with the host-controller driver (40 bytes, little-endian;
// the words not named are 0).
constexpr uint32_t kU3VDescriptorSize = 40;
enum : uint32_t {
    kU3VDescriptorSizeWord = 4,   // u32: 40
    kU3VDescriptorTimeStamp = 8,  // u64: the driver's time stamp
    kU3VDescriptorLength = 16,    // u32: the length requested
    kU3VDescriptorFilled = 20,    // u32: the bytes the driver transferred
    kU3VDescriptorAddress = 32,   // u64: the data address
};

// One transfer of a buffer: its descriptor, a status and a data request, each with its own
// auto-reset event, and (leader and trailer only) a data area of the layer.
struct U3VTransfer {
    alignas(8) uint8_t descriptor[kU3VDescriptorSize] = {};
    platform::Overlapped status;
    platform::Overlapped data;
    std::vector<uint8_t> area;
    uint8_t* address = nullptr;
    uint32_t length = 0;
};

// The USB3 Vision part of one buffer's transfer request: leader, pieces, trailer, and whether
// each group is posted to the driver and not yet completed.
struct U3VIsoRequest {
    uint32_t numPieces = 0;
    uint32_t numBuffers = 0;
    HALBuffer* buffer = nullptr;
    U3VTransfer leader;
    std::vector<U3VTransfer> pieces;
    U3VTransfer trailer;
    std::atomic<uint8_t> leaderPosted{0};
    std::atomic<uint8_t> piecesPosted{0};
    std::atomic<uint8_t> trailerPosted{0};
};

#endif  // VANTREL2_SRC_U3V_U3VISOREQUEST_H
