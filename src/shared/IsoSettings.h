#ifndef VANTREL2_SRC_SHARED_ISOSETTINGS_H
#define VANTREL2_SRC_SHARED_ISOSETTINGS_H

#include <cstdint>

// The stream settings the capture object fills before a stream set-up: eleven u32 words, handed
// unchanged by pointer to the set-up and by value to the clean-up.
struct IsoSettings {
    uint32_t reserved = 0;             // word 0: read by no lower layer
    uint32_t isochSpeed = 0xFFFFFFFF;  // word 1: HAL speed code; 0xFFFFFFFF while not chosen
    uint32_t bufferSize = 0;           // word 2: bytes of each image buffer
    uint32_t imageSize = 0;            // word 3: bytes of image data one buffer receives
    uint32_t numBuffers = 10;          // word 4: image buffers of the stream
    uint32_t pieceSize = 0;            // word 5: transfer size in bytes
    uint32_t piecesPerImage = 1;       // word 6: transfers per buffer
    uint32_t driverWord0 = 0;          // word 7: passed to the driver unchanged
    uint32_t driverWord1 = 16;         // word 8: passed to the driver unchanged
    uint32_t packetSize = 0;           // word 9: per-packet word; all ones: bandwidth exceeded
    // Word 10: the stream descriptor of the IEEE-1394 and USB 2 set-up. A 32-bit word cannot
    // carry a pointer here, so it holds a non-zero token while a set-up exists; the record's
    // `streamDescriptor` holds the descriptor itself.
    uint32_t halStream = 0;
};

static_assert(sizeof(IsoSettings) == 44, "eleven u32 words");

#endif  // VANTREL2_SRC_SHARED_ISOSETTINGS_H
