#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/Iso.h"
#include "core/bus/IEEE1394Interface.h"
#include "platform/Clock.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "src/1394/Ieee1394Enumeration.h"
#include "src/1394/IsoStream.h"
#include "src/shared/HalDevice.h"

// The capture road at engine level: simulated IEEE-1394 cameras on the camera driver send a
// frame as soon as a buffer waits, without writing pixels, into a stream object bound to each
// camera's interface object. The application takes the images through RetrieveBuffer (Buffer
// and Drop mode) or a callback. Beside it, on the same world, the lower layer runs alone with
// the re-queue in its completion; the difference of the two CPU costs per frame is the
// engine's own.

namespace {

constexpr uint32_t kRows = 480;
constexpr uint32_t kCols = 640;
constexpr uint32_t kFrameBytes = kRows * kCols;
constexpr uint32_t kBuffers = 8;
constexpr auto kRunTime = std::chrono::milliseconds(1500);

enum class Road { kRetrieveBuffer, kRetrieveDrop, kCallback };

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

struct Switches {
    long voluntary = 0;
    long involuntary = 0;
};

Switches ProcessSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

// Host time of the image's arrival to now, in microseconds.
double LatencyMicroseconds(const Vantrel2::Image& image) {
    const Vantrel2::TimeStamp stamp = image.GetTimeStamp();
    const int64_t now = (static_cast<int64_t>(platform::FileTimeNow()) - 116444736000000000ll) / 10;
    const int64_t then = stamp.seconds * 1000000 + stamp.microSeconds;
    return static_cast<double>(now - then);
}

struct Measure {
    uint64_t frames = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    Switches switches;
    std::vector<double> latencies;
};

// One machine with `cameras` IEEE-1394 cameras on the camera driver, enumerated as the
// library enumerates them.
class CaptureWorld {
  public:
    explicit CaptureWorld(uint32_t cameras) : m_world1394(m_world) {
        m_world1394.AddController();
        for (uint32_t i = 0; i < cameras; ++i) {
            m_world1394.AddDriverCamera(0, i, sim::MakeMonoCamera(i + 1));
            m_world1394.BusOf(0)->Transmitter(i)->Source().Configure({kFrameBytes, 0, false});
        }
        CameraInfo* records[64] = {};
        uint32_t count = 64;
        if (HAL_1394GetCameras(records, &count) == HalOk) {
            for (uint32_t i = 0; i < count; ++i) {
                m_records.push_back(records[i]);
            }
        }
    }
    ~CaptureWorld() {
        for (CameraInfo* record : m_records) {
            HAL_1394FreeCamera(record);
        }
    }
    const std::vector<CameraInfo*>& Records() const { return m_records; }
    uint64_t FramesSent() {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < m_records.size(); ++i) {
            sum += m_world1394.BusOf(0)->Transmitter(i)->Source().FramesSent();
        }
        return sum;
    }

  private:
    sim::IsolatedState m_isolated;
    sim::World m_world;
    sim::Ieee1394World m_world1394;
    std::vector<CameraInfo*> m_records;
};

// The lower layer alone: the completion re-queues at once.
struct LowerStream {
    CameraInfo* record = nullptr;
    IsoSettings settings;
    HALBufferArray array;
    std::unique_ptr<HALBuffer[]> buffers;
    std::vector<std::vector<uint8_t>> memory;

    static void OnComplete(HALBuffer* buffer, void* context, uint32_t) {
        IsoRequeueBuffer(static_cast<LowerStream*>(context)->record, buffer);
    }
};

bool MeasureLowerLayer(CaptureWorld& world, Measure* measure) {
    const uint32_t cameras = static_cast<uint32_t>(world.Records().size());
    std::vector<std::unique_ptr<LowerStream>> streams;
    bool ok = true;
    for (CameraInfo* record : world.Records()) {
        auto stream = std::make_unique<LowerStream>();
        stream->record = record;
        stream->settings.isochSpeed = 2;
        stream->settings.bufferSize = kFrameBytes;
        stream->settings.imageSize = kFrameBytes;
        stream->settings.numBuffers = kBuffers;
        stream->settings.packetSize = 4096 / cameras;
        stream->buffers.reset(new HALBuffer[kBuffers]);
        stream->memory.assign(kBuffers, std::vector<uint8_t>(kFrameBytes));
        stream->array.count = kBuffers;
        stream->array.buffers = stream->buffers.get();
        for (uint32_t b = 0; b < kBuffers; ++b) {
            stream->buffers[b].bufferSize = kFrameBytes;
            stream->buffers[b].imageSize = kFrameBytes;
            stream->buffers[b].data = stream->memory[b].data();
        }
        streams.push_back(std::move(stream));
        LowerStream* added = streams.back().get();
        if (IsoInit(record, &added->settings) != HalOk ||
            IsoStart(record, &added->array, &LowerStream::OnComplete, added) != HalOk ||
            !StartIsoTransmission(record)) {
            ok = false;
            break;
        }
    }
    if (ok) {
        const uint64_t firstFrames = world.FramesSent();
        const double firstCpu = ProcessCpuSeconds();
        const Switches firstSwitches = ProcessSwitches();
        const auto firstWall = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kRunTime);
        measure->wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - firstWall).count();
        measure->cpuSeconds = ProcessCpuSeconds() - firstCpu;
        measure->frames = world.FramesSent() - firstFrames;
        const Switches switches = ProcessSwitches();
        measure->switches = {switches.voluntary - firstSwitches.voluntary,
                             switches.involuntary - firstSwitches.involuntary};
    }
    for (auto& stream : streams) {
        IsoStop(stream->record);
        IsoCleanup(stream->record, stream->settings);
    }
    return ok && measure->frames != 0;
}

struct CallbackContext {
    std::mutex mutex;
    std::vector<double> latencies;
    static void OnImage(Vantrel2::Image* image, const void* data) {
        auto* self = static_cast<CallbackContext*>(const_cast<void*>(data));
        const double latency = LatencyMicroseconds(*image);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->latencies.push_back(latency);
    }
};

bool MeasureEngine(CaptureWorld& world, Road road, Measure* measure) {
    const uint32_t cameras = static_cast<uint32_t>(world.Records().size());
    std::vector<std::shared_ptr<Vantrel2::HardwareInterface>> interfaces;
    std::vector<std::shared_ptr<Vantrel2::Iso>> streams;
    std::vector<std::unique_ptr<CallbackContext>> contexts;
    bool ok = true;
    for (CameraInfo* record : world.Records()) {
        auto hardware = std::make_shared<Vantrel2::IEEE1394Interface>(record);
        uint32_t base = 0, vendorId = 0, chipId = 0, unitSw = 0, unitSubSw = 0;
        char vendor[512] = {}, model[512] = {};
        uint32_t vendorSize = sizeof(vendor), modelSize = sizeof(model);
        hardware->GetConfigInfo(&base, &vendorId, &chipId, &unitSw, &unitSubSw, vendor, model,
                                &vendorSize, &modelSize);
        auto iso = std::make_shared<Vantrel2::Iso>();
        iso->SetHardwareInterface(hardware, 0xF0000000u + base, 0xF0000000u);
        iso->SetCurrentImageSettings(kRows, kCols, 8, Vantrel2::Mono8, Vantrel2::BayerNone);
        iso->SetActualImageSize(kFrameBytes);
        iso->SetPacketSize(4096 / cameras);
        iso->SetNumBuffers(kBuffers);
        iso->SetHighPerformanceRetrieveBuffer(true);
        iso->SetGrabTimeout(1000);
        iso->SetGrabMode(road == Road::kRetrieveDrop ? Vantrel2::GrabModeDropFrames
                                                     : Vantrel2::GrabModeBufferFrames);
        contexts.push_back(std::make_unique<CallbackContext>());
        Vantrel2::ImageEventCallback callback =
            road == Road::kCallback ? &CallbackContext::OnImage : nullptr;
        if (iso->StartIsochronous(callback, contexts.back().get(), iso) != Vantrel2::ErrorOk) {
            ok = false;
        }
        interfaces.push_back(hardware);
        streams.push_back(iso);
        if (!ok) {
            break;
        }
    }
    std::atomic<bool> done{false};
    std::vector<std::vector<double>> latencies(streams.size());
    std::vector<std::thread> retrievers;
    if (ok && road != Road::kCallback) {
        for (size_t i = 0; i < streams.size(); ++i) {
            retrievers.emplace_back([&, i] {
                Vantrel2::Image image;
                latencies[i].reserve(1 << 16);
                while (!done.load(std::memory_order_relaxed)) {
                    if (streams[i]->RetrieveBuffer(&image) == Vantrel2::ErrorOk) {
                        latencies[i].push_back(LatencyMicroseconds(image));
                    }
                }
            });
        }
    }
    if (ok) {
        // Settle, then measure.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (auto& context : contexts) {
            std::lock_guard<std::mutex> lock(context->mutex);
            context->latencies.clear();
        }
        const uint64_t firstFrames = world.FramesSent();
        const double firstCpu = ProcessCpuSeconds();
        const Switches firstSwitches = ProcessSwitches();
        const auto firstWall = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kRunTime);
        measure->wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - firstWall).count();
        measure->cpuSeconds = ProcessCpuSeconds() - firstCpu;
        measure->frames = world.FramesSent() - firstFrames;
        const Switches switches = ProcessSwitches();
        measure->switches = {switches.voluntary - firstSwitches.voluntary,
                             switches.involuntary - firstSwitches.involuntary};
    }
    done = true;
    for (auto& thread : retrievers) {
        thread.join();
    }
    for (auto& iso : streams) {
        iso->StopIsochronous();
    }
    for (auto& list : latencies) {
        measure->latencies.insert(measure->latencies.end(), list.begin(), list.end());
    }
    for (auto& context : contexts) {
        measure->latencies.insert(measure->latencies.end(), context->latencies.begin(),
                                  context->latencies.end());
    }
    return ok && measure->frames != 0;
}

double Percentile(std::vector<double>& values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return values[at];
}

void BM_Capture(benchmark::State& state) {
    const Road road = static_cast<Road>(state.range(0));
    const uint32_t cameras = static_cast<uint32_t>(state.range(1));
    CaptureWorld world(cameras);
    if (world.Records().size() != cameras) {
        state.SkipWithError("the cameras were not enumerated");
        return;
    }
    Measure lower;
    Measure engine;
    for (auto _ : state) {
        if (!MeasureLowerLayer(world, &lower)) {
            state.SkipWithError("the lower layer's stream did not run");
            return;
        }
        if (!MeasureEngine(world, road, &engine)) {
            state.SkipWithError("the engine's stream did not run");
            return;
        }
    }
    const double lowerCpu = lower.cpuSeconds * 1e6 / lower.frames;
    const double engineCpu = engine.cpuSeconds * 1e6 / engine.frames;
    state.SetItemsProcessed(static_cast<int64_t>(engine.frames));
    state.counters["frames_per_s"] = engine.frames / engine.wallSeconds;
    state.counters["lower_frames_per_s"] = lower.frames / lower.wallSeconds;
    state.counters["cpu_us_per_frame"] = engineCpu;
    state.counters["lower_cpu_us_per_frame"] = lowerCpu;
    state.counters["engine_us_per_frame"] = engineCpu - lowerCpu;
    state.counters["cpu_ratio"] = engineCpu / lowerCpu;
    state.counters["voluntary_per_frame"] =
        static_cast<double>(engine.switches.voluntary) / engine.frames;
    state.counters["lower_voluntary_per_frame"] =
        static_cast<double>(lower.switches.voluntary) / lower.frames;
    state.counters["engine_wakeups_per_frame"] =
        static_cast<double>(engine.switches.voluntary) / engine.frames -
        static_cast<double>(lower.switches.voluntary) / lower.frames;
    state.counters["switches_per_frame"] =
        static_cast<double>(engine.switches.voluntary + engine.switches.involuntary) /
        engine.frames;
    state.counters["latency_p50_us"] = Percentile(engine.latencies, 0.50);
    state.counters["latency_p99_us"] = Percentile(engine.latencies, 0.99);
}

}  // namespace

// Roads: 0 RetrieveBuffer in Buffer mode, 1 RetrieveBuffer in Drop mode, 2 callbacks.
BENCHMARK(BM_Capture)
    ->ArgsProduct({{0, 1, 2}, {1, 4}})
    ->ArgNames({"road", "cameras"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
