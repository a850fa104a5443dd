#ifndef VANTREL2_IMAGING_PRIMITIVES_THREECHANNELCOUNTS_H
#define VANTREL2_IMAGING_PRIMITIVES_THREECHANNELCOUNTS_H

#include <cstdint>
#include <vector>

#include "imaging/primitives/PrimitiveStatus.h"

namespace Vantrel2 {
namespace primitives {

// Exact per-value counts of the three leading bytes of 8-bit pixels, gathered region by region.
// The counts alone give every statistic of a channel: the histogram, the smallest and largest
// value present and the exact sum, so one pass over the pixels serves them all.
class ThreeChannelCounts {
  public:
    ThreeChannelCounts();

    // Counts width x height pixels of 3 (C3) or 4 (AC4, fourth byte not read) bytes whose rows
    // start srcStep bytes apart. Statuses as in StatisticsPrimitives.h; a refused region
    // counts nothing.
    int Add_8u_C3R(const uint8_t* src, int srcStep, int width, int height);
    int Add_8u_AC4R(const uint8_t* src, int srcStep, int width, int height);

    // Folds the tables of each channel together; the results below read the folded counts,
    // so they are read after the last Add and its Finish.
    void Finish();

    // Counts of byte position `channel` (0..2), value by value.
    const uint32_t* Counts(int channel) const { return &m_table[channel * kSubTables * 256]; }
    uint64_t Pixels() const { return m_pixels; }

    // The results of byte position `channel` over every pixel added: the smallest and largest
    // value present (255 and 0 when nothing was added) and the mean, the exact sum divided by
    // the pixel count in double precision, as Mean_8u_C3R gives it (0 for no pixels).
    uint8_t Min(int channel) const;
    uint8_t Max(int channel) const;
    double Mean(int channel) const;

  private:
    // Several tables per channel, taken in turn pixel by pixel, keep increments of one value
    // in neighbouring pixels from waiting on each other.
    static constexpr int kSubTables = 4;

    template <int kPixelBytes>
    int Add(const uint8_t* src, int srcStep, int width, int height);

    std::vector<uint32_t> m_table;  // channel by channel, kSubTables tables of 256 each
    uint64_t m_pixels;
};

}  // namespace primitives
}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_PRIMITIVES_THREECHANNELCOUNTS_H
