// YUV 4:2:2 to Bgr and the JPEG codec objects at camera frame sizes, each beside its peer on
// the same buffers: OpenCV's cvtColor (one thread) and libjpeg-turbo called directly with the
// settings our objects use (4:4:4, quality 75, accurate DCT, standard Huffman tables; the
// streams then differ only by our comment segment).
// Each benchmark times ours and the peer in the same iteration and reports both in ms and
// their ratio (ours / peer; below 1 is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <vantrel2/Image.h>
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

// 5 MP (fits this machine's last-level cache) and 20 MP (does not).
#define VT2_FRAMES Args({2448, 2048})->Args({5472, 3648})

BENCHMARK(BM_Yuv422ToBgr)->VT2_FRAMES->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Yuv422KernelToBgr)->VT2_FRAMES->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegEncode)->Args({2448, 2048})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegDecode)->Args({2448, 2048})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
