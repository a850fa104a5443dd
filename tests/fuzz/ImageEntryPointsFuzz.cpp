// The image entry points that take their geometry from the camera: the data constructors, a
// conversion from the chosen source format into the chosen output, the statistics and a deep
// copy, over pixel data that is the input itself, held in a block of exactly its size so any
// read past it is caught. The header bytes say: source format, output format, colour
// processing and tile, then rows, columns and stride as 16-bit little-endian numbers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <vantrel2/Image.h>
#include <vantrel2/ImageStatistics.h>
#include "platform/ByteOrder.h"

using namespace Vantrel2;

namespace {

const PixelFormat kFormats[] = {
    Mono8, Yuv411, Yuv422, Yuv444, Rgb8, Mono16, Rgb16, SignedMono16, SignedRgb16,   Raw8,
    Raw16, Mono12, Raw12,  Bgr,    Bgru, Rgbu,   Bgr16, Bgru16,       JpegCompressed};
constexpr size_t kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);
constexpr size_t kHeader = 10;

// Larger frames only slow the run down without reaching other code; a compressed stream's
// header alone can declare any size, which the decoder would then fill.
constexpr uint64_t kMaxPixels = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) {
        return 0;
    }
    const PixelFormat source = kFormats[data[0] % kFormatCount];
    const PixelFormat output = kFormats[data[1] % kFormatCount];
    const auto processing = static_cast<ColorProcessingAlgorithm>(data[2] % 10);
    const auto tile = static_cast<BayerTileFormat>(data[3] % 5);
    const unsigned int rows = platform::LoadLe16(data + 4);
    const unsigned int cols = platform::LoadLe16(data + 6);
    const unsigned int stride = platform::LoadLe16(data + 8);
    if (uint64_t{rows} * cols > kMaxPixels) {
        return 0;
    }
    std::vector<uint8_t> pixels(data + kHeader, data + size);
    const auto length = static_cast<unsigned int>(pixels.size());
    uint8_t* bytes = pixels.empty() ? nullptr : pixels.data();

    Image image(rows, cols, stride, bytes, length, source, tile);
    image.SetColorProcessing(processing);
    Image converted;
    image.Convert(output, &converted);

    ImageStatistics statistics;
    statistics.EnableAll();
    image.CalculateStatistics(&statistics);
    converted.CalculateStatistics(&statistics);

    Image copy;
    copy.DeepCopy(&image);
    Image received(rows, cols, stride, bytes, length, length / 2, source, tile);
    Image again;
    received.Convert(output, &again);
    return 0;
}
