// Demosaic throughput and quality: our methods beside the peers installed on this machine, on
// the same RGGB mosaic of a scene (8-bit, and the same scene at 16 bits) into a packed
// blue-first (or the peer's own) output of the same depth. The scenes are a synthetic one at
// two frame sizes and, when VT2_TEST_IMAGES names their folder (scripts/fetch-test-images.sh),
// the natural photographs the demosaic quality tests use, at their own size: on photographs
// the time of the edge-directed methods depends on the picture.
//
// Every row of Rows() below is one benchmark per scene and depth; adding an algorithm is one
// line. Each row reports Mpix/s and the colour PSNR of its output against the scene (dB, 4
// pixels of border left out, as the peers treat the edges each their own way); a row that
// names peers also reports, per peer that ran before it, ratio_<peer> = its throughput over
// the peer's (above 1: faster than the peer). After the runs one summary table lists every
// method of ours with its peers, ratios and PSNRs.
//
// Methods are the colour-processing methods: 2 block replication (algorithm 0), 3, 4, 5, 7
// and 8 algorithms 1, 2, 5, 3 and 4, 6 the filter-array primitive. "1Thread" rows call the
// library on the calling thread, which is also how the converter runs every method but 2;
// "Workers" is method 2 split over the converter's two workers.
//
// Frames of 5 MP (fits this machine's last-level cache) and 20 MP (does not). Destinations
// are allocated once and reused, so page faults of a first touch are not measured.
//
// By default a run takes about fifteen seconds: each row times two synthetic frames (one at
// 20 MP) and each photograph, 16-bit rows skip 20 MP, and peers that need most of a second per
// frame (libdc1394's VNG and AHD) run once at 5 MP and 8 bits. Those figures are rough on a
// busy machine; VT2_BENCH_FULL=1 in the environment runs every row at every size and depth
// with longer timing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// A scene: the synthetic one at a frame size, or a photograph (file set) at its own size.
struct FrameSize {
    std::string name;
    unsigned int rows, cols;
    std::string file;
};

const FrameSize kSynthetic[] = {{"5MP", 2048, 2448, ""}, {"20MP", 3648, 5472, ""}};

// The natural test images, cut to even sizes, each loaded once; none when their folder is not
// set or a file does not load.
const std::vector<std::pair<std::string, vt2test::ColourImage>>& Photographs() {
    static const std::vector<std::pair<std::string, vt2test::ColourImage>> photographs = [] {
        std::vector<std::pair<std::string, vt2test::ColourImage>> loaded;
        for (const char* file : {"astronaut.png", "coffee.png"}) {
            vt2test::ColourImage image;
            if (!vt2test::LoadNaturalImage(file, &image)) {
                continue;
            }
            vt2test::ColourImage even(image.rows & ~1u, image.cols & ~1u, 8);
            for (unsigned int row = 0; row < even.rows; ++row) {
                for (unsigned int col = 0; col < even.cols; ++col) {
                    for (unsigned int c = 0; c < 3; ++c) {
                        even.At(row, col, c) = image.At(row, col, c);
                    }
                }
            }
            loaded.emplace_back(file, std::move(even));
        }
        return loaded;
    }();
    return photographs;
}

std::vector<FrameSize> Sizes() {
    std::vector<FrameSize> sizes(std::begin(kSynthetic), std::end(kSynthetic));
    for (const auto& photograph : Photographs()) {
        std::string name = photograph.first.substr(0, photograph.first.find('.'));
        sizes.push_back({name, photograph.second.rows, photograph.second.cols, photograph.first});
    }
    return sizes;
}

// One mosaic per scene in both depths, made once, destinations of 3 samples per pixel, and the
// scene itself for the PSNR of the results.
struct Frame {
    unsigned int rows, cols;
    vt2test::ColourImage scene;
    vt2test::ColourImage scene16;  // made when a 16-bit result is first measured
    std::vector<std::uint8_t> mosaic;
    std::vector<std::uint8_t> output;
    std::vector<std::uint16_t> mosaic16;  // the 8-bit samples x 257: full 16-bit range
    std::vector<std::uint16_t> output16;
};

bool FullRun() {
    const char* full = std::getenv("VT2_BENCH_FULL");
    return full != nullptr && full[0] != '\0' && full[0] != '0';
}

Frame& FrameOf(const FrameSize& size) {
    static std::map<std::string, std::unique_ptr<Frame>> frames;
    auto& frame = frames[size.name];
    if (!frame) {
        frame = std::make_unique<Frame>();
        frame->rows = size.rows;
        frame->cols = size.cols;
        const vt2test::ColourImage* photograph = nullptr;
        for (const auto& loaded : Photographs()) {
            if (loaded.first == size.file) {
                photograph = &loaded.second;
            }
        }
        frame->scene = photograph != nullptr ? *photograph
                                             : vt2test::MakeSyntheticScene(size.rows, size.cols, 8);
        frame->mosaic = vt2test::MakeMosaic8(frame->scene, BayerTileRggb);
        frame->output.assign(std::size_t(size.rows) * size.cols * 3, 0);
        frame->mosaic16.assign(frame->mosaic.begin(), frame->mosaic.end());
        for (std::uint16_t& sample : frame->mosaic16) {
            sample = std::uint16_t(sample * 257);
        }
        frame->output16.assign(std::size_t(size.rows) * size.cols * 3, 0);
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

template <BayerAlgorithm kAlgorithm>
bool RunLibrary16(Frame& frame) {
    return BayerToColor(BayerSource16Bit, frame.mosaic16.data(), frame.rows, frame.cols,
                        BayerOutputBgr16, frame.output16.data(), kAlgorithm,
                        BayerTileRggb) == BayerResultSuccess;
}

template <Vantrel2::ColorProcessingAlgorithm kMethod>
bool RunProcessor16(Frame& frame) {
    return Processor().Process(Vantrel2::Raw16,
                               reinterpret_cast<const unsigned char*>(frame.mosaic16.data()),
                               frame.rows, frame.cols, Vantrel2::Bgr16,
                               reinterpret_cast<unsigned char*>(frame.output16.data()), kMethod,
                               Vantrel2::BayerRggb) == Vantrel2::ErrorOk;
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

bool RunMethod6For16(Frame& frame) {
    return Vantrel2::primitives::CFAToRGB_16u_C1C3R(
               frame.mosaic16.data(), {long(frame.cols), long(frame.rows)}, 2 * frame.cols,
               frame.output16.data(), 6 * std::ptrdiff_t(frame.cols),
               Vantrel2::primitives::BayerGridBggr, 0) == Vantrel2::primitives::StatusOk;
}

// The memory floor: only writing the output bytes.
bool RunWriteFloor(Frame& frame) {
    std::memset(frame.output.data(), 0x40, frame.output.size());
    benchmark::ClobberMemory();
    return true;
}

bool RunWriteFloor16(Frame& frame) {
    std::memset(frame.output16.data(), 0x40, frame.output16.size() * 2);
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

// OpenCV's gradient-weighted demosaic (the one of its kinds that refuses 16-bit samples; not
// threaded in this release).
bool RunOpenCvVng(Frame& frame) {
    const cv::Mat source(int(frame.rows), int(frame.cols), CV_8UC1, frame.mosaic.data());
    cv::Mat destination(int(frame.rows), int(frame.cols), CV_8UC3, frame.output.data());
    cv::cvtColor(source, destination, cv::COLOR_BayerBG2BGR_VNG);
    return destination.data == frame.output.data();
}

bool RunOpenCvEdgeAware(Frame& frame) {
    const cv::Mat source(int(frame.rows), int(frame.cols), CV_8UC1, frame.mosaic.data());
    cv::Mat destination(int(frame.rows), int(frame.cols), CV_8UC3, frame.output.data());
    cv::cvtColor(source, destination, cv::COLOR_BayerBG2BGR_EA);
    return destination.data == frame.output.data();
}

// Bilinear and edge-aware also take 16-bit samples, so they are the 16-bit rows' peers too.
bool RunOpenCvBilinear16(Frame& frame) {
    const cv::Mat source(int(frame.rows), int(frame.cols), CV_16UC1, frame.mosaic16.data());
    cv::Mat destination(int(frame.rows), int(frame.cols), CV_16UC3, frame.output16.data());
    cv::cvtColor(source, destination, cv::COLOR_BayerBG2BGR);
    return destination.data == reinterpret_cast<uchar*>(frame.output16.data());
}

bool RunOpenCvEdgeAware16(Frame& frame) {
    const cv::Mat source(int(frame.rows), int(frame.cols), CV_16UC1, frame.mosaic16.data());
    cv::Mat destination(int(frame.rows), int(frame.cols), CV_16UC3, frame.output16.data());
    cv::cvtColor(source, destination, cv::COLOR_BayerBG2BGR_EA);
    return destination.data == reinterpret_cast<uchar*>(frame.output16.data());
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

template <dc1394bayer_method_t kMethod>
bool RunDc1394For16(Frame& frame) {
    return dc1394_bayer_decoding_16bit(frame.mosaic16.data(), frame.output16.data(), frame.cols,
                                       frame.rows, DC1394_COLOR_FILTER_RGGB, kMethod,
                                       16) == DC1394_SUCCESS;
}
#endif

struct Row {
    const char* name;
    Run run;
    std::vector<const char*> peers;  // whose throughput this row is compared with
    void (*setup)() = nullptr;       // runs before the row's measurement
    bool sixteenBit = false;         // a 16-bit row (and its peers): 5 MP only by default
    bool slow = false;               // most of a second per frame: once, 5 MP, by default
    bool redFirst = false;           // the output's first sample is red (libdc1394's order)
    bool quality = true;             // the output is a demosaic, so it has a PSNR
};

const char kFloor[] = "Floor/WriteOutput";
const char kCv1[] = "OpenCV/Bilinear/1Thread";
const char kCvDefault[] = "OpenCV/Bilinear/DefaultThreads";
const char kCvVng1[] = "OpenCV/VNG/1Thread";
const char kCvVngDefault[] = "OpenCV/VNG/DefaultThreads";
const char kCvEa1[] = "OpenCV/EdgeAware/1Thread";
const char kDcNearest[] = "dc1394/Nearest";
const char kDcBilinear[] = "dc1394/Bilinear";
const char kDcHq[] = "dc1394/HQLinear";
const char kDcEdge[] = "dc1394/EdgeSense";
const char kDcVng[] = "dc1394/VNG";
const char kDcAhd[] = "dc1394/AHD";
const char kFloor16[] = "Floor/WriteOutput/16bit";
const char kCv1For16[] = "OpenCV/Bilinear/1Thread/16bit";
const char kCvEa1For16[] = "OpenCV/EdgeAware/1Thread/16bit";
const char kDcBilinear16[] = "dc1394/Bilinear/16bit";
const char kDcHq16[] = "dc1394/HQLinear/16bit";
const char kDcVng16[] = "dc1394/VNG/16bit";
const char kDcAhd16[] = "dc1394/AHD/16bit";

std::vector<Row> Rows() {
    using namespace Vantrel2;
    std::vector<Row> rows = {{kFloor, RunWriteFloor, {}, nullptr, false, false, false, false}};
#ifdef VT2_HAVE_OPENCV
    rows.push_back({kCv1, RunOpenCvBilinear, {}, OneOpenCvThread});
    rows.push_back({kCvDefault, RunOpenCvBilinear, {}, DefaultOpenCvThreads});
    rows.push_back({kCvVng1, RunOpenCvVng, {}, OneOpenCvThread});
    rows.push_back({kCvVngDefault, RunOpenCvVng, {}, DefaultOpenCvThreads});
    rows.push_back({kCvEa1, RunOpenCvEdgeAware, {}, OneOpenCvThread});
#endif
#ifdef VT2_HAVE_DC1394
    rows.push_back(
        {kDcNearest, RunDc1394<DC1394_BAYER_METHOD_NEAREST>, {}, nullptr, false, false, true});
    rows.push_back(
        {kDcBilinear, RunDc1394<DC1394_BAYER_METHOD_BILINEAR>, {}, nullptr, false, false, true});
    rows.push_back(
        {kDcHq, RunDc1394<DC1394_BAYER_METHOD_HQLINEAR>, {}, nullptr, false, false, true});
    rows.push_back(
        {kDcEdge, RunDc1394<DC1394_BAYER_METHOD_EDGESENSE>, {}, nullptr, false, false, true});
    rows.push_back({kDcVng, RunDc1394<DC1394_BAYER_METHOD_VNG>, {}, nullptr, false, true, true});
    rows.push_back({kDcAhd, RunDc1394<DC1394_BAYER_METHOD_AHD>, {}, nullptr, false, true, true});
#endif
    // Our methods, each beside the peers of its kind; a new algorithm is one more line here.
    const std::vector<const char*> peers = {kFloor, kCv1, kCvDefault, kDcNearest, kDcBilinear};
    rows.push_back({"Method2/1Thread", RunLibrary<BayerAlgorithm0>, peers});
    rows.push_back({"Method2/Workers", RunProcessor<ColorProcessingBlockReplicate>, peers});
    rows.push_back({"Method3/1Thread", RunLibrary<BayerAlgorithm1>, {kDcEdge, kCvEa1}});
    rows.push_back({"Method4/1Thread", RunLibrary<BayerAlgorithm2>, {kDcHq}});
    rows.push_back(
        {"Method5/1Thread", RunLibrary<BayerAlgorithm5>, {kCvVng1, kCvVngDefault, kDcVng}});
    rows.push_back({"Method6/1Thread", RunMethod6, peers});
    rows.push_back({"Method7/1Thread", RunLibrary<BayerAlgorithm3>, {kDcAhd, kCvEa1}});
    rows.push_back({"Method8/1Thread", RunLibrary<BayerAlgorithm4>, {kCvEa1, kDcHq}});

    // The same at 16 bits, beside OpenCV where it takes 16-bit samples (not VNG).
    rows.push_back({kFloor16, RunWriteFloor16, {}, nullptr, true, false, false, false});
#ifdef VT2_HAVE_OPENCV
    rows.push_back({kCv1For16, RunOpenCvBilinear16, {}, OneOpenCvThread, true});
    rows.push_back({kCvEa1For16, RunOpenCvEdgeAware16, {}, OneOpenCvThread, true});
#endif
#ifdef VT2_HAVE_DC1394
    rows.push_back({kDcBilinear16,
                    RunDc1394For16<DC1394_BAYER_METHOD_BILINEAR>,
                    {},
                    nullptr,
                    true,
                    false,
                    true});
    rows.push_back(
        {kDcHq16, RunDc1394For16<DC1394_BAYER_METHOD_HQLINEAR>, {}, nullptr, true, false, true});
    rows.push_back(
        {kDcVng16, RunDc1394For16<DC1394_BAYER_METHOD_VNG>, {}, nullptr, true, true, true});
    rows.push_back(
        {kDcAhd16, RunDc1394For16<DC1394_BAYER_METHOD_AHD>, {}, nullptr, true, true, true});
#endif
    const std::vector<const char*> peers16 = {kFloor16, kCv1For16, kDcBilinear16};
    rows.push_back(
        {"Method2/1Thread/16bit", RunLibrary16<BayerAlgorithm0>, peers16, nullptr, true});
    rows.push_back({"Method2/Workers/16bit", RunProcessor16<ColorProcessingBlockReplicate>, peers16,
                    nullptr, true});
    rows.push_back({"Method3/1Thread/16bit",
                    RunLibrary16<BayerAlgorithm1>,
                    {kDcHq16, kCvEa1For16},
                    nullptr,
                    true});
    rows.push_back(
        {"Method4/1Thread/16bit", RunLibrary16<BayerAlgorithm2>, {kDcHq16}, nullptr, true});
    rows.push_back(
        {"Method5/1Thread/16bit", RunLibrary16<BayerAlgorithm5>, {kDcVng16}, nullptr, true});
    rows.push_back({"Method6/1Thread/16bit", RunMethod6For16, peers16, nullptr, true});
    rows.push_back({"Method7/1Thread/16bit",
                    RunLibrary16<BayerAlgorithm3>,
                    {kDcAhd16, kCvEa1For16},
                    nullptr,
                    true});
    rows.push_back({"Method8/1Thread/16bit",
                    RunLibrary16<BayerAlgorithm4>,
                    {kDcHq16, kCvEa1For16},
                    nullptr,
                    true});
    return rows;
}

// Throughput and PSNR of every benchmark that has run, by name and scene, for the ratios.
std::map<std::string, double>& Throughputs() {
    static std::map<std::string, double> throughputs;
    return throughputs;
}

std::map<std::string, double>& Psnrs() {
    static std::map<std::string, double> psnrs;
    return psnrs;
}

constexpr unsigned int kPsnrBorder = 4;

// The colour PSNR of the row's last output against the scene, at the row's depth.
double OutputPsnr(const Row& row, Frame& frame) {
    if (!row.sixteenBit) {
        return vt2test::ColourPsnr(
            frame.scene,
            vt2test::FromPixels8(frame.output.data(), frame.rows, frame.cols, 3, row.redFirst),
            kPsnrBorder);
    }
    if (frame.scene16.rgb.empty()) {
        frame.scene16 = vt2test::ColourImage(frame.rows, frame.cols, 16);
        for (std::size_t i = 0; i < frame.scene.rgb.size(); ++i) {
            frame.scene16.rgb[i] = std::uint16_t(frame.scene.rgb[i] * 257);
        }
    }
    return vt2test::ColourPsnr(
        frame.scene16,
        vt2test::FromPixels16(frame.output16.data(), frame.rows, frame.cols, 3, row.redFirst, 16),
        kPsnrBorder);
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
    const std::string key = std::string(row.name) + "/" + size.name;
    Throughputs()[key] = throughput;
    if (row.quality) {
        const double psnr = OutputPsnr(row, frame);
        state.counters["PSNR_dB"] = psnr;
        Psnrs()[key] = psnr;
    }
    for (const char* peer : row.peers) {
        const auto found = Throughputs().find(std::string(peer) + "/" + size.name);
        if (found != Throughputs().end() && found->second > 0) {
            state.counters[std::string("ratio_") + peer] = throughput / found->second;
        }
    }
}

std::string PsnrText(const std::string& key) {
    const auto found = Psnrs().find(key);
    if (found == Psnrs().end()) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", found->second);
    return text;
}

// One table of every method of ours with its peers, per scene and depth.
void PrintSummary() {
    std::printf("\nPSNR: colour PSNR against the scene in dB, %u pixels of border left out\n",
                kPsnrBorder);
    std::printf("\n%-10s %-24s %9s %7s   %-32s %9s %7s %8s\n", "scene", "method", "Mpix/s", "PSNR",
                "peer", "Mpix/s", "PSNR", "ratio");
    for (const FrameSize& size : Sizes()) {
        for (const Row& row : Rows()) {
            const std::string key = std::string(row.name) + "/" + size.name;
            const auto ours = Throughputs().find(key);
            if (row.peers.empty() || ours == Throughputs().end()) {
                continue;
            }
            std::printf("%-10s %-24s %9.1f %7s", size.name.c_str(), row.name, ours->second,
                        PsnrText(key).c_str());
            bool first = true;
            for (const char* peer : row.peers) {
                const std::string peerKey = std::string(peer) + "/" + size.name;
                const auto found = Throughputs().find(peerKey);
                if (found == Throughputs().end() || found->second <= 0) {
                    continue;
                }
                std::printf("%s   %-32s %9.1f %7s %8.2f\n",
                            first ? "" : std::string(53, ' ').c_str(), peer, found->second,
                            PsnrText(peerKey).c_str(), ours->second / found->second);
                first = false;
            }
            if (first) {
                std::printf("\n");
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool full = FullRun();
    if (Photographs().empty()) {
        std::printf(
            "No natural images: VT2_TEST_IMAGES does not name a folder holding them "
            "(scripts/fetch-test-images.sh makes one); synthetic scenes only.\n");
    }
    for (const FrameSize& size : Sizes()) {
        const bool large = size.rows * size.cols > 8000000u;
        const bool photograph = !size.file.empty();
        for (const Row& row : Rows()) {
            if (!full && ((row.sixteenBit && large) || (row.slow && (large || row.sixteenBit)))) {
                continue;
            }
            const std::string name = std::string(row.name) + "/" + size.name;
            auto* benchmark = benchmark::RegisterBenchmark(
                name.c_str(), [row, size](benchmark::State& state) { Measure(state, row, size); });
            benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
            if (full) {
                benchmark->MinTime(0.5);
            } else if (photograph) {
                // A photograph is a twentieth of a 5 MP frame: more rounds for the same time.
                benchmark->Iterations(row.slow ? 3 : 20);
            } else {
                benchmark->Iterations((row.slow || large) ? 1 : 2);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
