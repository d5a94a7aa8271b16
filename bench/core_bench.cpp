// links: vireon_core
#include "core/build_info.h"

#include <benchmark/benchmark.h>

// Times repeated calls to version_string(), with DoNotOptimize keeping each result alive.
static void BM_VersionString(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vireon::core::version_string());
}
BENCHMARK(BM_VersionString);

BENCHMARK_MAIN();
