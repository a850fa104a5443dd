// The members of Image that convert, save and measure it, and the holds they rest on. They are
// defined here, above the value layer, so that core/ includes nothing of imaging/: the link, not
// an include, joins an image to its converter, its files and its statistics.

#include <atomic>
#include <memory>
#include <mutex>

#include <vantrel2/Image.h>

#include "core/ImageImpl.h"
#include "core/Singleton.h"
#include "imaging/ImageConverter.h"
#include "imaging/ImageFiler.h"
#include "imaging/ImageStatsCalculator.h"

namespace Vantrel2 {

namespace {

// The converter that Convert uses. Every writer holds a hold on the converter it writes, so all
// values written while any image exists are the same live object.
std::atomic<ImageConverter*> g_converter{nullptr};

// The process-wide statistics calculator, made by the first image record and dropped at unload.
struct StatsCalculatorHolder {
    std::mutex mutex;
    std::shared_ptr<ImageStatsCalculator> calculator;
};

StatsCalculatorHolder& StatsHolder() {
    static StatsCalculatorHolder holder;
    return holder;
}

}  // namespace

std::shared_ptr<ImageStatsCalculator> SharedImageStatsCalculator() {
    StatsCalculatorHolder& holder = StatsHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    if (!holder.calculator) {
        holder.calculator = std::make_shared<ImageStatsCalculator>();
    }
    return holder.calculator;
}

void HoldImageConverter() {
    ImageConverter* converter = Singleton<ImageConverter>::Acquire();
    g_converter.store(converter);
    converter->Initialize();
}

void ReleaseImageConverter() {
    Singleton<ImageConverter>::Release();
}

Error Image::CalculateStatistics(ImageStatistics* statistics) {
    return m_impl->statsCalculator->Calculate(this, statistics);
}

Error Image::Save(const char* fileName, BMPOption* option) {
    return g_imageFiler.SaveBmp(fileName, option, this);
}

Error Image::Save(const char* fileName, JPG2Option* option) {
    return g_imageFiler.SaveJpeg2000(fileName, option, this);
}

Error Image::Save(const char* fileName, JPEGOption* option) {
    return g_imageFiler.SaveJpeg(fileName, option, this);
}

Error Image::Save(const char* fileName, TIFFOption* option) {
    return g_imageFiler.SaveTiff(fileName, option, this);
}

Error Image::Save(const char* fileName, PGMOption* option) {
    return g_imageFiler.SavePgm(fileName, option, this);
}

Error Image::Save(const char* fileName, PPMOption* option) {
    return g_imageFiler.SavePpm(fileName, option, this);
}

Error Image::Save(const char* fileName, PNGOption* option) {
    return g_imageFiler.SavePng(fileName, option, this);
}

Error Image::Save(const char* fileName, ImageFileFormat format) {
    return g_imageFiler.SaveWithFormat(fileName, format, this);
}

Error Image::Convert(Image* destination) {
    return g_converter.load()->Convert(this, GetDefaultOutputFormat(), destination);
}

Error Image::Convert(PixelFormat format, Image* destination) {
    return g_converter.load()->Convert(this, format, destination);
}

}  // namespace Vantrel2
