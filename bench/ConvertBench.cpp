#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include <vantrel2/Image.h>

#ifdef VT2_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

// Conversions of whole frames, one thread each, beside OpenCV on the same buffers and beside the
// memory-bandwidth floor: a plain copy of as many bytes as the conversion writes.

using namespace Vantrel2;

namespace {

struct Frame {
    unsigned int rows;
    unsigned int cols;
};

const Frame kFrames[] = {{2048, 2448}, {3648, 5472}};  // 5 MP and 20 MP

double MedianMs(const std::function<void()>& work, int repetitions = 3) {
    std::vector<double> times;
    work();  // warm: first touch of the pages
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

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

void BM_Convert(benchmark::State& state, PixelFormat sourceFormat, PixelFormat output) {
    const Frame frame = kFrames[state.range(0)];
    Image source(frame.rows, frame.cols, sourceFormat, BayerNone);
    Fill(source);
    Image destination;
    if (source.Convert(output, &destination) != ErrorOk) {
        state.SkipWithError("conversion failed");
        return;
    }

    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const Error result = source.Convert(output, &destination);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(result);
        ours += std::chrono::duration<double, std::milli>(end - start).count();
    }
    ours /= static_cast<double>(state.iterations());

    std::vector<unsigned char> copy(destination.GetDataSize());
    const double floor = MedianMs([&] {
        std::memcpy(copy.data(), destination.GetData(), copy.size());
        benchmark::ClobberMemory();
    });
    state.counters["ours_ms"] = ours;
    state.counters["floor_ms"] = floor;
    state.counters["floor_ratio"] = ours / floor;
#ifdef VT2_HAVE_OPENCV
    if (sourceFormat == Mono12) {
        // The peer has no packed 12-bit input.
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                (source.GetDataSize() + destination.GetDataSize()));
        return;
    }
    cv::setNumThreads(1);
    cv::Mat cvSource = View(source, CvType(sourceFormat));
    cv::Mat cvDestination(static_cast<int>(frame.rows), static_cast<int>(frame.cols),
                          CvType(output));
    const double peer =
        MedianMs([&] { OpenCvPeer(sourceFormat, output, cvSource, cvDestination); });
    state.counters["opencv_ms"] = peer;
    state.counters["opencv_ratio"] = ours / peer;
#endif
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            (source.GetDataSize() + destination.GetDataSize()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Convert, BgrToRgb8, Bgr, Rgb8)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.1);
BENCHMARK_CAPTURE(BM_Convert, BgrToMono8, Bgr, Mono8)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.1);
BENCHMARK_CAPTURE(BM_Convert, Mono16ToMono8, Mono16, Mono8)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.1);
BENCHMARK_CAPTURE(BM_Convert, Bgr16ToBgr, Bgr16, Bgr)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.1);
BENCHMARK_CAPTURE(BM_Convert, Bgru16ToBgr16, Bgru16, Bgr16)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.1);
// No peer: the floor is the only yardstick for 12-bit unpacking.
BENCHMARK_CAPTURE(BM_Convert, Mono12ToMono16, Mono12, Mono16)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.1);
BENCHMARK_CAPTURE(BM_Convert, BgrToBgru, Bgr, Bgru)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.1);

BENCHMARK_MAIN();
