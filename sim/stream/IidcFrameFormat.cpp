/*
 * Works out the size and period of a camera's frames from its stored format registers and passes
 * them to its frame source. CurrentFrameShape picks one of two paths by the format: a table lookup
 * for formats 0 to 2, or the mode's own register block for Format 7. Both end in the same byte
 * count, and `known` is set only there, so each early return reports an unknown shape.
 * FollowFrameShape then changes nothing in the source.
 */
#include "sim/stream/IidcFrameFormat.h"

#include "sim/iidc/IidcRegisters.h"

namespace sim {

namespace {

struct FixedMode {
    uint32_t columns;
    uint32_t rows;
    uint32_t bitsPerPixel;
};

// Formats 0, 1 and 2 by IIDC mode; a zero row is a mode the format lacks.
constexpr FixedMode kFixedModes[3][8] = {
    {{160, 120, 24},
     {320, 240, 16},
     {640, 480, 12},
     {640, 480, 16},
     {640, 480, 24},
     {640, 480, 8},
     {640, 480, 16},
     {0, 0, 0}},
    {{800, 600, 16},
     {800, 600, 24},
     {800, 600, 8},
     {1024, 768, 16},
     {1024, 768, 24},
     {1024, 768, 8},
     {800, 600, 16},
     {1024, 768, 16}},
    {{1280, 960, 16},
     {1280, 960, 24},
     {1280, 960, 8},
     {1600, 1200, 16},
     {1600, 1200, 24},
     {1600, 1200, 8},
     {1280, 960, 16},
     {1600, 1200, 16}},
};

// Rate codes 0 (1.875 fps) to 7 (240 fps), as frame periods.
constexpr uint32_t kRatePeriods[8] = {533333, 266667, 133333, 66667, 33333, 16667, 8333, 4167};

// Bits per pixel of the Format 7 colour codings the cameras offer; 0 for unknown ids.
uint32_t CodingBitsPerPixel(uint32_t id) {
    switch (id) {
        case 0:  // Mono8
        case 9:  // Raw8
            return 8;
        case 1:   // YUV411
        case 11:  // Mono12
        case 12:  // Raw12
            return 12;
        case 2:   // YUV422
        case 5:   // Mono16
        case 7:   // signed Mono16
        case 10:  // Raw16
            return 16;
        case 3:  // YUV444
        case 4:  // RGB8
            return 24;
        case 6:  // RGB16
        case 8:  // signed RGB16
            return 48;
        default:
            return 0;
    }
}

constexpr uint32_t kCyclePeriodMicroseconds = 125;
// Base address to which the quadlet offsets of the Format 7 blocks are added.
constexpr uint64_t kRegisterSpace = 0xFFFFF0000000ull;

// An undefined register counts as 0, so a camera without the format registers is taken as format
// 0, mode 0. Peek keeps these lookups out of the access log and clear of hooks and failure rules.
uint32_t Stored(IidcCamera& camera, uint64_t address) {
    uint32_t value = 0;
    return camera.Registers().Peek(address, &value) ? value : 0;
}

}  // namespace

IidcFrameShape CurrentFrameShape(IidcCamera& camera) {
    IidcFrameShape shape;
    // The fields sit in the top three bits, so mode and rate are 0 to 7 after the shift and can
    // index the eight-entry tables without a check.
    const uint32_t format = Stored(camera, camera.CsrAddress(kCurVFormat)) >> 29;
    const uint32_t mode = Stored(camera, camera.CsrAddress(kCurVMode)) >> 29;
    if (format < 3) {
        const FixedMode& fixed = kFixedModes[format][mode];
        if (fixed.columns == 0) {
            return shape;
        }
        const uint32_t rate = Stored(camera, camera.CsrAddress(kCurVFrmRate)) >> 29;
        shape.columns = fixed.columns;
        shape.rows = fixed.rows;
        shape.bitsPerPixel = fixed.bitsPerPixel;
        shape.periodMicroseconds = kRatePeriods[rate];
    } else if (format == 7) {
        const uint32_t quadletOffset = Stored(camera, camera.CsrAddress(kVCsrInq70 + 4 * mode));
        if (quadletOffset == 0) {
            return shape;
        }
        // The inquiry register holds an offset in quadlets, hence the factor 4: 0x3C0000 leads to
        // 0xFFFFF0F00000.
        const uint64_t block = kRegisterSpace + 4ull * quadletOffset;
        const uint32_t size = Stored(camera, block + kF7ImageSize);
        shape.columns = size >> 16;
        shape.rows = size & 0xFFFF;
        shape.bitsPerPixel = CodingBitsPerPixel(Stored(camera, block + kF7ColorCodingId) >> 24);
        // Columns and rows are already filled in here while `known` is still false, so callers
        // must test `known` before using the other fields.
        if (shape.bitsPerPixel == 0) {
            return shape;
        }
        const uint32_t bytesPerPacket = Stored(camera, block + kF7BytePerPacket) >> 16;
        const uint64_t bytes =
            static_cast<uint64_t>(shape.columns) * shape.rows * shape.bitsPerPixel / 8;
        // Without a packet size the period stays 0, which means full rate. Otherwise the last,
        // partly filled packet costs a whole cycle: 307200 bytes at 4000 per packet take 77
        // packets, or 9625 us.
        if (bytesPerPacket != 0) {
            const uint64_t packets = (bytes + bytesPerPacket - 1) / bytesPerPacket;
            shape.periodMicroseconds = static_cast<uint32_t>(packets * kCyclePeriodMicroseconds);
        }
    } else {
        return shape;
    }
    // Multiplied in 64 bits, because the bit count can pass 32 bits where the byte count does not:
    // 16384 x 16384 at 16 bits would wrap to 0 instead of giving 536870912 bytes.
    shape.frameBytes = static_cast<uint32_t>(static_cast<uint64_t>(shape.columns) * shape.rows *
                                             shape.bitsPerPixel / 8);
    shape.known = shape.frameBytes != 0;
    return shape;
}

void FollowFrameShape(IidcCamera& camera, FrameSource& source) {
    const IidcFrameShape shape = CurrentFrameShape(camera);
    if (!shape.known) {
        return;
    }
    // Starts from the source's present configuration, so the pixel, frame info and budget settings
    // survive; only size and period change.
    FrameSourceConfig config = source.Config();
    config.frameBytes = shape.frameBytes;
    config.periodMicroseconds = shape.periodMicroseconds;
    source.Follow(config);
}

}  // namespace sim
