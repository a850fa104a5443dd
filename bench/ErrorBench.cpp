/*
 * Times the small fixed costs of error results and GUID building, each in a self-contained Google
 * Benchmark loop that shares no state with the others.
 */
#include <benchmark/benchmark.h>

#include "core/GuidBuilders.h"
#include "core/InternalError.h"

// Errors are built on every failure path and copied through every layer.
static void BM_BuildFailure(benchmark::State& state) {
    for (auto _ : state) {
        Vantrel2::Error error = VT2_ERROR(
            Vantrel2::ErrorTimeout, "Timeout reading register 0x%x. Error: 0x%x.", 0x600u, 11u);
        // Makes the result count as used, so the compiler cannot drop the construction being
        // timed.
        benchmark::DoNotOptimize(error);
    }
}
BENCHMARK(BM_BuildFailure);

static void BM_CopySuccess(benchmark::State& state) {
    // Built once outside the loop, so an iteration times only the copy and its destruction.
    const Vantrel2::Error ok = VT2_OK();
    for (auto _ : state) {
        Vantrel2::Error copy(ok);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopySuccess);

// What every successful call returns.
static void BM_MakeSuccess(benchmark::State& state) {
    for (auto _ : state) {
        Vantrel2::Error ok = VT2_OK();
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_MakeSuccess);

static void BM_CameraGuid(benchmark::State& state) {
    // Reused by every iteration, which keeps its construction out of the timing.
    Vantrel2::HVNGuid guid;
    for (auto _ : state) {
        Vantrel2::GuidBuilders::MakeCameraGuid("Vendor Name", "Model Name 1234", 0x12345678, &guid);
        benchmark::DoNotOptimize(guid);
    }
}
BENCHMARK(BM_CameraGuid);

BENCHMARK_MAIN();
