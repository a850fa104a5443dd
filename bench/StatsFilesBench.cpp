// Image statistics and image files beside their peers on the same input. Statistics: a plain
// one-pass loop and OpenCV's calcHist, mean, minMaxLoc and HLS conversion (one thread), in
// interleaved rounds, warm and cold, reporting medians as ours_ms, <peer>_ms and
// ratio_<peer> = ours / peer. Saving: the image-file library called directly on a ready
// bitmap; each iteration times both sides and reports ours_ms, peer_ms and ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

// One side of a statistics comparison: ours or a peer, run once per round.
struct Side {
    std::string name;
    std::function<void()> run;
    std::vector<double> ms;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// Larger than this machine's last-level cache: one pass over it leaves none of the frame
// cached.
void EvictCaches() {
    static std::vector<uint8_t> sweep(64u << 20);
    static uint8_t round = 0;
    std::memset(sweep.data(), ++round, sweep.size());
    benchmark::ClobberMemory();
}

// Each iteration is one round that runs every side once on the same buffers, the order turned
// round by round so that neither side always runs on the other's cache; cold rounds evict the
// caches before each side. Reports the median of each side over the rounds and the ratio of
// ours (the first side) to each peer.
void Rounds(benchmark::State& state, std::vector<Side>& sides, bool cold) {
    size_t round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[round % 2 ? sides.size() - 1 - k : k];
            if (cold) {
                EvictCaches();
            }
            const auto t0 = Clock::now();
            side.run();
            side.ms.push_back(Ms(Clock::now() - t0));
        }
        ++round;
    }
    const double ours = Median(sides[0].ms);
    state.counters["ours_ms"] = ours;
    for (size_t k = 1; k < sides.size(); ++k) {
        const double peer = Median(sides[k].ms);
        state.counters[sides[k].name + "_ms"] = peer;
        state.counters["ratio_" + sides[k].name] = peer > 0 ? ours / peer : 0;
    }
    state.SetLabel(cold ? "cold" : "warm");
}

// The plain one-pass loop over interleaved 8-bit pixels: histogram, sum, minimum and maximum
// of the three leading bytes together, pixel by pixel. Four tables per channel, taken in turn,
// keep repeated values from waiting on each other's increments, as any tuned histogram does.
struct LoopResults {
    uint32_t hist[3][4][256];
    uint64_t sum[3];
    uint8_t lo[3];
    uint8_t hi[3];
};

// With kCountsOnly the loop builds the histograms alone: the least any one-pass loop does.
template <bool kCountsOnly>
void OnePassLoop(const uint8_t* data, unsigned rows, unsigned cols, unsigned stride, int pixelBytes,
                 LoopResults* r) {
    // Locals, so that the increments through the tables cannot alias the running results.
    uint64_t sum[3] = {0, 0, 0};
    uint8_t lo[3] = {0xFF, 0xFF, 0xFF};
    uint8_t hi[3] = {0, 0, 0};
    uint32_t(*hist)[4][256] = r->hist;
    std::memset(hist, 0, sizeof(r->hist));
    for (unsigned y = 0; y < rows; ++y) {
        const uint8_t* p = data + static_cast<size_t>(y) * stride;
        for (unsigned x = 0; x < cols; ++x, p += pixelBytes) {
            // Written out channel by channel: a loop over the channels is not unrolled at -O2
            // and runs at half this speed.
            const uint8_t a = p[0], b = p[1], c = p[2];
            hist[0][x & 3][a]++;
            hist[1][x & 3][b]++;
            hist[2][x & 3][c]++;
            if (kCountsOnly) {
                continue;
            }
            sum[0] += a;
            sum[1] += b;
            sum[2] += c;
            lo[0] = std::min(lo[0], a);
            lo[1] = std::min(lo[1], b);
            lo[2] = std::min(lo[2], c);
            hi[0] = std::max(hi[0], a);
            hi[1] = std::max(hi[1], b);
            hi[2] = std::max(hi[2], c);
        }
    }
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            hist[c][0][v] += hist[c][1][v] + hist[c][2][v] + hist[c][3][v];
        }
        r->sum[c] = sum[c];
        r->lo[c] = lo[c];
        r->hi[c] = hi[c];
    }
    benchmark::DoNotOptimize(r);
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

// Arguments of the statistics benchmarks: the frame, and 1 for cold rounds.
void StatisticsArguments(benchmark::internal::Benchmark* b) {
    for (int frame = 0; frame < 2; ++frame) {
        for (int cold = 0; cold < 2; ++cold) {
            b->Args({frame, cold});
        }
    }
}

void BM_StatisticsGrey(benchmark::State& state) {
    const Frame f = kFrames[state.range(0)];
    auto bytes = Pixels(f, 1);
    Image image(f.rows, f.cols, f.cols, bytes.data(), static_cast<unsigned>(bytes.size()), Mono8,
                BayerNone);
    ImageStatistics stats;
    stats.EnableGreyOnly();
    std::vector<Side> sides = {
        {"ours", [&] { benchmark::DoNotOptimize(image.CalculateStatistics(&stats)); }, {}}};
#if defined(VT2_HAVE_OPENCV)
    cv::setNumThreads(1);
    cv::Mat mat(static_cast<int>(f.rows), static_cast<int>(f.cols), CV_8UC1, bytes.data());
    sides.push_back({"opencv",
                     [&] {
                         PeerHistogram(mat, 0);
                         benchmark::DoNotOptimize(cv::mean(mat));
                         double lo, hi;
                         cv::minMaxLoc(mat, &lo, &hi);
                         benchmark::DoNotOptimize(lo + hi);
                     },
                     {}});
#endif
    Rounds(state, sides, state.range(1) != 0);
}

// Red, green and blue beside the plain one-pass loop, the same loop counting only, and OpenCV.
void BM_StatisticsRgb(benchmark::State& state) {
    const Frame f = kFrames[state.range(0)];
    auto bytes = Pixels(f, 3);
    Image image(f.rows, f.cols, f.cols * 3, bytes.data(), static_cast<unsigned>(bytes.size()), Bgr,
                BayerNone);
    ImageStatistics stats;
    stats.EnableRGBOnly();
    LoopResults loop;
    std::vector<Side> sides = {
        {"ours", [&] { benchmark::DoNotOptimize(image.CalculateStatistics(&stats)); }, {}},
        {"loop",
         [&] { OnePassLoop<false>(bytes.data(), f.rows, f.cols, f.cols * 3, 3, &loop); },
         {}},
        {"counts",
         [&] { OnePassLoop<true>(bytes.data(), f.rows, f.cols, f.cols * 3, 3, &loop); },
         {}}};
#if defined(VT2_HAVE_OPENCV)
    cv::setNumThreads(1);
    cv::Mat mat(static_cast<int>(f.rows), static_cast<int>(f.cols), CV_8UC3, bytes.data());
    std::vector<cv::Mat> planes;
    sides.push_back({"opencv",
                     [&] {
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
                     },
                     {}});
#endif
    Rounds(state, sides, state.range(1) != 0);
}

// Hue, saturation and lightness beside OpenCV's full-scale HLS conversion, its three
// histograms and mean (no minimum and maximum: ours computes those as well).
void BM_StatisticsHls(benchmark::State& state) {
    const Frame f = kFrames[state.range(0)];
    auto bytes = Pixels(f, 3);
    Image image(f.rows, f.cols, f.cols * 3, bytes.data(), static_cast<unsigned>(bytes.size()), Bgr,
                BayerNone);
    ImageStatistics stats;
    stats.EnableHSLOnly();
    std::vector<Side> sides = {
        {"ours", [&] { benchmark::DoNotOptimize(image.CalculateStatistics(&stats)); }, {}}};
#if defined(VT2_HAVE_OPENCV)
    cv::setNumThreads(1);
    cv::Mat mat(static_cast<int>(f.rows), static_cast<int>(f.cols), CV_8UC3, bytes.data());
    cv::Mat hls;
    sides.push_back({"opencv",
                     [&] {
                         cv::cvtColor(mat, hls, cv::COLOR_BGR2HLS_FULL);
                         for (int c = 0; c < 3; ++c) {
                             PeerHistogram(hls, c);
                         }
                         benchmark::DoNotOptimize(cv::mean(hls));
                     },
                     {}});
#endif
    Rounds(state, sides, state.range(1) != 0);
}

// Every colour channel at once, read in one pass, beside the same asked for in two calculations
// (colour, then HLS), which read the image twice.
void BM_StatisticsAllColour(benchmark::State& state) {
    const Frame f = kFrames[state.range(0)];
    auto bytes = Pixels(f, 3);
    Image image(f.rows, f.cols, f.cols * 3, bytes.data(), static_cast<unsigned>(bytes.size()), Bgr,
                BayerNone);
    ImageStatistics all, rgb, hsl;
    all.EnableAll();
    rgb.EnableRGBOnly();
    hsl.EnableHSLOnly();
    std::vector<Side> sides = {
        {"ours", [&] { benchmark::DoNotOptimize(image.CalculateStatistics(&all)); }, {}},
        {"twocalls",
         [&] {
             benchmark::DoNotOptimize(image.CalculateStatistics(&rgb));
             benchmark::DoNotOptimize(image.CalculateStatistics(&hsl));
         },
         {}}};
    Rounds(state, sides, state.range(1) != 0);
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

// Medians need rounds: 21 of them, each running every side once.
BENCHMARK(BM_StatisticsGrey)
    ->Apply(StatisticsArguments)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);
BENCHMARK(BM_StatisticsRgb)
    ->Apply(StatisticsArguments)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);
BENCHMARK(BM_StatisticsHls)
    ->Apply(StatisticsArguments)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);
BENCHMARK(BM_StatisticsAllColour)
    ->Apply(StatisticsArguments)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);
BENCHMARK(BM_SavePng)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SaveTiff)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
