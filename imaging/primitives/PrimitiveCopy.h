#ifndef VANTREL2_IMAGING_PRIMITIVES_PRIMITIVECOPY_H
#define VANTREL2_IMAGING_PRIMITIVES_PRIMITIVECOPY_H

#include "imaging/primitives/PrimitiveTypes.h"

// Copies, channel rearrangements and fills. Suffixes: C1/C3/C4 one, three or four interleaved
// channels; AC4 four-channel pixels whose fourth channel is not processed; P4 four planes;
// CR one channel of a multi-channel image; IR in place.
namespace Vantrel2 {
namespace primitives {

Status Copy_8u_C1R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
                   Size size);
Status Copy_8u_C3R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
                   Size size);
Status Copy_8u_C4R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst, std::ptrdiff_t dstStep,
                   Size size);

// Drops the fourth channel.
Status Copy_8u_AC4C3R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                      std::ptrdiff_t dstStep, Size size);
Status Copy_16u_AC4C3R(const uint16_t* src, std::ptrdiff_t srcStep, uint16_t* dst,
                       std::ptrdiff_t dstStep, Size size);

// Writes the first three bytes of each four-byte pixel; the fourth byte is not touched.
Status Copy_8u_C3AC4R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                      std::ptrdiff_t dstStep, Size size);

// One grey byte into all three channels.
Status Dup_8u_C1C3R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                    std::ptrdiff_t dstStep, Size size);

// Grey into the first three channels of four-byte pixels and `fourth` into the fourth.
Status Dup_8u_C1C4R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                    std::ptrdiff_t dstStep, Size size, uint8_t fourth);

// Grey into the first three bytes of four-byte pixels; the fourth byte is not touched.
Status Dup_8u_C1AC4R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                     std::ptrdiff_t dstStep, Size size);

// dst channel k = src channel order[k].
Status SwapChannels_8u_C3R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                           std::ptrdiff_t dstStep, Size size, const int order[3]);
// Three channels to four: dst channel k = src channel order[k] for order[k] 0..2, and `value`
// where order[k] is 3.
Status SwapChannels_8u_C3C4R(const uint8_t* src, std::ptrdiff_t srcStep, uint8_t* dst,
                             std::ptrdiff_t dstStep, Size size, const int order[4], uint8_t value);
Status SwapChannels_8u_C3IR(uint8_t* srcDst, std::ptrdiff_t step, Size size, const int order[3]);
Status SwapChannels_8u_C4IR(uint8_t* srcDst, std::ptrdiff_t step, Size size, const int order[4]);

// Sets one channel of four-byte pixels: dst points at that channel's byte of the first pixel,
// so only every fourth byte of a row is written and the bytes past a row's pixels stay.
Status Set_8u_C4CR(uint8_t value, uint8_t* dst, std::ptrdiff_t dstStep, Size size);

}  // namespace primitives
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_PRIMITIVECOPY_H
