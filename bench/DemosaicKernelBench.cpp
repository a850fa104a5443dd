// Head-to-head timing of single demosaic kernels against the peer each one is measured by:
// the filter-array bilinear (method 6) against OpenCV's bilinear on one thread, and
// algorithm 4 (method 8) against libdc1394's HQLINEAR, at 8 and 16 bits.
//
// Each benchmark runs ours and the peer alternately on the same mosaic and the same output
// buffer, round by round (who goes first alternates too), and reports the median of the
// rounds for both and the time ratio ours / peer (below 1: faster than the peer). "Warm" rounds
// run on buffers the previous round left in the caches; "Cold" rounds first sweep a 64 MB
// buffer, so the mosaic and the output come from memory.
//
// Scenes of 5 MP (2048 x 2448, RGGB): the synthetic scene of the test kit, and a natural
// photograph mirrored out to the same size when VT2_TEST_IMAGES names the folder that
// scripts/fetch-test-images.sh fills. VT2_BENCH_ROUNDS sets the rounds (default 15).
//
// Run it pinned to one core of a quiet machine, e.g. taskset -c 3 vt2_DemosaicKernelBench.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vantrel2/Image.h>

#include "MosaicKit.h"
#include "demosaic/BayerToColor.h"
#include "imaging/primitives/PrimitiveCfa.h"

#ifdef VT2_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef VT2_HAVE_DC1394
#include <dc1394/conversions.h>
#endif

namespace {

constexpr unsigned int kRows = 2048, kCols = 2448;

struct Scene {
    std::string name;
    std::vector<std::uint8_t> mosaic;
    std::vector<std::uint16_t> mosaic16;  // the 8-bit samples x 257
};

// A photograph mirrored out (not stretched) to the frame size, so its local statistics stay
// those of a photograph.
vt2test::ColourImage MirroredTo(const vt2test::ColourImage& image, unsigned int rows,
                                unsigned int cols) {
    vt2test::ColourImage out(rows, cols, 8);
    auto fold = [](unsigned int i, unsigned int n) {
        const unsigned int period = 2 * n;
        const unsigned int k = i % period;
        return k < n ? k : period - 1 - k;
    };
    for (unsigned int row = 0; row < rows; ++row) {
        const unsigned int from = fold(row, image.rows);
        for (unsigned int col = 0; col < cols; ++col) {
            const unsigned int fromCol = fold(col, image.cols);
            for (unsigned int channel = 0; channel < 3; ++channel) {
                out.At(row, col, channel) = image.At(from, fromCol, channel);
            }
        }
    }
    return out;
}

std::vector<Scene>& Scenes() {
    static std::vector<Scene> scenes;
    if (scenes.empty()) {
        std::vector<std::pair<std::string, vt2test::ColourImage>> images;
        images.emplace_back("Synthetic", vt2test::MakeSyntheticScene(kRows, kCols, 8));
        vt2test::ColourImage photo;
        if (vt2test::LoadNaturalImage("coffee.png", &photo)) {
            images.emplace_back("Photo", MirroredTo(photo, kRows, kCols));
        }
        for (const auto& image : images) {
            Scene scene;
            scene.name = image.first;
            scene.mosaic = vt2test::MakeMosaic8(image.second, BayerTileRggb);
            scene.mosaic16.assign(scene.mosaic.begin(), scene.mosaic.end());
            for (std::uint16_t& sample : scene.mosaic16) {
                sample = std::uint16_t(sample * 257);
            }
            scenes.push_back(std::move(scene));
        }
    }
    return scenes;
}

std::vector<std::uint8_t>& Output() {
    static std::vector<std::uint8_t> output(std::size_t(kRows) * kCols * 3 * 2);
    return output;
}

void EvictCaches() {
    static std::vector<std::uint8_t> sweep(64u << 20);
    for (std::size_t i = 0; i < sweep.size(); i += 64) {
        sweep[i] = std::uint8_t(sweep[i] + 1);
    }
    benchmark::ClobberMemory();
}

using Run = bool (*)(const Scene&, std::uint8_t* output);

bool OursMethod6(const Scene& scene, std::uint8_t* output) {
    return Vantrel2::primitives::CFAToRGB_8u_C1C3R(scene.mosaic.data(), {long(kCols), long(kRows)},
                                                   kCols, output, 3 * std::ptrdiff_t(kCols),
                                                   Vantrel2::primitives::BayerGridBggr,
                                                   0) == Vantrel2::primitives::StatusOk;
}

bool OursMethod6For16(const Scene& scene, std::uint8_t* output) {
    return Vantrel2::primitives::CFAToRGB_16u_C1C3R(
               scene.mosaic16.data(), {long(kCols), long(kRows)}, 2 * kCols,
               reinterpret_cast<std::uint16_t*>(output), 6 * std::ptrdiff_t(kCols),
               Vantrel2::primitives::BayerGridBggr, 0) == Vantrel2::primitives::StatusOk;
}

bool OursMethod8(const Scene& scene, std::uint8_t* output) {
    return BayerToColor(BayerSource8Bit, scene.mosaic.data(), kRows, kCols, BayerOutputBgr8, output,
                        BayerAlgorithm4, BayerTileRggb) == BayerResultSuccess;
}

bool OursMethod8For16(const Scene& scene, std::uint8_t* output) {
    return BayerToColor(BayerSource16Bit, scene.mosaic16.data(), kRows, kCols, BayerOutputBgr16,
                        output, BayerAlgorithm4, BayerTileRggb) == BayerResultSuccess;
}

// The same methods through the public API: a Raw8 image over the mosaic converted to Bgr into
// an image kept from round to round, as an application would.
template <Vantrel2::ColorProcessingAlgorithm kMethod>
bool OursThroughImage(const Scene& scene, std::uint8_t*) {
    static std::map<const Scene*, std::unique_ptr<Vantrel2::Image>> sources;
    static Vantrel2::Image destination;
    auto& source = sources[&scene];
    if (!source) {
        source = std::make_unique<Vantrel2::Image>(
            kRows, kCols, kCols, const_cast<std::uint8_t*>(scene.mosaic.data()),
            unsigned(scene.mosaic.size()), Vantrel2::Raw8, Vantrel2::BayerRggb);
        source->SetColorProcessing(kMethod);
    }
    return source->Convert(Vantrel2::Bgr, &destination) == Vantrel2::ErrorOk;
}

#ifdef VT2_HAVE_OPENCV
bool OpenCvBilinear(const Scene& scene, std::uint8_t* output) {
    const cv::Mat source(int(kRows), int(kCols), CV_8UC1,
                         const_cast<std::uint8_t*>(scene.mosaic.data()));
    cv::Mat destination(int(kRows), int(kCols), CV_8UC3, output);
    cv::cvtColor(source, destination, cv::COLOR_BayerBG2BGR);  // OpenCV's name for RGGB
    return destination.data == output;
}

bool OpenCvBilinear16(const Scene& scene, std::uint8_t* output) {
    const cv::Mat source(int(kRows), int(kCols), CV_16UC1,
                         const_cast<std::uint16_t*>(scene.mosaic16.data()));
    cv::Mat destination(int(kRows), int(kCols), CV_16UC3, output);
    cv::cvtColor(source, destination, cv::COLOR_BayerBG2BGR);
    return destination.data == output;
}
#endif

#ifdef VT2_HAVE_DC1394
bool Dc1394HqLinear(const Scene& scene, std::uint8_t* output) {
    return dc1394_bayer_decoding_8bit(scene.mosaic.data(), output, kCols, kRows,
                                      DC1394_COLOR_FILTER_RGGB,
                                      DC1394_BAYER_METHOD_HQLINEAR) == DC1394_SUCCESS;
}

bool Dc1394HqLinear16(const Scene& scene, std::uint8_t* output) {
    return dc1394_bayer_decoding_16bit(
               scene.mosaic16.data(), reinterpret_cast<std::uint16_t*>(output), kCols, kRows,
               DC1394_COLOR_FILTER_RGGB, DC1394_BAYER_METHOD_HQLINEAR, 16) == DC1394_SUCCESS;
}
#endif

struct Pair {
    const char* name;
    Run ours;
    const char* peerName;
    Run peer;
};

std::vector<Pair> Pairs() {
    std::vector<Pair> pairs;
#ifdef VT2_HAVE_OPENCV
    pairs.push_back({"Method6/8bit", OursMethod6, "OpenCV/Bilinear/1Thread", OpenCvBilinear});
    pairs.push_back({"Method6/8bit/Image", OursThroughImage<Vantrel2::ColorProcessingIpp>,
                     "OpenCV/Bilinear/1Thread", OpenCvBilinear});
    pairs.push_back(
        {"Method6/16bit", OursMethod6For16, "OpenCV/Bilinear/1Thread/16bit", OpenCvBilinear16});
#endif
#ifdef VT2_HAVE_DC1394
    pairs.push_back({"Method8/8bit", OursMethod8, "dc1394/HQLinear", Dc1394HqLinear});
    pairs.push_back({"Method8/8bit/Image", OursThroughImage<Vantrel2::ColorProcessingDemosaic4>,
                     "dc1394/HQLinear", Dc1394HqLinear});
    pairs.push_back({"Method8/16bit", OursMethod8For16, "dc1394/HQLinear/16bit", Dc1394HqLinear16});
#endif
    return pairs;
}

int Rounds() {
    const char* rounds = std::getenv("VT2_BENCH_ROUNDS");
    const int n = rounds != nullptr ? std::atoi(rounds) : 0;
    return n >= 15 ? n : 15;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double TimeOne(Run run, const Scene& scene, bool cold) {
    if (cold) {
        EvictCaches();
    }
    const auto start = std::chrono::steady_clock::now();
    run(scene, Output().data());
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Line {
    std::string name, peer;
    double ours, theirs;
};

std::vector<Line>& Summary() {
    static std::vector<Line> lines;
    return lines;
}

void Measure(benchmark::State& state, const Pair& pair, const Scene& scene, bool cold) {
    if (!pair.ours(scene, Output().data()) || !pair.peer(scene, Output().data())) {
        state.SkipWithError("conversion failed");
        return;
    }
    for (auto _ : state) {
        std::vector<double> ours, theirs;
        for (int round = 0; round < Rounds(); ++round) {
            if (round % 2 == 0) {
                ours.push_back(TimeOne(pair.ours, scene, cold));
                theirs.push_back(TimeOne(pair.peer, scene, cold));
            } else {
                theirs.push_back(TimeOne(pair.peer, scene, cold));
                ours.push_back(TimeOne(pair.ours, scene, cold));
            }
        }
        const double oursMedian = Median(ours), theirsMedian = Median(theirs);
        state.SetIterationTime(oursMedian);
        state.counters["ours_ms"] = oursMedian * 1e3;
        state.counters["peer_ms"] = theirsMedian * 1e3;
        state.counters["time_ratio"] = oursMedian / theirsMedian;
        Summary().push_back({std::string(pair.name) + "/" + scene.name + (cold ? "/Cold" : "/Warm"),
                             pair.peerName, oursMedian, theirsMedian});
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VT2_HAVE_OPENCV
    cv::setNumThreads(1);
#endif
    for (const Pair& pair : Pairs()) {
        for (const Scene& scene : Scenes()) {
            for (const bool cold : {false, true}) {
                const std::string name =
                    std::string(pair.name) + "/" + scene.name + (cold ? "/Cold" : "/Warm");
                benchmark::RegisterBenchmark(name.c_str(),
                                             [pair, &scene, cold](benchmark::State& state) {
                                                 Measure(state, pair, scene, cold);
                                             })
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nmedian of %d interleaved rounds; time ratio = ours / peer\n", Rounds());
    std::printf("%-32s %9s   %-30s %9s %7s\n", "ours", "ms", "peer", "ms", "ratio");
    for (const Line& line : Summary()) {
        std::printf("%-32s %9.2f   %-30s %9.2f %7.3f\n", line.name.c_str(), line.ours * 1e3,
                    line.peer.c_str(), line.theirs * 1e3, line.ours / line.theirs);
    }
    return 0;
}
