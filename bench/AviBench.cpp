// AVI recording of 5 MP and 12 MP frames into a tmpfs file, so the file system costs little
// and the writer's own work shows. Each case times its peer on the same frames in the same
// loop and prints the ratio: the uncompressed writer against a plain write of the bytes it
// stores, the MJPEG writer against libjpeg-turbo encoding the same frames with the same
// settings (4:4:4, quality 75, the accurate integer DCT our encoder uses: TurboJPEG would
// otherwise pick its fast one and flatter itself).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <vantrel2/AVIRecorder.h>
#include <vantrel2/Image.h>

#ifdef VT2_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFramesPerFile = 8;  // files are started afresh so tmpfs holds little
constexpr int kDistinctFrames = 4;

// tmpfs when there is one, else the temporary directory.
std::string ScratchDirectory() {
    struct statfs fs;
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994 &&
        ::access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string ScratchPath(const char* name) {
    return ScratchDirectory() + "/vt2-avibench-" + std::to_string(::getpid()) + "-" + name;
}

// Gradients with texture: a scene a JPEG encoder has real work on.
std::vector<Vantrel2::Image> Frames(uint32_t cols, uint32_t rows) {
    std::vector<Vantrel2::Image> frames;
    for (int f = 0; f < kDistinctFrames; ++f) {
        Vantrel2::Image image(rows, cols, Vantrel2::Bgr, Vantrel2::BayerNone);
        uint8_t* data = image.GetData();
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* row = data + static_cast<size_t>(r) * image.GetStride();
            for (uint32_t c = 0; c < cols; ++c) {
                const uint32_t texture = ((r / 8 + c / 8 + f) % 2) * 24 + ((r * c) >> 7) % 16;
                row[3 * c] = static_cast<uint8_t>(c / 12 + texture);
                row[3 * c + 1] = static_cast<uint8_t>(r / 10 + texture + f * 5);
                row[3 * c + 2] = static_cast<uint8_t>((r + c) / 20 + texture);
            }
        }
        frames.push_back(image);
    }
    return frames;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Runs both sides on one frame and adds up their times. The side that runs second finds the
// frame in the cache, so the order alternates from frame to frame.
template <typename Ours, typename Peer>
bool TimeBoth(int64_t n, Ours ours, Peer peer, double* oursTime, double* peerTime) {
    for (int side = 0; side < 2; ++side) {
        const bool runOurs = (side == 0) == (n % 2 == 0);
        const Clock::time_point start = Clock::now();
        if (!(runOurs ? ours() : peer())) {
            return false;
        }
        *(runOurs ? oursTime : peerTime) += Seconds(Clock::now() - start);
    }
    return true;
}

void SetCounters(benchmark::State& state, double ours, double peer, const char* peerName) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames / ours);
    state.counters[std::string(peerName) + "_fps"] = benchmark::Counter(frames / peer);
    state.counters["ratio"] = benchmark::Counter(ours / peer);
}

void BM_UncompressedAgainstPlainWrite(benchmark::State& state) {
    const uint32_t cols = static_cast<uint32_t>(state.range(0));
    const uint32_t rows = static_cast<uint32_t>(state.range(1));
    std::vector<Vantrel2::Image> frames = Frames(cols, rows);
    // The writer stores a chunk header and the rows; at these widths a row needs no padding,
    // so the plain write sends the header and the frame's own buffer in one call.
    if (cols * 3 % 4 != 0) {
        state.SkipWithError("the plain write needs rows of a multiple of 4 bytes");
        return;
    }
    uint8_t head[8] = {'0', '0', 'd', 'c', 0, 0, 0, 0};
    const size_t frameBytes = static_cast<size_t>(cols) * 3 * rows;
    const std::string avi = ScratchPath("raw.avi");
    const std::string raw = ScratchPath("raw.bin");
    const int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Vantrel2::AVIRecorder recorder;
    Vantrel2::AVIOption option;
    option.frameRate = 15.0f;
    double ours = 0, peer = 0;
    int64_t n = 0;
    for (auto _ : state) {
        if (n % kFramesPerFile == 0) {
            recorder.AVIOpen(avi.c_str(), &option);
            if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
                state.SkipWithError("cannot rewind the plain file");
                break;
            }
        }
        Vantrel2::Image& frame = frames[n % kDistinctFrames];
        const auto append = [&] { return recorder.AVIAppend(&frame) == Vantrel2::ErrorOk; };
        const auto plainWrite = [&] {
            iovec pieces[2] = {{head, sizeof(head)}, {frame.GetData(), frameBytes}};
            return ::writev(fd, pieces, 2) == static_cast<ssize_t>(sizeof(head) + frameBytes);
        };
        if (!TimeBoth(n, append, plainWrite, &ours, &peer)) {
            state.SkipWithError("a write failed");
            break;
        }
        ++n;
    }
    recorder.AVIClose();
    ::close(fd);
    ::unlink(raw.c_str());
    ::unlink((ScratchPath("raw") + "-0000.avi").c_str());
    SetCounters(state, ours, peer, "plain_write");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(8 + frameBytes));
}
BENCHMARK(BM_UncompressedAgainstPlainWrite)
    ->Args({2448, 2048})
    ->Args({4000, 3000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

void BM_MjpegAgainstBareEncode(benchmark::State& state) {
    const uint32_t cols = static_cast<uint32_t>(state.range(0));
    const uint32_t rows = static_cast<uint32_t>(state.range(1));
    std::vector<Vantrel2::Image> frames = Frames(cols, rows);
    const std::string avi = ScratchPath("mjpeg.avi");
    Vantrel2::AVIRecorder recorder;
    Vantrel2::MJPGOption option;
    option.frameRate = 15.0f;
    option.quality = 75;
#ifdef VT2_HAVE_TURBOJPEG
    tjhandle compressor = tjInitCompress();
    std::vector<unsigned char> jpeg(
        tjBufSize(static_cast<int>(cols), static_cast<int>(rows), TJSAMP_444));
#endif
    double ours = 0, peer = 0;
    int64_t n = 0;
    for (auto _ : state) {
        if (n % kFramesPerFile == 0) {
            recorder.AVIOpen(avi.c_str(), &option);
        }
        Vantrel2::Image& frame = frames[n % kDistinctFrames];
        const auto append = [&] { return recorder.AVIAppend(&frame) == Vantrel2::ErrorOk; };
        const auto encode = [&] {
#ifdef VT2_HAVE_TURBOJPEG
            unsigned char* out = jpeg.data();
            unsigned long size = jpeg.size();
            const int result =
                tjCompress2(compressor, frame.GetData(), static_cast<int>(cols),
                            static_cast<int>(frame.GetStride()), static_cast<int>(rows), TJPF_BGR,
                            &out, &size, TJSAMP_444, 75, TJFLAG_NOREALLOC | TJFLAG_ACCURATEDCT);
            benchmark::DoNotOptimize(size);
            return result == 0;
#else
            return true;
#endif
        };
        if (!TimeBoth(n, append, encode, &ours, &peer)) {
            state.SkipWithError("an append or an encode failed");
            break;
        }
        ++n;
    }
    recorder.AVIClose();
    ::unlink((ScratchPath("mjpeg") + "-0000.avi").c_str());
#ifdef VT2_HAVE_TURBOJPEG
    tjDestroy(compressor);
    SetCounters(state, ours, peer, "libjpeg_turbo");
    state.SetLabel("peer tjCompress2 4:4:4 q75 TJFLAG_ACCURATEDCT (equal settings)");
#else
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) / ours);
#endif
}
BENCHMARK(BM_MjpegAgainstBareEncode)
    ->Args({2448, 2048})
    ->Args({4000, 3000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
