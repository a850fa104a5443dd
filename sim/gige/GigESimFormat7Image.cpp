/*
 * Finds the image a Format 7 camera sends by following its registers: format and mode pick an
 * inquiry register, which locates the mode's block, and the block gives region and colour coding.
 * A failed read returns false and leaves the geometry untouched.
 */
#include "sim/gige/GigESimFormat7Image.h"

#include "sim/iidc/IidcRegisters.h"

namespace sim {

namespace {

constexpr uint64_t kCsrSpace = 0xFFFFF0000000ull;
constexpr uint32_t kFormat7 = 7;

// Bits per pixel of colour coding ids 0 to 12 (Mono8 to Raw12).
uint32_t BitsPerPixel(uint32_t colorCodingId) {
    static constexpr uint32_t kBits[] = {8, 12, 16, 24, 24, 16, 48, 16, 48, 8, 16, 12, 12};
    return colorCodingId < sizeof(kBits) / sizeof(kBits[0]) ? kBits[colorCodingId] : 0;
}

}  // namespace

bool Format7ImageOf(IidcCamera& model, GigESimImageGeometry* geometry) {
    const RegisterStore& store = model.Registers();
    uint32_t format = 0, mode = 0, quadlets = 0, size = 0, coding = 0;
    if (!store.Peek(model.CsrAddress(kCurVFormat), &format) || (format >> 29) != kFormat7 ||
        !store.Peek(model.CsrAddress(kCurVMode), &mode) ||
        !store.Peek(model.CsrAddress(kVCsrInq70 + 4 * (mode >> 29)), &quadlets)) {
        return false;
    }
    // The offset is held in quadlets: 0x3C0000 becomes 0xF00000 bytes above the base.
    const uint64_t block = kCsrSpace + 4ull * quadlets;
    if (!store.Peek(block + kF7ImageSize, &size) ||
        !store.Peek(block + kF7ColorCodingId, &coding)) {
        return false;
    }
    const uint32_t bits = BitsPerPixel(coding >> 24);
    if (bits == 0) {
        return false;
    }
    geometry->width = size >> 16;
    geometry->height = size & 0xFFFF;
    // Multiplied in 64 bits before the division: 640 by 480 at 12 bits gives 460800 bytes.
    geometry->imageSize = uint64_t{bits} * geometry->width * geometry->height / 8;
    return true;
}

}  // namespace sim
