#ifndef VANTREL2_SRC_U3V_U3VISOREQUEST_H
#define VANTREL2_SRC_U3V_U3VISOREQUEST_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/Overlapped.h"
#include "src/shared/HALBuffer.h"

// The transfer descriptor exchanged with the host-controller driver (40 bytes, little-endian):
// 0 u32 0, 4 u32 descriptor size 40, 8 u64 time stamp (driver), 16 u32 length requested,
// 20 u32 bytes transferred (driver), 24 u64 0, 32 u64 data address.
constexpr uint32_t kU3vDescriptorSize = 40;

// One transfer of a buffer: its descriptor, a status and a data request, each with its own
// auto-reset event, and (leader and trailer only) a data area of the layer.
struct U3VTransfer {
    alignas(8) uint8_t descriptor[kU3vDescriptorSize] = {};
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
