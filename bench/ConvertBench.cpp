#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <vantrel2/Image.h>
#include "InterleavedRounds.h"

#ifdef VT2_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

// Conversions of whole frames, one thread each, beside OpenCV and beside the memory-bandwidth
// floor (a plain copy of as many bytes as the conversion writes). Ours, the peer and the floor
// run round by round on the same buffers: the peer reads our source and writes into our
// destination's pixels. Every conversion runs with warm caches and with caches evicted before
// each run; ours_ms, peer_ms, floor_ms and the ratios are medians over the rounds.

using namespace Vantrel2;

namespace {

struct Frame {
    unsigned int rows;
    unsigned int cols;
};

const Frame kFrames[] = {{2048, 2448}, {3648, 5472}};  // 5 MP and 20 MP

void Fill(Image& image) {
    unsigned char* data = image.GetData();
    uint64_t state = 12345;
    unsigned int i = 0;
    for (; i + 8 <= image.GetDataSize(); i += 8) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::memcpy(data + i, &state, 8);
    }
    for (; i < image.GetDataSize(); ++i) {
        data[i] = static_cast<unsigned char>(i);
    }
}

#ifdef VT2_HAVE_OPENCV
cv::Mat View(Image& image, int type) {
    return cv::Mat(static_cast<int>(image.GetRows()), static_cast<int>(image.GetCols()), type,
                   image.GetData(), image.GetStride());
}

int CvType(PixelFormat format) {
    switch (static_cast<unsigned int>(format)) {
        case Mono8:
            return CV_8UC1;
        case Mono16:
            return CV_16UC1;
        case Bgr16:
            return CV_16UC3;
        case Bgru16:
            return CV_16UC4;
        case Bgr:
        case Rgb8:
            return CV_8UC3;
        default:
            return CV_8UC4;
    }
}

void OpenCvPeer(PixelFormat sourceFormat, PixelFormat output, const cv::Mat& source,
                cv::Mat& destination) {
    if (sourceFormat == Bgru16) {
        cv::cvtColor(source, destination, cv::COLOR_BGRA2BGR);
    } else if (sourceFormat == Mono16 || sourceFormat == Bgr16) {
        source.convertTo(destination, CV_8U, 255.0 / 65535.0);
    } else if (output == Rgb8) {
        cv::cvtColor(source, destination, cv::COLOR_BGR2RGB);
    } else if (output == Mono8) {
        cv::cvtColor(source, destination, cv::COLOR_BGR2GRAY);
    } else {
        cv::cvtColor(source, destination, cv::COLOR_BGR2BGRA);
    }
}
#endif

void BM_Convert(benchmark::State& state, PixelFormat sourceFormat, PixelFormat output,
                bench::Cache cache) {
    const Frame frame = kFrames[state.range(0)];
    Image source(frame.rows, frame.cols, sourceFormat, BayerNone);
    Fill(source);
    Image destination;
    if (source.Convert(output, &destination) != ErrorOk) {
        state.SkipWithError("conversion failed");
        return;
    }
    std::vector<unsigned char> copy(destination.GetDataSize());
    bench::InterleavedRounds rounds(cache);
    bench::InterleavedRounds floor(cache);
    bool failed = false;
    auto ours = [&] { failed |= source.Convert(output, &destination) != ErrorOk; };
    auto copyBytes = [&] { std::memcpy(copy.data(), destination.GetData(), copy.size()); };
#ifdef VT2_HAVE_OPENCV
    cv::setNumThreads(1);
    // The peer has no packed 12-bit input.
    const bool withPeer = sourceFormat != Mono12;
    const cv::Mat cvSource = withPeer ? View(source, CvType(sourceFormat)) : cv::Mat();
    auto peer = [&] {
        cv::Mat cvDestination = View(destination, CvType(output));
        OpenCvPeer(sourceFormat, output, cvSource, cvDestination);
        // The peer must have written where ours does, or it timed an allocation of its own.
        failed |= cvDestination.data != destination.GetData();
    };
#else
    auto peer = [] {};
    const bool withPeer = false;
#endif
    for (auto _ : state) {
        state.SetIterationTime(withPeer ? rounds.Round(ours, peer) : rounds.Alone(ours));
        floor.Alone(copyBytes);
    }
    if (failed) {
        state.SkipWithError("a conversion failed or the peer wrote elsewhere");
        return;
    }
    rounds.Report(state);
    state.counters["floor_ms"] = floor.OursMs();
    state.counters["floor_ratio"] = rounds.OursMs() / floor.OursMs();
    state.SetLabel(bench::CacheName(cache));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            (source.GetDataSize() + destination.GetDataSize()));
}

}  // namespace

#define VT2_CONVERT(name, from, to)                                         \
    BENCHMARK_CAPTURE(BM_Convert, name##Warm, from, to, bench::Cache::Warm) \
        ->DenseRange(0, 1)                                                  \
        ->Unit(benchmark::kMillisecond)                                     \
        ->Iterations(bench::InterleavedRounds::kMinRounds + 2)              \
        ->UseManualTime();                                                  \
    BENCHMARK_CAPTURE(BM_Convert, name##Cold, from, to, bench::Cache::Cold) \
        ->DenseRange(0, 1)                                                  \
        ->Unit(benchmark::kMillisecond)                                     \
        ->Iterations(bench::InterleavedRounds::kMinRounds + 2)              \
        ->UseManualTime()

VT2_CONVERT(BgrToRgb8, Bgr, Rgb8);
VT2_CONVERT(BgrToMono8, Bgr, Mono8);
VT2_CONVERT(Mono16ToMono8, Mono16, Mono8);
VT2_CONVERT(Bgr16ToBgr, Bgr16, Bgr);
VT2_CONVERT(Bgru16ToBgr16, Bgru16, Bgr16);
// No peer: the floor is the only yardstick for 12-bit unpacking.
VT2_CONVERT(Mono12ToMono16, Mono12, Mono16);
VT2_CONVERT(BgrToBgru, Bgr, Bgru);

BENCHMARK_MAIN();
