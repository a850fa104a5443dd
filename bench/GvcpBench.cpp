// GVCP register round trips against the simulated camera on loopback, and the CPU time a
// transaction spends waiting on a camera that never answers. The program moves into a network
// namespace of its own before any thread starts, so nothing it sends leaves the machine.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "sim/PrivateNetwork.h"
#include "sim/gige/GigESimServer.h"
#include "src/GigE/GigEHeartbeat.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/GigECameraInfo.h"

namespace {

bool g_networkReady = false;

uint32_t Loopback(uint8_t last) {
    return htonl(0x7F000000u | last);
}

struct Bench {
    // A camera whose own address is 127.0.0.`last`, so that its server stays there.
    explicit Bench(uint8_t last = 2) : m_last(last) {
        vt2sim::GigESimCamera::Identity identity;
        identity.ip = 0x7F000000u | last;
        identity.macLow = 0xDE123400u | last;
        camera = std::make_shared<vt2sim::GigESimCamera>(identity);
        server = std::make_unique<vt2sim::GigESimServer>(camera);
    }

    bool Start(uint32_t timeoutMs, uint32_t retries) {
        if (!server->Start(Loopback(m_last))) {
            return false;
        }
        record->socket = std::make_shared<platform::UdpSocket>();
        if (!record->socket->Open(Loopback(1), 4210, 100)) {
            return false;
        }
        record->localAddress = record->socket->LocalAddress();
        record->cameraAddress = server->Address();
        record->gigEVisionCamera = true;
        record->timeoutMs = timeoutMs;
        record->retries = retries;
        return true;
    }

    uint8_t m_last;
    std::shared_ptr<vt2sim::GigESimCamera> camera;
    std::unique_ptr<vt2sim::GigESimServer> server;
    std::unique_ptr<GigECameraInfo> record = std::make_unique<GigECameraInfo>();
};

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_ReadRegRoundTrip(benchmark::State& state) {
    if (!g_networkReady) {
        state.SkipWithError("no private network namespace");
        return;
    }
    Bench bench;
    if (!bench.Start(1000, 0)) {
        state.SkipWithError("the simulated camera could not start");
        return;
    }
    bench.camera->SetRegister(0x0938, 3000);
    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        uint32_t value = 0;
        const auto start = std::chrono::steady_clock::now();
        const HALError result = HAL_GvcpReadReg(bench.record.get(), 0x0938, &value);
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (result != HalOk || value != 3000) {
            state.SkipWithError("a read failed");
            break;
        }
    }
    bench.server->Stop();
    if (latencies.empty()) {
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}
BENCHMARK(BM_ReadRegRoundTrip)->Iterations(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same reads while 16 other cameras keep their heartbeats at the shortest interval: each
// beat holds the process-wide GigE mutex for two transactions, so an application read may wait
// behind one of them, never behind more. Compare p99 with the idle row above.
void BM_ReadRegBesideHeartbeats(benchmark::State& state) {
    if (!g_networkReady) {
        state.SkipWithError("no private network namespace");
        return;
    }
    constexpr int kBeating = 16;
    std::vector<std::unique_ptr<Bench>> beating;
    for (int i = 0; i < kBeating; ++i) {
        beating.push_back(std::make_unique<Bench>(static_cast<uint8_t>(10 + i)));
        if (!beating.back()->Start(1000, 0)) {
            state.SkipWithError("a simulated camera could not start");
            return;
        }
        beating.back()->camera->SetRegister(0x0938, 200);
        gige_start_heartbeat(beating.back()->record.get());
    }
    Bench bench;
    if (!bench.Start(1000, 0)) {
        state.SkipWithError("the simulated camera could not start");
        return;
    }
    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        uint32_t value = 0;
        const auto start = std::chrono::steady_clock::now();
        const HALError result = HAL_GvcpReadReg(bench.record.get(), 0x0938, &value);
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (result != HalOk) {
            state.SkipWithError("a read failed");
            break;
        }
    }
    for (auto& other : beating) {
        gige_stop_heartbeat(other->record.get());
        other->server->Stop();
    }
    bench.server->Stop();
    if (latencies.empty()) {
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    state.counters["max_us"] = latencies.back();
}
BENCHMARK(BM_ReadRegBesideHeartbeats)
    ->Iterations(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A transaction with nobody answering must sleep in the kernel, not spin: the CPU time of the
// waiting thread per second of waiting should be close to zero.
void BM_SilentCameraWait(benchmark::State& state) {
    if (!g_networkReady) {
        state.SkipWithError("no private network namespace");
        return;
    }
    Bench bench;
    if (!bench.Start(100, 1)) {
        state.SkipWithError("the simulated camera could not start");
        return;
    }
    vt2sim::GigESimFaultRule silence;
    silence.fault = vt2sim::GigESimFault::kSilence;
    silence.times = -1;
    bench.camera->Faults().Add(silence);
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        uint32_t value = 0;
        const double cpuStart = ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const HALError result = HAL_GvcpReadReg(bench.record.get(), 0x0938, &value);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += ThreadCpuSeconds() - cpuStart;
        if (result != HalTimeout) {
            state.SkipWithError("the silent camera answered");
            break;
        }
    }
    bench.server->Stop();
    state.counters["wait_ms"] = wall * 1000.0 / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_wait"] = cpu * 1e6 / static_cast<double>(state.iterations());
    state.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0;
}
BENCHMARK(BM_SilentCameraWait)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists: threads inherit the namespace.
    g_networkReady = sim::EnterPrivateNetwork();
    if (!g_networkReady) {
        std::fprintf(stderr, "skipping: %s\n", sim::NetworkUnavailableReason().c_str());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
