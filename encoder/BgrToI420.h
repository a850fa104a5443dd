#ifndef VANTREL2_ENCODER_BGRTOI420_H
#define VANTREL2_ENCODER_BGRTOI420_H

#include <cstddef>
#include <cstdint>

namespace halvorn {

// Converts a 24-bit BGR frame (top row first, `stride` bytes per row) of even width and height
// into planar I420: a full-size Y plane of `width` bytes per row, then U and V planes of half
// width and half height. BT.601 studio range (Y 16-235, chroma 16-240), each chroma sample from
// the mean of its 2 x 2 block.
void BgrToI420(const uint8_t* bgr, size_t stride, uint32_t width, uint32_t height, uint8_t* y,
               uint8_t* u, uint8_t* v);

}  // namespace halvorn

#endif  // VANTREL2_ENCODER_BGRTOI420_H
