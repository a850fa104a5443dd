#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/bus/IEEE1394Interface.h"
#include "core/bus/IOBase.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "src/1394/IsoStream.h"
#include "src/shared/RegisterAccess.h"

// What the core costs on the two paths every camera takes most often: a quadlet register read
// (through IOBase and through the interface object, beside the entry point itself on the same
// simulated record) and the re-queue of a buffer on a running stream (through the interface
// object beside the entry point). The re-queue is of a buffer the driver holds already, the
// cheapest answer of the entry point, so the object's share shows at its largest. Allocations
// per operation are counted for every path.

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

// The replacements below pair malloc with free; gcc sees the inlined pair as new with free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

constexpr uint32_t kRegister = 0xF0F00600;
constexpr uint32_t kCommandBase = 0xF0F00000;
constexpr uint32_t kFrameBytes = 4096;
constexpr uint32_t kBuffers = 4;
// The simulated driver logs every request; the log is emptied this often so that memory stays
// flat. Every path pays it alike.
constexpr uint64_t kLogClearInterval = 4096;

// One camera-driver camera with a register, a heap record and an interface object over it.
struct Machine {
    Machine() : world1394(world) {
        world1394.AddController();
        camera = world1394.AddDriverCamera(0, 2, sim::MakeMonoCamera(1));
        camera.camera->Registers().DefineRange(0xFFFF00000000ull | kRegister, 1, 0x12345678);
        record = new CameraInfo;
        record->driverKind = HalKind1394Camera;
        std::snprintf(record->devicePath, sizeof(record->devicePath), "%s", camera.path.c_str());
        object = std::make_shared<Vantrel2::IEEE1394Interface>(record);
        io.SetHardwareInterface(object, kCommandBase, 0xF0000000);
    }
    ~Machine() {
        io.ClearHardwareInterface();
        object->Close();
    }

    sim::IsolatedState isolated;
    sim::World world;
    sim::Ieee1394World world1394;
    sim::Ieee1394World::DriverCamera camera;
    CameraInfo* record = nullptr;
    std::shared_ptr<Vantrel2::IEEE1394Interface> object;
    Vantrel2::IOBase io;
};

Machine& TheMachine() {
    static Machine* machine = new Machine;  // lives to the end of the program
    return *machine;
}

template <class Operation>
void Measure(benchmark::State& state, Operation operation) {
    Machine& machine = TheMachine();
    uint64_t allocations = 0;
    uint64_t count = 0;
    for (auto _ : state) {
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        const bool ok = operation(machine);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        if (!ok) {
            state.SkipWithError("the access failed");
            break;
        }
        if (++count % kLogClearInterval == 0) {
            machine.camera.driver->ClearLog();
        }
    }
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_ReadRegister_EntryPoint(benchmark::State& state) {
    Measure(state, [](Machine& machine) {
        uint32_t value = 0;
        return HAL_1394ReadRegister(machine.record, kRegister, 0xFFFF, &value) == HalOk;
    });
}
void BM_ReadRegister_Interface(benchmark::State& state) {
    Measure(state, [](Machine& machine) {
        uint32_t value = 0;
        return machine.object->ReadRegister(kRegister, 0xFFFF, &value) == HalOk;
    });
}
void BM_ReadRegister_IOBase(benchmark::State& state) {
    Measure(state, [](Machine& machine) {
        uint32_t value = 0;
        return machine.io.ReadRegister(kRegister - kCommandBase, &value) == Vantrel2::ErrorOk;
    });
}

// A running stream on the machine's camera with every buffer queued to the driver.
struct RunningStream {
    explicit RunningStream(Machine& machine) : object(*machine.object) {
        settings.isochSpeed = 2;
        settings.bufferSize = kFrameBytes;
        settings.imageSize = kFrameBytes;
        settings.numBuffers = kBuffers;
        settings.packetSize = 1024;
        memory.assign(kBuffers, std::vector<uint8_t>(kFrameBytes));
        buffers.reset(new HALBuffer[kBuffers]);
        array.count = kBuffers;
        array.buffers = buffers.get();
        for (uint32_t i = 0; i < kBuffers; ++i) {
            buffers[i].bufferSize = kFrameBytes;
            buffers[i].imageSize = kFrameBytes;
            buffers[i].data = memory[i].data();
        }
        running = object.IsoInit(&settings, nullptr, std::weak_ptr<Vantrel2::Iso>()) == HalOk &&
                  object.IsoStart(&array, &Ignore, nullptr) == HalOk;
    }
    ~RunningStream() {
        object.IsoStop();
        object.IsoCleanup(settings);
    }
    static void Ignore(HALBuffer*, void*, uint32_t) {}

    Vantrel2::IEEE1394Interface& object;
    IsoSettings settings;
    HALBufferArray array;
    std::unique_ptr<HALBuffer[]> buffers;
    std::vector<std::vector<uint8_t>> memory;
    bool running = false;
};

template <class Requeue>
void MeasureRequeue(benchmark::State& state, Requeue requeue) {
    Machine& machine = TheMachine();
    RunningStream stream(machine);
    if (!stream.running) {
        state.SkipWithError("the stream did not start");
        return;
    }
    uint32_t next = 0;
    Measure(state, [&](Machine& m) {
        HALBuffer* buffer = &stream.buffers[next];
        next = (next + 1) % kBuffers;
        return requeue(m, buffer) == HalOk;
    });
}

void BM_Requeue_EntryPoint(benchmark::State& state) {
    MeasureRequeue(state, [](Machine& machine, HALBuffer* buffer) {
        return HAL_1394StreamQueueBuffer(machine.record, buffer);
    });
}
void BM_Requeue_Interface(benchmark::State& state) {
    MeasureRequeue(state, [](Machine& machine, HALBuffer* buffer) {
        return machine.object->RequeueBuffer(buffer);
    });
}

BENCHMARK(BM_ReadRegister_EntryPoint);
BENCHMARK(BM_ReadRegister_Interface);
BENCHMARK(BM_ReadRegister_IOBase);
BENCHMARK(BM_Requeue_EntryPoint);
BENCHMARK(BM_Requeue_Interface);

// The ratio of a path to its peer from interleaved blocks of calls, the order swapped every
// round, as the median of the rounds' ratios: the machine is shared, and a load that changes
// between two separate runs would move a ratio further than the cost measured.
template <class Path, class Peer>
double PairedRatio(Path path, Peer peer, uint32_t callsPerBlock) {
    using Clock = std::chrono::steady_clock;
    auto block = [callsPerBlock](auto& operation) {
        // Each block starts from an empty request log, so neither pays for the other's entries.
        TheMachine().camera.driver->ClearLog();
        const Clock::time_point start = Clock::now();
        for (uint32_t i = 0; i < callsPerBlock; ++i) {
            operation();
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> ratios;
    for (int round = 0; round < 301; ++round) {
        double pathTime = 0;
        double peerTime = 0;
        if (round % 2 == 0) {
            pathTime = block(path);
            peerTime = block(peer);
        } else {
            peerTime = block(peer);
            pathTime = block(path);
        }
        ratios.push_back(pathTime / peerTime);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    return ratios[ratios.size() / 2];
}

template <class Operation>
double AllocationsPerCall(Operation operation) {
    constexpr uint32_t kCalls = 1000;
    const uint64_t before = g_allocations.load();
    for (uint32_t i = 0; i < kCalls; ++i) {
        operation();
    }
    return static_cast<double>(g_allocations.load() - before) / kCalls;
}

template <class Path, class Peer>
void PrintRatio(const char* label, Path path, Peer peer, uint32_t callsPerBlock, double target) {
    const double ratio = PairedRatio(path, peer, callsPerBlock);
    const double added = AllocationsPerCall(path) - AllocationsPerCall(peer);
    std::printf("%-40s %.3f (target at most %.2f), allocations added per call: %.2f\n", label,
                ratio, target, added);
}

void PrintRatios() {
    Machine& machine = TheMachine();
    uint32_t value = 0;
    auto entryRead = [&] { HAL_1394ReadRegister(machine.record, kRegister, 0xFFFF, &value); };
    auto interfaceRead = [&] { machine.object->ReadRegister(kRegister, 0xFFFF, &value); };
    auto ioRead = [&] { machine.io.ReadRegister(kRegister - kCommandBase, &value); };
    PrintRatio("register read, IOBase / entry point", ioRead, entryRead, 200, 1.05);
    PrintRatio("register read, interface / entry point", interfaceRead, entryRead, 200, 1.05);

    RunningStream stream(machine);
    if (!stream.running) {
        std::printf("re-queue: the stream did not start\n");
        return;
    }
    Vantrel2::HardwareInterface& base = *machine.object;
    uint32_t next = 0;
    auto entryRequeue = [&] {
        HAL_1394StreamQueueBuffer(machine.record, &stream.buffers[next]);
        next = (next + 1) % kBuffers;
    };
    auto interfaceRequeue = [&] {
        base.RequeueBuffer(&stream.buffers[next]);
        next = (next + 1) % kBuffers;
    };
    PrintRatio("re-queue, interface / entry point", interfaceRequeue, entryRequeue, 20000, 1.10);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n");
    PrintRatios();
    benchmark::Shutdown();
    return 0;
}
