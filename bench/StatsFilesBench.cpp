// Image statistics and image files beside their peers on the same input: OpenCV's calcHist,
// mean and minMaxLoc (one thread) for statistics, the image-file library called directly on a
// ready bitmap for saving. Each benchmark times both sides per iteration and reports
// ours_ms, peer_ms and ratio = ours / peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <FreeImage.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <vantrel2/Image.h>
#include <vantrel2/ImageStatistics.h>

#if defined(VT2_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace Vantrel2;

namespace {

struct Frame {
    unsigned rows;
    unsigned cols;
};

// 5 MP fits this machine's last-level cache; 20 MP does not.
const Frame kFrames[] = {{2048, 2448}, {3648, 5472}};

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Camera-like content: smooth gradients with noise, so compressors see real structure.
std::vector<uint8_t> Pixels(const Frame& f, int channels) {
    std::mt19937 random(42);
    std::vector<uint8_t> bytes(static_cast<size_t>(f.rows) * f.cols * channels);
    size_t i = 0;
    for (unsigned y = 0; y < f.rows; ++y) {
        for (unsigned x = 0; x < f.cols; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned v = (x * (c + 1) / 9 + y / (c + 3) + (random() & 15)) & 0xFF;
                bytes[i++] = static_cast<uint8_t>(v);
            }
        }
    }
    return bytes;
}

void Report(benchmark::State& state, double ours, double peer) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["peer_ms"] = peer / n;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

#if defined(VT2_HAVE_OPENCV)
// The peer's 256-bin histogram of one channel, as a user of it would ask for it.
void PeerHistogram(const cv::Mat& mat, int channel) {
    cv::Mat hist;
    const int channels[] = {channel};
    const int sizes[] = {256};
    const float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    cv::calcHist(&mat, 1, channels, cv::Mat(), hist, 1, sizes, ranges);
    benchmark::DoNotOptimize(hist.data);
}
#endif

void BM_StatisticsGrey(benchmark::State& state) {
    const Frame f = kFrames[state.range(0)];
    auto bytes = Pixels(f, 1);
    Image image(f.rows, f.cols, f.cols, bytes.data(), static_cast<unsigned>(bytes.size()), Mono8,
                BayerNone);
    ImageStatistics stats;
    stats.EnableGreyOnly();
    double ours = 0, peer = 0;
#if defined(VT2_HAVE_OPENCV)
    cv::setNumThreads(1);
    cv::Mat mat(static_cast<int>(f.rows), static_cast<int>(f.cols), CV_8UC1, bytes.data());
#endif
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(image.CalculateStatistics(&stats));
        ours += Ms(Clock::now() - t0);
#if defined(VT2_HAVE_OPENCV)
        t0 = Clock::now();
        PeerHistogram(mat, 0);
        benchmark::DoNotOptimize(cv::mean(mat));
        double lo, hi;
        cv::minMaxLoc(mat, &lo, &hi);
        benchmark::DoNotOptimize(lo + hi);
        peer += Ms(Clock::now() - t0);
#endif
    }
    Report(state, ours, peer);
}

void BM_StatisticsRgb(benchmark::State& state) {
    const Frame f = kFrames[state.range(0)];
    auto bytes = Pixels(f, 3);
    Image image(f.rows, f.cols, f.cols * 3, bytes.data(), static_cast<unsigned>(bytes.size()), Bgr,
                BayerNone);
    ImageStatistics stats;
    stats.EnableRGBOnly();
    double ours = 0, peer = 0;
#if defined(VT2_HAVE_OPENCV)
    cv::setNumThreads(1);
    cv::Mat mat(static_cast<int>(f.rows), static_cast<int>(f.cols), CV_8UC3, bytes.data());
    std::vector<cv::Mat> planes;
#endif
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(image.CalculateStatistics(&stats));
        ours += Ms(Clock::now() - t0);
#if defined(VT2_HAVE_OPENCV)
        t0 = Clock::now();
        for (int c = 0; c < 3; ++c) {
            PeerHistogram(mat, c);
        }
        benchmark::DoNotOptimize(cv::mean(mat));
        // minMaxLoc takes one channel: a user of it splits the planes first.
        cv::split(mat, planes);
        for (int c = 0; c < 3; ++c) {
            double lo, hi;
            cv::minMaxLoc(planes[c], &lo, &hi);
            benchmark::DoNotOptimize(lo + hi);
        }
        peer += Ms(Clock::now() - t0);
#endif
    }
    Report(state, ours, peer);
}

void BM_StatisticsHls(benchmark::State& state) {
    const Frame f = kFrames[state.range(0)];
    auto bytes = Pixels(f, 3);
    Image image(f.rows, f.cols, f.cols * 3, bytes.data(), static_cast<unsigned>(bytes.size()), Bgr,
                BayerNone);
    ImageStatistics stats;
    stats.EnableHSLOnly();
    double ours = 0, peer = 0;
#if defined(VT2_HAVE_OPENCV)
    cv::setNumThreads(1);
    cv::Mat mat(static_cast<int>(f.rows), static_cast<int>(f.cols), CV_8UC3, bytes.data());
    cv::Mat hls;
#endif
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(image.CalculateStatistics(&stats));
        ours += Ms(Clock::now() - t0);
#if defined(VT2_HAVE_OPENCV)
        t0 = Clock::now();
        cv::cvtColor(mat, hls, cv::COLOR_BGR2HLS_FULL);
        for (int c = 0; c < 3; ++c) {
            PeerHistogram(hls, c);
        }
        benchmark::DoNotOptimize(cv::mean(hls));
        peer += Ms(Clock::now() - t0);
#endif
    }
    Report(state, ours, peer);
}

// Saving: ours builds the bitmap from the image and writes through a temporary file; the peer
// saves an already-built bitmap of the same pixels straight to a file.
void SaveBeside(benchmark::State& state, FREE_IMAGE_FORMAT fif, const char* extension, int flags,
                const std::function<Error(Image&, const char*)>& save) {
    const Frame f = kFrames[state.range(0)];
    auto bytes = Pixels(f, 3);
    Image image(f.rows, f.cols, f.cols * 3, bytes.data(), static_cast<unsigned>(bytes.size()), Bgr,
                BayerNone);
    FIBITMAP* bitmap = FreeImage_ConvertFromRawBits(
        bytes.data(), static_cast<int>(f.cols), static_cast<int>(f.rows),
        static_cast<int>(f.cols * 3), 24, 0xFF0000, 0xFF00, 0xFF, TRUE);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vt2-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string ourPath = (dir / (std::string("ours.") + extension)).string();
    const std::string peerPath = (dir / (std::string("peer.") + extension)).string();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(save(image, ourPath.c_str()));
        ours += Ms(Clock::now() - t0);
        t0 = Clock::now();
        benchmark::DoNotOptimize(FreeImage_Save(fif, bitmap, peerPath.c_str(), flags));
        peer += Ms(Clock::now() - t0);
    }
    FreeImage_Unload(bitmap);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    Report(state, ours, peer);
}

// PNG at the fastest compression level keeps runs short; both sides use the same flags.
void BM_SavePng(benchmark::State& state) {
    SaveBeside(state, FIF_PNG, "png", PNG_Z_BEST_SPEED, [](Image& image, const char* path) {
        PNGOption option{false, 1};
        return image.Save(path, &option);
    });
}

void BM_SaveTiff(benchmark::State& state) {
    SaveBeside(state, FIF_TIFF, "tif", 0, [](Image& image, const char* path) {
        return image.Save(path, ImageFileFormatTiff);
    });
}

}  // namespace

BENCHMARK(BM_StatisticsGrey)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_StatisticsRgb)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_StatisticsHls)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_SavePng)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SaveTiff)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
