#ifndef VANTREL2_IMAGING_PRIMITIVES_PRIMITIVEROWKERNELS_H
#define VANTREL2_IMAGING_PRIMITIVES_PRIMITIVEROWKERNELS_H

#include <cstdint>

// One-row kernels behind the copy and colour primitives, chosen at run time: byte shuffles where
// the processor has them, plain loops otherwise. Both forms give the same bytes. Every kernel
// writes whole bytes only and never a byte its primitive leaves alone.
namespace Vantrel2 {
namespace primitives {
namespace kernels {

// dst pixel channel k = src channel order[k], three channels; src may equal dst.
void Shuffle3(const uint8_t* src, uint8_t* dst, long width, const int order[3]);
// Three channels to four: order[k] < 3 picks a source channel, 3 writes `value`.
void Shuffle3To4(const uint8_t* src, uint8_t* dst, long width, const int order[4], uint8_t value);
// First three of four channels; src and dst must not overlap.
void Drop4To3(const uint8_t* src, uint8_t* dst, long width);
// Grey into three channels, or into three channels and `value`.
void Dup1To3(const uint8_t* src, uint8_t* dst, long width);
void Dup1To4(const uint8_t* src, uint8_t* dst, long width, uint8_t value);
// Weighted sum of three channels in Q14: (w0 c0 + w1 c1 + w2 c2 + 8192) >> 14, the weights
// adding up to at most 16384.
void Weighted3To1(const uint8_t* src, uint8_t* dst, long width, const int weights[3]);

// `count` 12-bit packed pixels to 16-bit little-endian words, the sample in the high twelve
// bits: each pair b0 b1 b2 gives b0:b1[3..0]:0 and b2:b1[7..4]:0. An odd last pixel is read
// from its own two bytes; nothing past the run's (count * 3 + 1) / 2 bytes is read.
void Unpack12To16(const uint8_t* src, uint8_t* dst, uint64_t count);

}  // namespace kernels
}  // namespace primitives
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_PRIMITIVEROWKERNELS_H
