// YUV 4:2:2 to Bgr and the JPEG codec objects at camera frame sizes, each beside its peer on
// the same buffers: OpenCV's cvtColor (one thread) and libjpeg-turbo called directly with the
// settings our objects use (4:4:4, quality 75, accurate DCT, standard Huffman tables; the
// streams then differ only by our comment segment).
// Each benchmark times ours and the peer in the same iteration and reports both in ms and
// their ratio (ours / peer; below 1 is faster).
//
// Saving a JPEG file through Image::Save goes beside libjpeg-turbo's one-call compressor with
// the file writer's settings (4:2:0, accurate DCT, the same quality and scan mode) and a
// write() of its stream to a file in the same folder, round by round, warm and cold, into new
// files and over the same file again; both sides' streams have the same size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <vantrel2/Image.h>
#include "InterleavedRounds.h"
#include "imaging/codec/HVNJPEGEncoder.h"
#include "imaging/primitives/YuvConversion.h"

#ifdef VT2_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef VT2_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

using namespace Vantrel2;

namespace {

typedef std::chrono::steady_clock Clock;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A scene with gradients, edges and fine texture, so the JPEG sizes are those of real frames.
std::vector<unsigned char> Scene(unsigned rows, unsigned cols, unsigned channels) {
    std::vector<unsigned char> pixels(std::size_t(rows) * cols * channels);
    std::uint32_t noise = 12345;
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned x = 0; x < cols; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int edge = ((x / 97 + y / 61) % 2) * 50;
            for (unsigned c = 0; c < channels; ++c) {
                const int v = int((x * (c + 1) * 255) / cols + (y * 128) / rows) / 2 + edge +
                              int((noise >> (8 + 4 * c)) & 15);
                pixels[(std::size_t(y) * cols + x) * channels + c] =
                    static_cast<unsigned char>(v > 255 ? 255 : v);
            }
        }
    }
    return pixels;
}

struct Reporter {
    double ours = 0, peer = 0;
    int count = 0;
    void Report(benchmark::State& state, unsigned rows, unsigned cols) {
        state.counters["ours_ms"] = ours / count;
        state.counters["MP"] = double(rows) * cols / 1e6;
        if (peer > 0) {
            state.counters["peer_ms"] = peer / count;
            state.counters["ratio"] = ours / peer;
        }
    }
};

void BM_Yuv422ToBgr(benchmark::State& state) {
    const unsigned cols = unsigned(state.range(0)), rows = unsigned(state.range(1));
    std::vector<unsigned char> yuv = Scene(rows, cols, 2);
    Image source(rows, cols, cols * 2, yuv.data(), unsigned(yuv.size()), Yuv422, BayerNone);
    Image destination;
    source.Convert(Bgr, &destination);  // the destination's buffer is then reused
#ifdef VT2_HAVE_OPENCV
    cv::setNumThreads(1);
    cv::Mat peerSource(int(rows), int(cols), CV_8UC2, yuv.data());
    cv::Mat peerDestination(int(rows), int(cols), CV_8UC3);
#endif
    Reporter r;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        source.Convert(Bgr, &destination);
        const Clock::time_point t1 = Clock::now();
#ifdef VT2_HAVE_OPENCV
        // OpenCV's UYVY is the IIDC order U Y0 V Y1.
        cv::cvtColor(peerSource, peerDestination, cv::COLOR_YUV2BGR_UYVY);
        r.peer += Ms(t1, Clock::now());
#endif
        r.ours += Ms(t0, t1);
        ++r.count;
        benchmark::DoNotOptimize(destination.GetData());
    }
    r.Report(state, rows, cols);
}

void BM_Yuv422KernelToBgr(benchmark::State& state) {
    const unsigned cols = unsigned(state.range(0)), rows = unsigned(state.range(1));
    std::vector<unsigned char> yuv = Scene(rows, cols, 2);
    std::vector<unsigned char> bgr(std::size_t(rows) * cols * 3);
    Reporter r;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        primitives::Yuv422ToColor_8u(yuv.data(), cols * 2, bgr.data(), cols * 3,
                                     primitives::Size{long(cols), long(rows)},
                                     primitives::YuvColorLayout::Bgr, 255);
        r.ours += Ms(t0, Clock::now());
        ++r.count;
        benchmark::DoNotOptimize(bgr.data());
    }
    // The floor: a plain copy of the output's bytes.
    std::vector<unsigned char> copy(bgr.size());
    const Clock::time_point t0 = Clock::now();
    std::memcpy(copy.data(), bgr.data(), bgr.size());
    state.counters["copy_ms"] = Ms(t0, Clock::now());
    benchmark::DoNotOptimize(copy.data());
    r.Report(state, rows, cols);
}

void BM_JpegEncode(benchmark::State& state) {
    const unsigned cols = unsigned(state.range(0)), rows = unsigned(state.range(1));
    std::vector<unsigned char> bgr = Scene(rows, cols, 3);
    Image image(rows, cols, cols * 3, bgr.data(), unsigned(bgr.size()), Bgr, BayerNone);
    HVNJPEGEncoder encoder;
    encoder.Initialize();
    std::vector<unsigned char> out(bgr.size() + 65536);
#ifdef VT2_HAVE_TURBOJPEG
    tjhandle handle = tjInitCompress();
    std::vector<unsigned char> peerOut(tjBufSize(int(cols), int(rows), TJSAMP_444));
#endif
    Reporter r;
    unsigned length = 0;
    for (auto _ : state) {
        length = unsigned(out.size());
        const Clock::time_point t0 = Clock::now();
        if (encoder.Encode(&image, out.data(), &length) != kJpegOk) {
            state.SkipWithError("encode failed");
            break;
        }
        const Clock::time_point t1 = Clock::now();
#ifdef VT2_HAVE_TURBOJPEG
        unsigned char* peerBuffer = peerOut.data();
        unsigned long peerLength = peerOut.size();
        tjCompress2(handle, bgr.data(), int(cols), int(cols * 3), int(rows), TJPF_BGR, &peerBuffer,
                    &peerLength, TJSAMP_444, 75, TJFLAG_NOREALLOC | TJFLAG_ACCURATEDCT);
        r.peer += Ms(t1, Clock::now());
        state.counters["peer_KB"] = peerLength / 1024.0;
#endif
        r.ours += Ms(t0, t1);
        ++r.count;
    }
    state.counters["ours_KB"] = length / 1024.0;
#ifdef VT2_HAVE_TURBOJPEG
    tjDestroy(handle);
#endif
    r.Report(state, rows, cols);
}

void BM_JpegDecode(benchmark::State& state) {
    const unsigned cols = unsigned(state.range(0)), rows = unsigned(state.range(1));
    std::vector<unsigned char> bgr = Scene(rows, cols, 3);
    Image image(rows, cols, cols * 3, bgr.data(), unsigned(bgr.size()), Bgr, BayerNone);
    HVNJPEGEncoder encoder;
    encoder.Initialize();
    std::vector<unsigned char> jpeg(bgr.size() + 65536);
    unsigned length = unsigned(jpeg.size());
    if (encoder.Encode(&image, jpeg.data(), &length) != kJpegOk) {
        state.SkipWithError("encode failed");
        return;
    }
    jpeg.resize(length);
    Image source(rows, cols, cols * 2, jpeg.data(), length, JpegCompressed, BayerNone);
    Image destination;
    source.Convert(Bgr, &destination);
#ifdef VT2_HAVE_TURBOJPEG
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> peerOut(bgr.size());
#endif
    Reporter r;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (source.Convert(Bgr, &destination) != ErrorOk) {
            state.SkipWithError("decode failed");
            break;
        }
        const Clock::time_point t1 = Clock::now();
#ifdef VT2_HAVE_TURBOJPEG
        tjDecompress2(handle, jpeg.data(), length, peerOut.data(), int(cols), int(cols * 3),
                      int(rows), TJPF_BGR, TJFLAG_ACCURATEDCT);
        r.peer += Ms(t1, Clock::now());
#endif
        r.ours += Ms(t0, t1);
        ++r.count;
    }
#ifdef VT2_HAVE_TURBOJPEG
    tjDestroy(handle);
#endif
    r.Report(state, rows, cols);
}

// Where the saves of one benchmark go. Replacing saves write one name over and over; the others
// give every save a name of its own, as an application saving a sequence of frames does, and the
// files of a round are removed between rounds, outside the timing.
class SaveTarget {
  public:
    explicit SaveTarget(bool replace) : m_replace(replace) {
        std::filesystem::create_directories(m_dir);
    }
    ~SaveTarget() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    // The path of the next save of one side.
    const std::string& Next(const char* side) {
        m_paths.push_back(
            (m_dir /
             (std::string(side) + (m_replace ? "" : "-" + std::to_string(m_paths.size())) + ".jpg"))
                .string());
        return m_paths.back();
    }
    double LastKB(const char* side) const {
        for (auto it = m_paths.rbegin(); it != m_paths.rend(); ++it) {
            if (std::filesystem::path(*it).filename().string().rfind(side, 0) == 0) {
                std::error_code ignored;
                return double(std::filesystem::file_size(*it, ignored)) / 1024.0;
            }
        }
        return 0;
    }
    void EndRound() {
        if (!m_replace) {
            for (const std::string& path : m_paths) {
                ::unlink(path.c_str());
            }
        }
        m_paths.clear();
    }

  private:
    std::filesystem::path m_dir =
        std::filesystem::temp_directory_path() / ("vt2-bench-" + std::to_string(::getpid()));
    bool m_replace;
    std::vector<std::string> m_paths;
};

void BM_JpegSave(benchmark::State& state, bool progressive, bool replace, bench::Cache cache) {
    const unsigned cols = unsigned(state.range(0)), rows = unsigned(state.range(1));
    const unsigned quality = 90;
    std::vector<unsigned char> bgr = Scene(rows, cols, 3);
    Image image(rows, cols, cols * 3, bgr.data(), unsigned(bgr.size()), Bgr, BayerNone);
    JPEGOption option{progressive, quality};
    SaveTarget target(replace);
    bench::InterleavedRounds rounds(cache);
#ifdef VT2_HAVE_TURBOJPEG
    tjhandle handle = tjInitCompress();
    std::vector<unsigned char> peerOut(tjBufSize(int(cols), int(rows), TJSAMP_420));
    const int flags =
        TJFLAG_NOREALLOC | TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
#endif
    bool failed = false;
    double oursKB = 0, peerKB = 0;
    for (auto _ : state) {
        auto saveOurs = [&] {
            failed |= image.Save(target.Next("ours").c_str(), &option) != ErrorOk;
        };
#ifdef VT2_HAVE_TURBOJPEG
        auto savePeer = [&] {
            unsigned char* buffer = peerOut.data();
            unsigned long length = peerOut.size();
            failed |= tjCompress2(handle, bgr.data(), int(cols), int(cols * 3), int(rows), TJPF_BGR,
                                  &buffer, &length, TJSAMP_420, int(quality), flags) != 0;
            const int fd =
                ::open(target.Next("peer").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            failed |= fd < 0 || ::write(fd, buffer, length) != ssize_t(length);
            failed |= fd < 0 || ::close(fd) != 0;
        };
        state.SetIterationTime(rounds.Round(saveOurs, savePeer));
#else
        state.SetIterationTime(rounds.Alone(saveOurs));
#endif
        oursKB = target.LastKB("ours");
        peerKB = target.LastKB("peer");
        target.EndRound();
    }
    if (failed) {
        state.SkipWithError("a save failed");
    }
#ifdef VT2_HAVE_TURBOJPEG
    tjDestroy(handle);
    state.counters["peer_KB"] = peerKB;
#endif
    state.counters["ours_KB"] = oursKB;
    rounds.Report(state);
    state.SetLabel(std::string(bench::CacheName(cache)) +
                   (replace ? ", replacing" : ", new files"));
}

// 5 MP (fits this machine's last-level cache) and 20 MP (does not).
#define VT2_FRAMES Args({2448, 2048})->Args({5472, 3648})

BENCHMARK(BM_Yuv422ToBgr)->VT2_FRAMES->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Yuv422KernelToBgr)->VT2_FRAMES->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegEncode)->Args({2448, 2048})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegDecode)->Args({2448, 2048})->Unit(benchmark::kMillisecond)->UseRealTime();
#define VT2_SAVE(name, progressive, replace, cache)                   \
    BENCHMARK_CAPTURE(BM_JpegSave, name, progressive, replace, cache) \
        ->Args({2448, 2048})                                          \
        ->Unit(benchmark::kMillisecond)                               \
        ->Iterations(bench::InterleavedRounds::kMinRounds + 6)        \
        ->UseManualTime()
VT2_SAVE(BaselineWarm, false, false, bench::Cache::Warm);
VT2_SAVE(BaselineCold, false, false, bench::Cache::Cold);
VT2_SAVE(ProgressiveWarm, true, false, bench::Cache::Warm);
VT2_SAVE(ProgressiveCold, true, false, bench::Cache::Cold);
VT2_SAVE(BaselineWarmReplacing, false, true, bench::Cache::Warm);
VT2_SAVE(BaselineColdReplacing, false, true, bench::Cache::Cold);

}  // namespace

BENCHMARK_MAIN();
