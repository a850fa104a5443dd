/*
 * Measures how many frames per second the stream layer can turn around, and the CPU time each one
 * costs, with one or four cameras sharing one simulated bus. Setup starts every stream before
 * measuring; from then on the completion callback drives the work by counting each buffer and
 * handing it straight back. The benchmark thread only sleeps and polls the summed counters until
 * enough frames have arrived. Counters and clocks are read before the streams stop, so setup and
 * teardown stay out of the figures.
 */
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "src/1394/IsoStream.h"

// The IEEE-1394 stream path at full rate: simulated cameras on the camera driver send a frame
// as soon as a buffer waits, without writing pixels, so what is measured is the lower layer's
// own cost per frame (the driver requests, the grab thread, the completion call and the
// re-queue), plus the simulated driver's.

namespace {

constexpr uint32_t kFrameBytes = 640 * 480;
constexpr uint32_t kBuffers = 8;

// CPU time of the whole process, summed over its threads, so it includes work done off the
// benchmark thread and can exceed the wall time.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// Must stay at one address while streaming: the callback context and the record pointer refer to
// it, and array points into buffers, whose data pointers lead into memory. Hence the heap
// allocation per camera.
struct StreamingCamera {
    CameraInfo record;
    IsoSettings settings;
    HALBufferArray array;
    std::unique_ptr<HALBuffer[]> buffers;
    std::vector<std::vector<uint8_t>> memory;
    std::atomic<uint64_t> frames{0};

    // Relaxed order is enough because the counter publishes no other data. Without the re-queue
    // the stream would run dry after kBuffers frames.
    static void OnComplete(HALBuffer* buffer, void* context, uint32_t) {
        auto* self = static_cast<StreamingCamera*>(context);
        self->frames.fetch_add(1, std::memory_order_relaxed);
        IsoRequeueBuffer(&self->record, buffer);
    }
};

void BM_StreamFullRate(benchmark::State& state) {
    const uint32_t cameras = static_cast<uint32_t>(state.range(0));
    sim::IsolatedState isolated;
    sim::World world;
    sim::Ieee1394World world1394(world);
    world1394.AddController();
    std::vector<std::unique_ptr<StreamingCamera>> streams;
    // Every stream set up so far is stopped before its buffers and the world go away.
    auto stopAll = [&] {
        for (auto& stream : streams) {
            IsoStop(&stream->record);
            IsoCleanup(&stream->record, stream->settings);
        }
    };
    for (uint32_t i = 0; i < cameras; ++i) {
        auto camera = world1394.AddDriverCamera(0, i, sim::MakeMonoCamera(i + 1));
        world1394.BusOf(0)->Transmitter(i)->Source().Configure({kFrameBytes, 0, false});
        auto stream = std::make_unique<StreamingCamera>();
        stream->record.driverKind = HalKind1394Camera;
        std::snprintf(stream->record.devicePath, sizeof(stream->record.devicePath), "%s",
                      camera.path.c_str());
        stream->settings.isochSpeed = 2;
        stream->settings.bufferSize = kFrameBytes;
        stream->settings.imageSize = kFrameBytes;
        stream->settings.numBuffers = kBuffers;
        // The cameras split 4096 bytes evenly: one gets 4096, four get 1024 each.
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
        // Stored before starting, so that stopAll also reaches this stream if a step below fails.
        streams.push_back(std::move(stream));
        StreamingCamera* added = streams.back().get();
        if (IsoInit(&added->record, &added->settings) != HalOk ||
            IsoStart(&added->record, &added->array, &StreamingCamera::OnComplete, added) != HalOk ||
            !StartIsoTransmission(&added->record)) {
            stopAll();
            state.SkipWithError("stream start failed");
            return;
        }
    }
    auto total = [&] {
        uint64_t sum = 0;
        for (const auto& stream : streams) {
            sum += stream->frames.load(std::memory_order_relaxed);
        }
        return sum;
    };
    const uint64_t firstFrames = total();
    const double firstCpu = ProcessCpuSeconds();
    const auto firstWall = std::chrono::steady_clock::now();
    constexpr uint64_t kFramesPerIteration = 200;
    for (auto _ : state) {
        // Counts frames of all cameras together, so four cameras need 800 more, in whatever mix
        // they arrive.
        const uint64_t target = total() + kFramesPerIteration * cameras;
        // A stream that stalls ends the run instead of holding it forever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (total() < target && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Checked again because the wait ends either on the target or on the deadline.
        if (total() < target) {
            state.SkipWithError("the streams stalled");
            break;
        }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - firstWall).count();
    const double cpu = ProcessCpuSeconds() - firstCpu;
    const uint64_t frames = total() - firstFrames;
    stopAll();
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["frames_per_s"] = frames / wall;
    state.counters["frames_per_s_per_camera"] = frames / wall / cameras;
    // For example, 0.5 s of CPU over 10000 frames gives 50 us; a run without frames reports 0.
    state.counters["cpu_us_per_frame"] = frames != 0 ? cpu * 1e6 / frames : 0;
}

}  // namespace

// Real time decides the iteration count, since the benchmark thread mostly sleeps and its own CPU
// time would barely advance.
BENCHMARK(BM_StreamFullRate)
    ->Arg(1)
    ->Arg(4)
    ->ArgName("cameras")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

BENCHMARK_MAIN();
