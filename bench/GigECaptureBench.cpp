#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "camera/GigECameraInternal.h"
#include "core/bus/BusMaster.h"
#include "sim/PrivateNetwork.h"
#include "sim/gige/GvspStreamChannel.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/iidc/IidcRegisters.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/IsoSettings.h"
#include "tests/support/CameraRig.h"

// The capture road of one simulated GigE Vision camera on loopback: the camera object started
// from Format 7 (1280 x 960 Raw8), its images taken through RetrieveBuffer with
// high-performance retrieval off and on. Beside it, on the same camera and traffic, the GVSP
// receive of the lower layer runs alone with the re-queue in its completion. The simulated
// camera runs in this process: its sending thread's time is left out of both figures (its
// answers to register reads are not), and the difference of the two CPU costs per frame is
// what capture adds.

namespace {

constexpr auto kRunTime = std::chrono::milliseconds(1500);
constexpr int kRounds = 3;
constexpr uint64_t kBitRate = 2000000000;
constexpr uint32_t kBuffers = 8;
constexpr uint32_t kIsoEnable = 0xF0F00614;
bool g_networkReady = false;

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

struct Measure {
    uint64_t frames = 0;  // sent by the camera while measured
    uint64_t images = 0;  // complete images received
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

// Runs `body` while the measure is taken; `images` counts what arrived meanwhile.
template <class Images>
void Take(sim::GvspStreamChannel& channel, Images images, Measure* measure) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // settle
    const uint64_t firstFrames = channel.FramesSent();
    const uint64_t firstImages = images();
    const double firstCpu = ProcessCpuSeconds() - channel.SenderCpuSeconds();
    const auto firstWall = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kRunTime);
    measure->wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - firstWall).count();
    measure->cpuSeconds = ProcessCpuSeconds() - channel.SenderCpuSeconds() - firstCpu;
    measure->frames = channel.FramesSent() - firstFrames;
    measure->images = images() - firstImages;
}

// The GVSP receive alone: the completion re-queues at once.
struct LowerStream {
    std::shared_ptr<Vantrel2::HardwareInterface> hardware;
    std::atomic<uint64_t> complete{0};
    static void OnComplete(HALBuffer* buffer, void* context, uint32_t status) {
        auto* self = static_cast<LowerStream*>(context);
        if (status == 0) {
            self->complete.fetch_add(1, std::memory_order_relaxed);
        }
        self->hardware->RequeueBuffer(buffer);
    }
};

bool MeasureLowerLayer(testsupport::CameraRig& rig, sim::GvspStreamChannel& channel,
                       uint32_t imageSize, uint32_t packetSize, Measure* measure) {
    LowerStream stream;
    stream.hardware = rig.Interface();
    IsoSettings settings;
    settings.bufferSize = imageSize;
    settings.imageSize = imageSize;
    settings.numBuffers = kBuffers;
    settings.packetSize = packetSize;
    std::vector<std::vector<uint8_t>> memory(kBuffers, std::vector<uint8_t>(imageSize));
    std::unique_ptr<HALBuffer[]> buffers(new HALBuffer[kBuffers]);
    HALBufferArray array;
    array.count = kBuffers;
    array.buffers = buffers.get();
    for (uint32_t i = 0; i < kBuffers; ++i) {
        buffers[i].bufferSize = imageSize;
        buffers[i].imageSize = imageSize;
        buffers[i].data = memory[i].data();
    }
    bool ok = stream.hardware->IsoInit(&settings, nullptr, {}) == HalOk &&
              stream.hardware->IsoStart(&array, &LowerStream::OnComplete, &stream) == HalOk &&
              stream.hardware->WriteRegister(kIsoEnable, 0xFFFF, 0x80000000, false) == HalOk;
    if (ok) {
        Take(
            channel, [&] { return stream.complete.load(); }, measure);
    }
    stream.hardware->WriteRegister(kIsoEnable, 0xFFFF, 0, false);
    stream.hardware->IsoStop();
    stream.hardware->IsoCleanup(settings);
    return ok && measure->frames != 0;
}

class BenchCamera : public Vantrel2::GigECameraInternal {
  public:
    Vantrel2::Iso& Stream() { return *m_iso; }
};

bool MeasureCapture(Vantrel2::HVNGuid guid, sim::GvspStreamChannel& channel, bool highPerformance,
                    Measure* measure) {
    BenchCamera camera;
    if (camera.Connect(&guid) != Vantrel2::ErrorOk) {
        return false;
    }
    camera.Stream().SetGrabMode(Vantrel2::GrabModeBufferFrames);
    camera.Stream().SetNumBuffers(kBuffers);
    camera.Stream().SetGrabTimeout(1000);
    camera.Stream().SetHighPerformanceRetrieveBuffer(highPerformance);
    if (camera.StartCapture(nullptr, nullptr) != Vantrel2::ErrorOk) {
        return false;
    }
    std::atomic<bool> done{false};
    std::atomic<uint64_t> images{0};
    std::thread retriever([&] {
        Vantrel2::Image image;
        while (!done.load(std::memory_order_relaxed)) {
            if (camera.RetrieveBuffer(&image) == Vantrel2::ErrorOk) {
                images.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    Take(
        channel, [&] { return images.load(); }, measure);
    done = true;
    retriever.join();
    camera.StopCapture();
    camera.Disconnect();
    return measure->frames != 0;
}

void BM_GigECapture(benchmark::State& state) {
    if (!g_networkReady) {
        state.SkipWithError("no private network namespace");
        return;
    }
    const bool highPerformance = state.range(0) != 0;
    sim::GvspStreamChannel::Options options;
    options.bitRate = kBitRate;
    testsupport::CameraRig rig(sim::IidcPreset::kNimbett, testsupport::RigBus::kGigE);
    sim::GvspStreamChannel* channel = rig.GigEStreamChannel(&options);
    Vantrel2::BusMaster* master = Vantrel2::BusMaster::Acquire();
    Vantrel2::HVNGuid guid;
    if (channel == nullptr || !rig.Interface() || master->Start() != Vantrel2::ErrorOk ||
        master->GetCameraFromIndex(0, &guid) != Vantrel2::ErrorOk) {
        Vantrel2::BusMaster::Release();
        state.SkipWithError("the simulated GigE camera was not found");
        return;
    }
    const uint32_t imageSize = 1280 * 960;
    const uint32_t packetSize = rig.Stored(sim::kFormat7Blocks + sim::kF7BytePerPacket) >> 16;
    // The two roads take turns, and each keeps its cheapest run: the machine's other load
    // comes and goes on the scale of the difference sought.
    Measure lower;
    Measure capture;
    bool ok = true;
    auto cost = [](const Measure& m) { return m.cpuSeconds / m.frames; };
    for (auto _ : state) {
        for (int round = 0; ok && round < kRounds; ++round) {
            Measure lowerRun;
            Measure captureRun;
            ok = MeasureLowerLayer(rig, *channel, imageSize, packetSize, &lowerRun) &&
                 MeasureCapture(guid, *channel, highPerformance, &captureRun);
            if (ok && (round == 0 || cost(lowerRun) < cost(lower))) {
                lower = lowerRun;
            }
            if (ok && (round == 0 || cost(captureRun) < cost(capture))) {
                capture = captureRun;
            }
        }
    }
    Vantrel2::BusMaster::Release();
    if (!ok) {
        state.SkipWithError("a stream did not run");
        return;
    }
    const double lowerCpu = lower.cpuSeconds * 1e6 / lower.frames;
    const double captureCpu = capture.cpuSeconds * 1e6 / capture.frames;
    state.SetItemsProcessed(static_cast<int64_t>(capture.images));
    state.SetBytesProcessed(static_cast<int64_t>(capture.images) * imageSize);
    state.counters["frames_per_s"] = capture.images / capture.wallSeconds;
    state.counters["MB_per_s"] = capture.images * double{imageSize} / 1e6 / capture.wallSeconds;
    state.counters["cpu_us_per_frame"] = captureCpu;
    state.counters["gvsp_frames_per_s"] = lower.images / lower.wallSeconds;
    state.counters["gvsp_cpu_us_per_frame"] = lowerCpu;
    state.counters["capture_adds_us_per_frame"] = captureCpu - lowerCpu;
    state.counters["cpu_ratio"] = captureCpu / lowerCpu;
    state.counters["complete_share"] =
        capture.frames == 0 ? 0 : static_cast<double>(capture.images) / capture.frames;
}

}  // namespace

// hp: high-performance retrieval off (0) or on (1). Target: capture adds at most 20 us of CPU
// per frame over the GVSP receive alone.
BENCHMARK(BM_GigECapture)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("hp")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    g_networkReady = sim::EnterPrivateNetwork();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
