#ifndef VANTREL2_IMAGING_IMAGESTATISTICSCHANNEL_H
#define VANTREL2_IMAGING_IMAGESTATISTICSCHANNEL_H

namespace Vantrel2 {

// One channel's results inside an ImageStatistics; the calculator reads and writes it directly.
// A new record is all zeros, its whole histogram included.
struct ImageStatisticsChannel {
    static const unsigned int kHistogramEntries = 65536;

    bool enabled = false;
    unsigned int rangeMin = 0;
    unsigned int rangeMax = 0;
    unsigned int pixelValueMin = 0;
    unsigned int pixelValueMax = 0;
    unsigned int numPixelValues = 0;
    float mean = 0.0f;
    int histogram[kHistogramEntries] = {};

    // Everything but the enabled flag back to zero.
    void Clear();
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_IMAGESTATISTICSCHANNEL_H
