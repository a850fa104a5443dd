#ifndef VANTREL2_IMAGING_IMAGESTATSCALCULATOR_H
#define VANTREL2_IMAGING_IMAGESTATSCALCULATOR_H

#include <cstdint>

#include <vantrel2/Error.h>
#include <vantrel2/Image.h>
#include <vantrel2/ImageStatistics.h>
#include "platform/Mutex.h"

namespace Vantrel2 {

struct ImageStatisticsChannel;
namespace primitives {
class ThreeChannelCounts;
}

// Computes the statistics of an Image into an ImageStatistics: for each enabled channel the
// nominal range, the smallest and largest value, the number of histogram entries, the mean and
// the histogram. One calculator serves the whole process. The grey and colour paths use no
// calculator state; the HLS path owns a scratch of one block of rows kept between calls,
// guarded by m_hlsMutex, so concurrent HLS calculations take turns on it.
class ImageStatsCalculator {
  public:
    ImageStatsCalculator();
    ~ImageStatsCalculator();

    ImageStatsCalculator(const ImageStatsCalculator&) = delete;
    ImageStatsCalculator& operator=(const ImageStatsCalculator&) = delete;

    Error Calculate(const Image* image, ImageStatistics* statistics);

  private:
    Error CalculateMono8Statistics(const Image* image, ImageStatistics* statistics);
    Error CalculateMono16Statistics(const Image* image, ImageStatistics* statistics);
    Error CalculateColorStatistics(const Image* image, ImageStatistics* statistics);
    Error CalculateRgbStatistics(const Image* image, ImageStatistics* statistics);
    Error CalculateHslStatistics(const Image* image, ImageStatistics* statistics);
    // The HSL step; with `source`, also counts the image's own pixels block by block for the
    // RGB results, so that both come from one pass.
    Error CountHlsBlocks(const Image* image, ImageStatistics* statistics,
                         primitives::ThreeChannelCounts* source);
    static void SetRgbValueCounts(ImageStatistics* statistics);
    static void StoreRgbResults(const Image* image, ImageStatistics* statistics,
                                primitives::ThreeChannelCounts* counts);
    // Makes the scratch hold `rows` rows of the image's width, and gives its row step.
    void EnsureHlsBuffer(const Image* image, unsigned int rows, int* step) REQUIRES(m_hlsMutex);
    static void StoreChannelResults(ImageStatisticsChannel* channel, unsigned int rangeMin,
                                    unsigned int rangeMax, unsigned int pixelValueMin,
                                    unsigned int pixelValueMax, float mean);

    platform::Mutex m_hlsMutex;
    uint8_t* hlsBuffer GUARDED_BY(m_hlsMutex);
    unsigned int hlsBufferSize GUARDED_BY(m_hlsMutex);
    int hlsBufferStep GUARDED_BY(m_hlsMutex);
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_IMAGESTATSCALCULATOR_H
