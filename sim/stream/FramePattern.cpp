/*
 * Fills a buffer with the frame pattern and checks received bytes against it, both by position in
 * the frame, so a piece may start at any offset.
 */
#include "sim/stream/FramePattern.h"

#include <cstring>

namespace sim {

void FillPattern(uint8_t* destination, uint32_t frame, uint64_t offset, size_t size) {
    size_t done = 0;
    // Offset 6, size 9: bytes 6 and 7 singly, the word at 8, then bytes 12 to 14 singly.
    while (done < size && (offset + done) % 4 != 0) {
        destination[done] = PatternByte(frame, offset + done);
        ++done;
    }
    for (; size - done >= 4; done += 4) {
        const uint32_t word = PatternWord(frame, (offset + done) / 4);
        std::memcpy(destination + done, &word, 4);  // little-endian machine
    }
    for (; done < size; ++done) {
        destination[done] = PatternByte(frame, offset + done);
    }
}

size_t FirstPatternMismatch(const uint8_t* data, uint32_t frame, uint64_t offset, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != PatternByte(frame, offset + i)) {
            return i;
        }
    }
    return size;
}

}  // namespace sim
