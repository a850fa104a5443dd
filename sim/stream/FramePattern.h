#ifndef VANTREL2_SIM_STREAM_FRAMEPATTERN_H
#define VANTREL2_SIM_STREAM_FRAMEPATTERN_H

#include <cstddef>
#include <cstdint>

namespace sim {

// The pixels of a simulated frame: the little-endian u32 word at byte offset 4w of frame f holds
// f in its top byte and w in the low 24 bits, so a test can tell from any byte which frame it
// came from and where in the frame it belongs.
inline uint32_t PatternWord(uint32_t frame, uint64_t wordIndex) {
    return (frame << 24) | static_cast<uint32_t>(wordIndex & 0xFFFFFF);
}
inline uint8_t PatternByte(uint32_t frame, uint64_t offset) {
    return static_cast<uint8_t>(PatternWord(frame, offset / 4) >> (8 * (offset % 4)));
}

// Writes `size` bytes of frame `frame`, starting at byte `offset` of the frame.
void FillPattern(uint8_t* destination, uint32_t frame, uint64_t offset, size_t size);
// The first byte of `data` (bytes `offset` on of frame `frame`) that differs from the pattern,
// or `size` when all match.
size_t FirstPatternMismatch(const uint8_t* data, uint32_t frame, uint64_t offset, size_t size);

}  // namespace sim

#endif  // VANTREL2_SIM_STREAM_FRAMEPATTERN_H
