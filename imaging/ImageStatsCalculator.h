#ifndef VANTREL2_IMAGING_IMAGESTATSCALCULATOR_H
#define VANTREL2_IMAGING_IMAGESTATSCALCULATOR_H

#include "Error.h"

namespace Vantrel2 {

class Image;
class ImageStatistics;

// The process-wide statistics calculator, shared by every image record.
class ImageStatsCalculator {
  public:
    ImageStatsCalculator();
    ~ImageStatsCalculator();

    Error Calculate(const Image* image, ImageStatistics* statistics);

  private:
    ImageStatsCalculator(const ImageStatsCalculator&) = delete;
    ImageStatsCalculator& operator=(const ImageStatsCalculator&) = delete;
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_IMAGESTATSCALCULATOR_H
