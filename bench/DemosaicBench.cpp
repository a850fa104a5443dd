// Demosaic throughput: our methods beside the peers installed on this machine, on the same
// 8-bit RGGB mosaic of a synthetic scene into a packed blue-first (or the peer's own) output.
//
// Every row of kRows below is one benchmark per frame size; adding an algorithm is one line.
// Each row reports Mpix/s; a row that names peers also reports, per peer that ran before it,
// ratio_<peer> = its throughput over the peer's (above 1: faster than the peer).
//
// Frames of 5 MP (fits this machine's last-level cache) and 20 MP (does not). Destinations
// are allocated once and reused, so page faults of a first touch are not measured.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MosaicKit.h"
#include "demosaic/BayerToColor.h"
#include "imaging/BayerProcessor.h"
#include "imaging/primitives/PrimitiveCfa.h"

#ifdef VT2_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef VT2_HAVE_DC1394
#include <dc1394/conversions.h>
#endif

namespace {

struct FrameSize {
    const char* name;
    unsigned int rows, cols;
};

constexpr FrameSize kSizes[] = {{"5MP", 2048, 2448}, {"20MP", 3648, 5472}};

// One mosaic per size, made once, and one destination of 3 bytes per pixel.
struct Frame {
    unsigned int rows, cols;
    std::vector<std::uint8_t> mosaic;
    std::vector<std::uint8_t> output;
};

Frame& FrameOf(const FrameSize& size) {
    static std::map<std::string, std::unique_ptr<Frame>> frames;
    auto& frame = frames[size.name];
    if (!frame) {
        frame = std::make_unique<Frame>();
        frame->rows = size.rows;
        frame->cols = size.cols;
        frame->mosaic = vt2test::MakeMosaic8(vt2test::MakeSyntheticScene(size.rows, size.cols, 8),
                                             BayerTileRggb);
        frame->output.assign(std::size_t(size.rows) * size.cols * 3, 0);
    }
    return *frame;
}

Vantrel2::BayerProcessor& Processor() {
    static Vantrel2::BayerProcessor processor;
    return processor;
}

// One conversion of the whole frame; false when it failed.
using Run = bool (*)(Frame&);

template <BayerAlgorithm kAlgorithm>
bool RunLibrary(Frame& frame) {
    return BayerToColor(BayerSource8Bit, frame.mosaic.data(), frame.rows, frame.cols,
                        BayerOutputBgr8, frame.output.data(), kAlgorithm,
                        BayerTileRggb) == BayerResultSuccess;
}

template <Vantrel2::ColorProcessingAlgorithm kMethod>
bool RunProcessor(Frame& frame) {
    return Processor().Process(Vantrel2::Raw8, frame.mosaic.data(), frame.rows, frame.cols,
                               Vantrel2::Bgr, frame.output.data(), kMethod,
                               Vantrel2::BayerRggb) == Vantrel2::ErrorOk;
}

// Method 6 into a blue-first destination: the grid with red and blue exchanged.
bool RunMethod6(Frame& frame) {
    return Vantrel2::primitives::CFAToRGB_8u_C1C3R(
               frame.mosaic.data(), {long(frame.cols), long(frame.rows)}, frame.cols,
               frame.output.data(), 3 * std::ptrdiff_t(frame.cols),
               Vantrel2::primitives::BayerGridBggr, 0) == Vantrel2::primitives::StatusOk;
}

// The memory floor: only writing the output bytes.
bool RunWriteFloor(Frame& frame) {
    std::memset(frame.output.data(), 0x40, frame.output.size());
    benchmark::ClobberMemory();
    return true;
}

#ifdef VT2_HAVE_OPENCV
bool RunOpenCvBilinear(Frame& frame) {
    const cv::Mat source(int(frame.rows), int(frame.cols), CV_8UC1, frame.mosaic.data());
    cv::Mat destination(int(frame.rows), int(frame.cols), CV_8UC3, frame.output.data());
    cv::cvtColor(source, destination, cv::COLOR_BayerBG2BGR);  // OpenCV's name for RGGB
    return destination.data == frame.output.data();
}

int OpenCvDefaultThreads() {
    static const int threads = cv::getNumThreads();
    return threads;
}
void OneOpenCvThread() {
    OpenCvDefaultThreads();
    cv::setNumThreads(1);
}
void DefaultOpenCvThreads() {
    cv::setNumThreads(OpenCvDefaultThreads());
}
#endif

#ifdef VT2_HAVE_DC1394
template <dc1394bayer_method_t kMethod>
bool RunDc1394(Frame& frame) {
    return dc1394_bayer_decoding_8bit(frame.mosaic.data(), frame.output.data(), frame.cols,
                                      frame.rows, DC1394_COLOR_FILTER_RGGB,
                                      kMethod) == DC1394_SUCCESS;
}
#endif

struct Row {
    const char* name;
    Run run;
    std::vector<const char*> peers;  // whose throughput this row is compared with
    void (*setup)() = nullptr;       // runs before the row's measurement
};

const char kFloor[] = "Floor/WriteOutput";
const char kCv1[] = "OpenCV/Bilinear/1Thread";
const char kCvDefault[] = "OpenCV/Bilinear/DefaultThreads";
const char kDcNearest[] = "dc1394/Nearest";
const char kDcBilinear[] = "dc1394/Bilinear";

std::vector<Row> Rows() {
    std::vector<Row> rows = {{kFloor, RunWriteFloor, {}}};
#ifdef VT2_HAVE_OPENCV
    rows.push_back({kCv1, RunOpenCvBilinear, {}, OneOpenCvThread});
    rows.push_back({kCvDefault, RunOpenCvBilinear, {}, DefaultOpenCvThreads});
#endif
#ifdef VT2_HAVE_DC1394
    rows.push_back({kDcNearest, RunDc1394<DC1394_BAYER_METHOD_NEAREST>, {}});
    rows.push_back({kDcBilinear, RunDc1394<DC1394_BAYER_METHOD_BILINEAR>, {}});
#endif
    // Our methods; a new algorithm is one more line here.
    const std::vector<const char*> peers = {kFloor, kCv1, kCvDefault, kDcNearest, kDcBilinear};
    rows.push_back({"Method2/1Thread", RunLibrary<BayerAlgorithm0>, peers});
    rows.push_back(
        {"Method2/Workers", RunProcessor<Vantrel2::ColorProcessingBlockReplicate>, peers});
    rows.push_back({"Method6/1Thread", RunMethod6, peers});
    return rows;
}

// Throughput of every benchmark that has run, by name and size, for the ratios.
std::map<std::string, double>& Throughputs() {
    static std::map<std::string, double> throughputs;
    return throughputs;
}

void Measure(benchmark::State& state, const Row& row, const FrameSize& size) {
    if (row.setup != nullptr) {
        row.setup();
    }
    Frame& frame = FrameOf(size);
    if (!row.run(frame)) {
        state.SkipWithError("conversion failed");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        row.run(frame);
        benchmark::DoNotOptimize(frame.output.data());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double megapixels = double(frame.rows) * frame.cols * 1e-6;
    const double throughput = megapixels * double(state.iterations()) / seconds;
    state.counters["Mpix/s"] = throughput;
    // The framework calls this several times to settle the iteration count; the last call is
    // the one reported, and the one its followers compare with.
    Throughputs()[std::string(row.name) + "/" + size.name] = throughput;
    for (const char* peer : row.peers) {
        const auto found = Throughputs().find(std::string(peer) + "/" + size.name);
        if (found != Throughputs().end() && found->second > 0) {
            state.counters[std::string("ratio_") + peer] = throughput / found->second;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const FrameSize& size : kSizes) {
        for (const Row& row : Rows()) {
            const std::string name = std::string(row.name) + "/" + size.name;
            benchmark::RegisterBenchmark(
                name.c_str(), [row, size](benchmark::State& state) { Measure(state, row, size); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.3);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
