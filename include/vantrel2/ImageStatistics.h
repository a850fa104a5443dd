#ifndef VANTREL2_IMAGESTATISTICS_H
#define VANTREL2_IMAGESTATISTICS_H

#include <memory>

#include "Error.h"
#include "Vantrel2Platform.h"

namespace Vantrel2 {

struct ImageStatisticsChannel;
class ImageStatsCalculator;

// The results of Image::CalculateStatistics, one record per channel, and the flags that say which
// records a calculation fills. Copies are shallow: a copy and its source share their records, so
// flags and results set through one are seen through the other. The container takes no lock; a
// container (and every container sharing its records) must not be used on one thread while a
// calculation writes into it on another.
//
// Every member answers ErrorOk, except that a channel outside StatisticsChannelGrey ..
// StatisticsChannelLightness answers ErrorInvalidParameter and writes nothing. Null output
// pointers are skipped.
class VT2_API ImageStatistics {
  public:
    // Each value is also the index of the channel's record.
    enum StatisticsChannel {
        StatisticsChannelGrey = 0,  // grey level of a Mono8 or Mono16 image
        StatisticsChannelRed = 1,
        StatisticsChannelGreen = 2,
        StatisticsChannelBlue = 3,
        StatisticsChannelHue = 4,  // after RGB to HLS conversion
        StatisticsChannelSaturation = 5,
        StatisticsChannelLightness = 6
    };

    ImageStatistics();
    ImageStatistics(const ImageStatistics& other);
    virtual ~ImageStatistics();
    virtual ImageStatistics& operator=(const ImageStatistics& other);

    virtual Error EnableAll();
    virtual Error DisableAll();
    virtual Error EnableGreyOnly();
    virtual Error EnableRGBOnly();
    virtual Error EnableHSLOnly();

    virtual Error SetChannelStatus(StatisticsChannel channel, bool enabled);
    virtual Error GetChannelStatus(StatisticsChannel channel, bool* enabled) const;
    // The nominal value range: 0..255 for 8-bit channels, 0..65535 for Mono16.
    virtual Error GetRange(StatisticsChannel channel, unsigned int* min, unsigned int* max) const;
    // The smallest and largest value found in the image.
    virtual Error GetPixelValueRange(StatisticsChannel channel, unsigned int* min,
                                     unsigned int* max) const;
    // The number of histogram entries that carry results: 256, or 65536 for Mono16.
    virtual Error GetNumPixelValues(StatisticsChannel channel, unsigned int* numPixelValues) const;
    virtual Error GetMean(StatisticsChannel channel, float* mean) const;
    // The record's own histogram of 65536 counts (no copy): entry v counts the pixels of value v.
    // It stays valid while any container holds the record and shows later calculations.
    virtual Error GetHistogram(StatisticsChannel channel, int** histogram) const;
    virtual Error GetStatistics(StatisticsChannel channel, unsigned int* rangeMin,
                                unsigned int* rangeMax, unsigned int* pixelValueMin,
                                unsigned int* pixelValueMax, unsigned int* numPixelValues,
                                float* mean, int** histogram) const;

  private:
    friend class ImageStatsCalculator;

    static const int kNumChannels = 7;

    ImageStatisticsChannel* Record(int channel) const;

    // Seven shared records, in channel order.
    std::shared_ptr<ImageStatisticsChannel>* m_channels;
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGESTATISTICS_H
