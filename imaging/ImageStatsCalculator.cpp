#include "imaging/ImageStatsCalculator.h"

#include "core/InternalError.h"

namespace Vantrel2 {

ImageStatsCalculator::ImageStatsCalculator() = default;

ImageStatsCalculator::~ImageStatsCalculator() = default;

Error ImageStatsCalculator::Calculate(const Image*, ImageStatistics*) {
    return VT2_ERROR(ErrorNotImplemented, "Image statistics are not available in this build.");
}

}  // namespace Vantrel2
