#include "imaging/ImageStatsCalculator.h"

#include <algorithm>
#include <climits>
#include <numeric>
#include <vector>

#include "core/ImageAccess.h"
#include "core/InternalError.h"
#include "imaging/ImageStatisticsChannel.h"
#include "imaging/primitives/HlsPrimitives.h"
#include "imaging/primitives/PrimitiveMemory.h"
#include "imaging/primitives/StatisticsPrimitives.h"
#include "imaging/primitives/ThreeChannelCounts.h"

namespace Vantrel2 {

namespace {

using primitives::StatusOk;

// Levels 0, 1, ..., n: histogram entry v counts exactly the pixels of value v. Built once.
const int* HistogramLevels8() {
    static const std::vector<int> levels = [] {
        std::vector<int> l(257);
        std::iota(l.begin(), l.end(), 0);
        return l;
    }();
    return levels.data();
}

const int* HistogramLevels16() {
    static const std::vector<int> levels = [] {
        std::vector<int> l(65537);
        std::iota(l.begin(), l.end(), 0);
        return l;
    }();
    return levels.data();
}

// Sizes beyond int become a value every primitive refuses, so they fail as a primitive failure
// instead of wrapping.
int ToInt(unsigned int value) {
    return value > INT_MAX ? -1 : static_cast<int>(value);
}

struct Geometry {
    unsigned int rows = 0;
    unsigned int cols = 0;
    unsigned int stride = 0;
    PixelFormat format = Mono8;
    const uint8_t* data = nullptr;
};

Geometry Read(const Image* image) {
    Geometry g;
    image->GetDimensions(&g.rows, &g.cols, &g.stride, &g.format);
    g.data = image->GetData();
    return g;
}

bool IsColour(PixelFormat f) {
    return f == Rgb8 || f == Bgr || f == Rgbu || f == Bgru;
}

bool IsFourByte(PixelFormat f) {
    return f == Rgbu || f == Bgru;
}

}  // namespace

#define VT2_PRIMITIVE_ERROR(text, status) \
    VT2_ERROR(ErrorImageLibraryFailure, text " Status: 0x%x.", static_cast<unsigned>(status))

ImageStatsCalculator::ImageStatsCalculator()
    : hlsBuffer(nullptr), hlsBufferSize(0), hlsBufferStep(0) {
    HistogramLevels8();
    HistogramLevels16();
}

ImageStatsCalculator::~ImageStatsCalculator() {
    if (hlsBuffer != nullptr) {
        primitives::Free(hlsBuffer);
    }
}

Error ImageStatsCalculator::Calculate(const Image* image, ImageStatistics* statistics) {
    if (image == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid image pointer.");
    }
    if (statistics == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid image statistics pointer.");
    }
    for (int i = 0; i < ImageStatistics::kNumChannels; ++i) {
        ImageStatisticsChannel* record = statistics->Record(i);
        if (!record->enabled) {
            record->Clear();
        }
    }
    const PixelFormat format = image->GetPixelFormat();
    if (format != Mono8 && format != Mono16 && !IsColour(format)) {
        return VT2_ERROR(ErrorInvalidSettings,
                         "The input pixel format cannot be used to calculate image statistics.");
    }
    if (image->GetRows() == 0 || image->GetCols() == 0 || image->GetData() == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The image holds no pixels.");
    }
    // The pixels must lie inside the buffer before any primitive reads them.
    const Error buffer = ImageAccess::CheckGeometry(*image);
    if (buffer != ErrorOk) {
        return buffer;
    }
    if (format == Mono8) {
        return CalculateMono8Statistics(image, statistics);
    }
    if (format == Mono16) {
        return CalculateMono16Statistics(image, statistics);
    }
    return CalculateColorStatistics(image, statistics);
}

Error ImageStatsCalculator::CalculateMono8Statistics(const Image* image,
                                                     ImageStatistics* statistics) {
    const Geometry g = Read(image);
    ImageStatisticsChannel* grey = statistics->Record(ImageStatistics::StatisticsChannelGrey);
    if (!grey->enabled) {
        return VT2_OK();
    }
    const int w = ToInt(g.cols), h = ToInt(g.rows), step = ToInt(g.stride);
    grey->numPixelValues = 256;
    int status = primitives::HistogramRange_8u_C1R(g.data, step, w, h, grey->histogram,
                                                   HistogramLevels8(), 257);
    if (status != StatusOk) {
        return VT2_PRIMITIVE_ERROR("Failed on IPP histogram range call.", status);
    }
    double mean = 0;
    status = primitives::Mean_8u_C1R(g.data, step, w, h, &mean);
    if (status != StatusOk) {
        return VT2_PRIMITIVE_ERROR("Failed on IPP mean call.", status);
    }
    uint8_t lo = 0, hi = 0;
    status = primitives::MinMax_8u_C1R(g.data, step, w, h, &lo, &hi);
    if (status != StatusOk) {
        return VT2_PRIMITIVE_ERROR("Failed on IPP min max call.", status);
    }
    StoreChannelResults(grey, 0, 255, lo, hi, static_cast<float>(mean));
    return VT2_OK();
}

Error ImageStatsCalculator::CalculateMono16Statistics(const Image* image,
                                                      ImageStatistics* statistics) {
    const Geometry g = Read(image);
    ImageStatisticsChannel* grey = statistics->Record(ImageStatistics::StatisticsChannelGrey);
    if (!grey->enabled) {
        return VT2_OK();
    }
    const int w = ToInt(g.cols), h = ToInt(g.rows), step = ToInt(g.stride);
    const auto* data = reinterpret_cast<const uint16_t*>(g.data);
    grey->numPixelValues = 65536;
    int status = primitives::HistogramRange_16u_C1R(data, step, w, h, grey->histogram,
                                                    HistogramLevels16(), 65537);
    if (status != StatusOk) {
        return VT2_PRIMITIVE_ERROR("Failed on IPP histogram range call.", status);
    }
    double mean = 0;
    status = primitives::Mean_16u_C1R(data, step, w, h, &mean);
    if (status != StatusOk) {
        return VT2_PRIMITIVE_ERROR("Failed on IPP mean call.", status);
    }
    uint16_t lo = 0, hi = 0;
    status = primitives::MinMax_16u_C1R(data, step, w, h, &lo, &hi);
    if (status != StatusOk) {
        return VT2_PRIMITIVE_ERROR("Failed on IPP minVal maxVal call.", status);
    }
    StoreChannelResults(grey, 0, 65535, lo, hi, static_cast<float>(mean));
    return VT2_OK();
}

namespace {

// Rows of the HLS scratch: enough for about this many bytes, so that a block converted into it
// is still in the nearest cache when it is counted.
constexpr unsigned int kHlsBlockBytes = 16 * 1024;

unsigned int HlsBlockRows(unsigned int rows, unsigned int cols, bool fourByte) {
    const unsigned long long rowBytes = static_cast<unsigned long long>(cols) * (fourByte ? 4 : 3);
    const unsigned long long fit = rowBytes == 0 ? rows : kHlsBlockBytes / rowBytes;
    return static_cast<unsigned int>(std::max(1ull, std::min<unsigned long long>(fit, rows)));
}

int CountPixels(primitives::ThreeChannelCounts* counts, const uint8_t* data, int step, int w, int h,
                bool fourByte) {
    return fourByte ? counts->Add_8u_AC4R(data, step, w, h) : counts->Add_8u_C3R(data, step, w, h);
}

// Histogram, minimum, maximum and mean of each byte position from its counts: the histogram
// into the position's record, the rest through StoreChannelResults, records in `order`.
void StoreFromCounts(primitives::ThreeChannelCounts* counts, ImageStatisticsChannel* byPosition[3],
                     const int order[3],
                     void (*store)(ImageStatisticsChannel*, unsigned int, unsigned int,
                                   unsigned int, unsigned int, float)) {
    counts->Finish();
    for (int k = 0; k < 3; ++k) {
        const uint32_t* values = counts->Counts(k);
        for (int v = 0; v < 256; ++v) {
            byPosition[k]->histogram[v] = static_cast<int>(values[v]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        const int k = order[i];
        store(byPosition[k], 0, 255, counts->Min(k), counts->Max(k),
              static_cast<float>(counts->Mean(k)));
    }
}

bool RedFirst(PixelFormat f) {
    return f == Rgb8 || f == Rgbu;
}

using HlsConversion = int (*)(const uint8_t*, int, uint8_t*, int, int, int);

// Blue-first 3-byte images convert directly: the result equals converting to red-first first,
// without the temporary copy.
HlsConversion ConversionFor(PixelFormat f) {
    switch (f) {
        case Rgb8:
            return primitives::RGBToHLS_8u_C3R;
        case Bgr:
            return primitives::BGRToHLS_8u_C3R;
        case Rgbu:
            return primitives::RGBToHLS_8u_AC4R;
        default:
            return primitives::BGRToHLS_8u_AC4R;
    }
}

}  // namespace

// With both colour sets enabled the image is read once: each block of rows is counted as it is
// and, converted, as HLS. The results are those of the RGB step followed by the HSL step.
Error ImageStatsCalculator::CalculateColorStatistics(const Image* image,
                                                     ImageStatistics* statistics) {
    auto enabled = [statistics](int channel) { return statistics->Record(channel)->enabled; };
    const bool rgb = enabled(ImageStatistics::StatisticsChannelRed) ||
                     enabled(ImageStatistics::StatisticsChannelGreen) ||
                     enabled(ImageStatistics::StatisticsChannelBlue);
    const bool hsl = enabled(ImageStatistics::StatisticsChannelHue) ||
                     enabled(ImageStatistics::StatisticsChannelSaturation) ||
                     enabled(ImageStatistics::StatisticsChannelLightness);
    if (rgb && hsl) {
        primitives::ThreeChannelCounts source;
        return CountHlsBlocks(image, statistics, &source);
    }
    if (rgb) {
        return CalculateRgbStatistics(image, statistics);
    }
    if (hsl) {
        return CalculateHslStatistics(image, statistics);
    }
    return VT2_OK();
}

// Every statistic of a channel follows from its exact counts, so the pixels are read once:
// the counts give the histogram, the smallest and largest value present and the exact sum.
// A refused region refuses every statistic alike, and the mean is the first that reports it.
Error ImageStatsCalculator::CalculateRgbStatistics(const Image* image,
                                                   ImageStatistics* statistics) {
    const Geometry g = Read(image);
    SetRgbValueCounts(statistics);
    primitives::ThreeChannelCounts counts;
    const int status = CountPixels(&counts, g.data, ToInt(g.stride), ToInt(g.cols), ToInt(g.rows),
                                   IsFourByte(g.format));
    if (status != StatusOk) {
        return VT2_PRIMITIVE_ERROR("Failed on IPP mean call.", status);
    }
    StoreRgbResults(image, statistics, &counts);
    return VT2_OK();
}

void ImageStatsCalculator::SetRgbValueCounts(ImageStatistics* statistics) {
    for (int channel :
         {ImageStatistics::StatisticsChannelGrey, ImageStatistics::StatisticsChannelRed,
          ImageStatistics::StatisticsChannelGreen, ImageStatistics::StatisticsChannelBlue}) {
        statistics->Record(channel)->numPixelValues = 256;
    }
}

void ImageStatsCalculator::StoreRgbResults(const Image* image, ImageStatistics* statistics,
                                           primitives::ThreeChannelCounts* counts) {
    ImageStatisticsChannel* red = statistics->Record(ImageStatistics::StatisticsChannelRed);
    ImageStatisticsChannel* green = statistics->Record(ImageStatistics::StatisticsChannelGreen);
    ImageStatisticsChannel* blue = statistics->Record(ImageStatistics::StatisticsChannelBlue);
    const bool redFirst = RedFirst(image->GetPixelFormat());
    ImageStatisticsChannel* byPosition[3] = {redFirst ? red : blue, green, redFirst ? blue : red};
    // Stored red, green, blue.
    const int redFirstOrder[3] = {0, 1, 2}, blueFirstOrder[3] = {2, 1, 0};
    StoreFromCounts(counts, byPosition, redFirst ? redFirstOrder : blueFirstOrder,
                    StoreChannelResults);
    StoreChannelResults(statistics->Record(ImageStatistics::StatisticsChannelGrey), 0, 0, 0, 0,
                        0.0f);
}

Error ImageStatsCalculator::CalculateHslStatistics(const Image* image,
                                                   ImageStatistics* statistics) {
    return CountHlsBlocks(image, statistics, nullptr);
}

// The image is converted a block of rows at a time into a scratch of one block, and each block
// is counted while it is still cached; the HLS image as a whole never exists. Every block is a
// region of the same width and step, so a refusal comes at the first block; with `source`, a
// failure of the HSL part still leaves the RGB results complete, as the RGB step would.
Error ImageStatsCalculator::CountHlsBlocks(const Image* image, ImageStatistics* statistics,
                                           primitives::ThreeChannelCounts* source) {
    const Geometry g = Read(image);
    const int w = ToInt(g.cols), step = ToInt(g.stride);
    const bool fourByte = IsFourByte(g.format);
    const HlsConversion convert = ConversionFor(g.format);
    ImageStatisticsChannel* hue = statistics->Record(ImageStatistics::StatisticsChannelHue);
    ImageStatisticsChannel* saturation =
        statistics->Record(ImageStatistics::StatisticsChannelSaturation);
    ImageStatisticsChannel* lightness =
        statistics->Record(ImageStatistics::StatisticsChannelLightness);
    if (source != nullptr) {
        SetRgbValueCounts(statistics);
    }
    primitives::ThreeChannelCounts counts;
    Error failure = VT2_OK();
    unsigned int sourceCounted = 0;  // rows of `source` counted
    {
        platform::MutexLock lock(m_hlsMutex);
        int hlsStep = 0;
        const unsigned int blockRows = HlsBlockRows(g.rows, g.cols, fourByte);
        EnsureHlsBuffer(image, blockRows, &hlsStep);
        for (unsigned int y = 0; y < g.rows; y += blockRows) {
            const int rows = ToInt(std::min(blockRows, g.rows - y));
            const uint8_t* block = g.data + static_cast<size_t>(y) * g.stride;
            int status = StatusOk;
            if (source != nullptr) {
                status = CountPixels(source, block, step, w, rows, fourByte);
                if (status != StatusOk) {
                    return VT2_PRIMITIVE_ERROR("Failed on IPP mean call.", status);
                }
                sourceCounted = y + static_cast<unsigned int>(rows);
            }
            status = convert(block, step, hlsBuffer, hlsStep, w, rows);
            if (status != StatusOk) {
                failure = VT2_PRIMITIVE_ERROR("Failed on IPP colorspace conversion call.", status);
                break;
            }
            hue->numPixelValues = saturation->numPixelValues = lightness->numPixelValues = 256;
            status = CountPixels(&counts, hlsBuffer, hlsStep, w, rows, fourByte);
            if (status != StatusOk) {
                failure = VT2_PRIMITIVE_ERROR("Failed on IPP mean call.", status);
                break;
            }
        }
    }
    if (source != nullptr) {
        if (sourceCounted < g.rows) {
            // The region was accepted for the first rows, so it is for the rest.
            CountPixels(source, g.data + static_cast<size_t>(sourceCounted) * g.stride, step, w,
                        ToInt(g.rows - sourceCounted), fourByte);
        }
        StoreRgbResults(image, statistics, source);
    }
    if (failure != ErrorOk) {
        return failure;
    }
    // The scratch holds hue, lightness, saturation in that byte order; stored hue, saturation,
    // lightness.
    ImageStatisticsChannel* byPosition[3] = {hue, lightness, saturation};
    const int order[3] = {0, 2, 1};
    StoreFromCounts(&counts, byPosition, order, StoreChannelResults);
    return VT2_OK();
}

void ImageStatsCalculator::EnsureHlsBuffer(const Image* image, unsigned int rows, int* step) {
    unsigned int cols = 0;
    PixelFormat format = Mono8;
    image->GetDimensions(nullptr, &cols, nullptr, &format);
    const unsigned long long pixelBytes = IsFourByte(format) ? 4 : 3;
    const bool fits = hlsBuffer != nullptr && hlsBufferStep > 0 &&
                      cols * pixelBytes <= static_cast<unsigned long long>(hlsBufferStep) &&
                      static_cast<unsigned long long>(rows) * hlsBufferStep <= hlsBufferSize;
    if (!fits) {
        if (hlsBuffer != nullptr) {
            primitives::Free(hlsBuffer);
        }
        hlsBuffer = nullptr;
        hlsBufferSize = 0;
        hlsBufferStep = 0;
        std::ptrdiff_t newStep = 0;
        uint8_t* buffer = IsFourByte(format)
                              ? primitives::Malloc_8u_C4(ToInt(cols), ToInt(rows), &newStep)
                              : primitives::Malloc_8u_C3(ToInt(cols), ToInt(rows), &newStep);
        const unsigned long long size = static_cast<unsigned long long>(rows) * newStep;
        if (buffer != nullptr && newStep <= INT_MAX && size <= UINT_MAX) {
            hlsBuffer = buffer;
            hlsBufferStep = static_cast<int>(newStep);
            hlsBufferSize = static_cast<unsigned int>(size);
        } else if (buffer != nullptr) {
            primitives::Free(buffer);
        }
    }
    *step = hlsBufferStep;
}

void ImageStatsCalculator::StoreChannelResults(ImageStatisticsChannel* channel,
                                               unsigned int rangeMin, unsigned int rangeMax,
                                               unsigned int pixelValueMin,
                                               unsigned int pixelValueMax, float mean) {
    if (!channel->enabled) {
        channel->Clear();
        return;
    }
    channel->rangeMin = rangeMin;
    channel->rangeMax = rangeMax;
    channel->pixelValueMin = pixelValueMin;
    channel->pixelValueMax = pixelValueMax;
    channel->mean = mean;
}

}  // namespace Vantrel2
