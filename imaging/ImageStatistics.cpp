/*
 * Holds image statistics, one record per channel, and gives callers access to them. Callers choose
 * channels through the enable methods, the calculator fetches the records through Record and fills
 * them in place, and the getters read out what it left. The records sit behind shared pointers, so
 * a copy of an ImageStatistics sees the same flags and results as its source. Nothing here locks,
 * so threads sharing records must synchronise themselves.
 */
#include <vantrel2/ImageStatistics.h>

#include <cstring>

#include "core/InternalError.h"
#include "imaging/ImageStatisticsChannel.h"

namespace Vantrel2 {

// The calculator calls this on disabled channels, so that figures from an earlier image do not
// linger; the flag must survive because it records the caller's choice.
void ImageStatisticsChannel::Clear() {
    rangeMin = 0;
    rangeMax = 0;
    pixelValueMin = 0;
    pixelValueMax = 0;
    numPixelValues = 0;
    mean = 0.0f;
    std::memset(histogram, 0, sizeof(histogram));
}

namespace {

// Compares as int, so a number cast to the enum is caught on either side of the valid range before
// it indexes m_channels.
bool IsChannel(ImageStatistics::StatisticsChannel channel) {
    return static_cast<int>(channel) >= ImageStatistics::StatisticsChannelGrey &&
           static_cast<int>(channel) <= ImageStatistics::StatisticsChannelLightness;
}

// A channel outside the seven records has no record to read or write.
#define VT2_CHECK_CHANNEL(channel)                                                               \
    do {                                                                                         \
        if (!IsChannel(channel)) {                                                               \
            return VT2_ERROR(ErrorInvalidParameter, "The statistics channel %d does not exist.", \
                             static_cast<int>(channel));                                         \
        }                                                                                        \
    } while (0)

}  // namespace

ImageStatistics::ImageStatistics() : m_channels(nullptr) {
    // The destructor does not run if a constructor throws, so the unique_ptr frees the array
    // should a record's allocation fail.
    std::unique_ptr<std::shared_ptr<ImageStatisticsChannel>[]> channels(
        new std::shared_ptr<ImageStatisticsChannel>[kNumChannels]);
    for (int i = 0; i < kNumChannels; ++i) {
        channels[i] = std::make_shared<ImageStatisticsChannel>();
    }
    m_channels = channels.release();
}

ImageStatistics::ImageStatistics(const ImageStatistics& other)
    : m_channels(new std::shared_ptr<ImageStatisticsChannel>[kNumChannels]) {
    for (int i = 0; i < kNumChannels; ++i) {
        // Shares the record instead of duplicating it: enabling a channel or calculating through
        // either object shows in both.
        m_channels[i] = other.m_channels[i];
    }
}

ImageStatistics::~ImageStatistics() {
    delete[] m_channels;
}

ImageStatistics& ImageStatistics::operator=(const ImageStatistics& other) {
    if (this != &other) {
        for (int i = 0; i < kNumChannels; ++i) {
            // The array is reused; a replaced record is freed here unless another ImageStatistics
            // still holds it.
            m_channels[i] = other.m_channels[i];
        }
    }
    return *this;
}

// Does no range check, so the index must lie in 0 to kNumChannels - 1. The pointer does not keep
// the record alive.
ImageStatisticsChannel* ImageStatistics::Record(int channel) const {
    return m_channels[channel].get();
}

Error ImageStatistics::EnableAll() {
    for (int i = 0; i < kNumChannels; ++i) {
        // Flags take effect at the next calculation; results already stored stay as they are.
        m_channels[i]->enabled = true;
    }
    return VT2_OK();
}

Error ImageStatistics::DisableAll() {
    for (int i = 0; i < kNumChannels; ++i) {
        m_channels[i]->enabled = false;
    }
    return VT2_OK();
}

Error ImageStatistics::EnableGreyOnly() {
    for (int i = 0; i < kNumChannels; ++i) {
        m_channels[i]->enabled = (i == StatisticsChannelGrey);
    }
    return VT2_OK();
}

Error ImageStatistics::EnableRGBOnly() {
    for (int i = 0; i < kNumChannels; ++i) {
        // Relies on green lying between red and blue in the enum.
        m_channels[i]->enabled = (i >= StatisticsChannelRed && i <= StatisticsChannelBlue);
    }
    return VT2_OK();
}

Error ImageStatistics::EnableHSLOnly() {
    for (int i = 0; i < kNumChannels; ++i) {
        // Relies on hue, saturation and lightness being the last channels in the enum.
        m_channels[i]->enabled = (i >= StatisticsChannelHue);
    }
    return VT2_OK();
}

Error ImageStatistics::SetChannelStatus(StatisticsChannel channel, bool enabled) {
    VT2_CHECK_CHANNEL(channel);
    m_channels[channel]->enabled = enabled;
    return VT2_OK();
}

Error ImageStatistics::GetChannelStatus(StatisticsChannel channel, bool* enabled) const {
    VT2_CHECK_CHANNEL(channel);
    if (enabled != nullptr) {
        *enabled = m_channels[channel]->enabled;
    }
    return VT2_OK();
}

// Gives the values the pixel format allows, not those found: for Mono8 pixels 10, 20 and 30 this
// is 0 to 255, while GetPixelValueRange gives 10 to 30.
Error ImageStatistics::GetRange(StatisticsChannel channel, unsigned int* min,
                                unsigned int* max) const {
    VT2_CHECK_CHANNEL(channel);
    if (min != nullptr) {
        *min = m_channels[channel]->rangeMin;
    }
    if (max != nullptr) {
        *max = m_channels[channel]->rangeMax;
    }
    return VT2_OK();
}

Error ImageStatistics::GetPixelValueRange(StatisticsChannel channel, unsigned int* min,
                                          unsigned int* max) const {
    VT2_CHECK_CHANNEL(channel);
    if (min != nullptr) {
        *min = m_channels[channel]->pixelValueMin;
    }
    if (max != nullptr) {
        *max = m_channels[channel]->pixelValueMax;
    }
    return VT2_OK();
}

// Counts possible values, not pixels: 256 for 8-bit data, 65536 for Mono16. It is also the number
// of histogram entries that belong to the result.
Error ImageStatistics::GetNumPixelValues(StatisticsChannel channel,
                                         unsigned int* numPixelValues) const {
    VT2_CHECK_CHANNEL(channel);
    if (numPixelValues != nullptr) {
        *numPixelValues = m_channels[channel]->numPixelValues;
    }
    return VT2_OK();
}

Error ImageStatistics::GetMean(StatisticsChannel channel, float* mean) const {
    VT2_CHECK_CHANNEL(channel);
    if (mean != nullptr) {
        *mean = m_channels[channel]->mean;
    }
    return VT2_OK();
}

// Hands out the record's own array, not a copy; a later calculation overwrites it, and it lives
// only as long as some ImageStatistics holds the record.
Error ImageStatistics::GetHistogram(StatisticsChannel channel, int** histogram) const {
    VT2_CHECK_CHANNEL(channel);
    if (histogram != nullptr) {
        *histogram = m_channels[channel]->histogram;
    }
    return VT2_OK();
}

Error ImageStatistics::GetStatistics(StatisticsChannel channel, unsigned int* rangeMin,
                                     unsigned int* rangeMax, unsigned int* pixelValueMin,
                                     unsigned int* pixelValueMax, unsigned int* numPixelValues,
                                     float* mean, int** histogram) const {
    VT2_CHECK_CHANNEL(channel);
    // The results of these calls can be dropped, since a bad channel is their only error and was
    // ruled out above; each skips null outputs.
    GetRange(channel, rangeMin, rangeMax);
    GetPixelValueRange(channel, pixelValueMin, pixelValueMax);
    GetNumPixelValues(channel, numPixelValues);
    GetMean(channel, mean);
    GetHistogram(channel, histogram);
    return VT2_OK();
}

}  // namespace Vantrel2
