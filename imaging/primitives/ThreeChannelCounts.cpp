/*
 * Counts how often each byte value occurs in the first three bytes of 8-bit pixels and derives
 * minimum, maximum and mean from those counts. Add spreads neighbouring pixels over several
 * sub-tables of one flat vector, and Finish sums them into sub-table 0, which is the one that Min,
 * Max and Mean read. Regions may be added one after another, with Finish called before a result is
 * read.
 */
#include "imaging/primitives/ThreeChannelCounts.h"

#include "platform/ByteOrder.h"

namespace Vantrel2 {
namespace primitives {

ThreeChannelCounts::ThreeChannelCounts() : m_table(3 * kSubTables * 256, 0), m_pixels(0) {}

int ThreeChannelCounts::Add_8u_C3R(const uint8_t* src, int srcStep, int width, int height) {
    return Add<3>(src, srcStep, width, height);
}

int ThreeChannelCounts::Add_8u_AC4R(const uint8_t* src, int srcStep, int width, int height) {
    return Add<4>(src, srcStep, width, height);
}

template <int kPixelBytes>
int ThreeChannelCounts::Add(const uint8_t* src, int srcStep, int width, int height) {
    if (src == nullptr) {
        return StatusNullPtrErr;
    }
    if (width < 1 || height < 1) {
        return StatusSizeErr;
    }
    // Widened before multiplying, so a large width cannot overflow int. Passing this also makes
    // srcStep positive for the row offset below.
    if (static_cast<long long>(srcStep) < static_cast<long long>(width) * kPixelBytes) {
        return StatusStepErr;
    }
    // Eight pixels at a time are a whole number of 64-bit words for both pixel sizes; each
    // byte is taken out of its word instead of being loaded on its own, which leaves the load
    // ports to the table increments.
    static constexpr int kBlock = 8;
    static constexpr int kWords = kBlock * kPixelBytes / 8;
    uint32_t* table = m_table.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = src + static_cast<size_t>(y) * srcStep;
        int x = 0;
        for (; x + kBlock <= width; x += kBlock, p += kBlock * kPixelBytes) {
            uint64_t words[kWords];
            for (int w = 0; w < kWords; ++w) {
                words[w] = platform::LoadLe64(p + 8 * w);
            }
#pragma GCC unroll 32
            for (int i = 0; i < kBlock * kPixelBytes; ++i) {
                const int channel = i % kPixelBytes;
                if (channel < 3) {
                    // Traced for C3 with i = 13: channel 1 of pixel 4, so sub-table 0, taken from
                    // byte 5 of word 1 and counted at (1 * 4 + 0) * 256 + value.
                    const int sub = (i / kPixelBytes) % kSubTables;
                    const unsigned value = (words[i / 8] >> (8 * (i % 8))) & 0xFF;
                    table[(channel * kSubTables + sub) * 256 + value]++;
                }
            }
        }
        // The up to seven pixels left over go to sub-table 0; the choice does not matter once
        // Finish has summed the sub-tables.
        for (; x < width; ++x, p += kPixelBytes) {
            for (int channel = 0; channel < 3; ++channel) {
                table[channel * kSubTables * 256 + p[channel]]++;
            }
        }
    }
    m_pixels += static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    return StatusOk;
}

void ThreeChannelCounts::Finish() {
    for (int channel = 0; channel < 3; ++channel) {
        uint32_t* first = &m_table[channel * kSubTables * 256];
        for (int sub = 1; sub < kSubTables; ++sub) {
            uint32_t* other = first + sub * 256;
            for (int v = 0; v < 256; ++v) {
                first[v] += other[v];
                // Zeroed so that a further Finish, with or without another Add before it, counts
                // nothing twice.
                other[v] = 0;
            }
        }
    }
}

uint8_t ThreeChannelCounts::Min(int channel) const {
    const uint32_t* counts = Counts(channel);
    for (int v = 0; v < 256; ++v) {
        if (counts[v] != 0) {
            return static_cast<uint8_t>(v);
        }
    }
    return 255;
}

uint8_t ThreeChannelCounts::Max(int channel) const {
    const uint32_t* counts = Counts(channel);
    for (int v = 255; v >= 0; --v) {
        if (counts[v] != 0) {
            return static_cast<uint8_t>(v);
        }
    }
    return 0;
}

double ThreeChannelCounts::Mean(int channel) const {
    if (m_pixels == 0) {
        return 0;
    }
    const uint32_t* counts = Counts(channel);
    uint64_t sum = 0;
    // Starts at 1 because zero samples add nothing to the sum, though m_pixels still counts them.
    for (int v = 1; v < 256; ++v) {
        sum += static_cast<uint64_t>(v) * counts[v];
    }
    return static_cast<double>(sum) / static_cast<double>(m_pixels);
}

}  // namespace primitives
}  // namespace Vantrel2
