// links: vireon_engine pkg:fftw3
#include "engine/fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <complex>
#include <random>
#include <vector>

namespace {

std::vector<std::complex<double>> noise(size_t n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<std::complex<double>> v(n);
    for (auto& x : v) x = {d(rng), d(rng)};
    return v;
}

void BM_Fft(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const auto input = noise(n);
    auto data = input;
    for (auto _ : state) {
        vireon::services::fft(data, false);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Fft)->Arg(1024)->Arg(8192);

// FFTW's in-place complex transform of the same size, planned with FFTW_MEASURE.
void BM_Fftw(benchmark::State& state) {
    const int n = int(state.range(0));
    auto* buffer = fftw_alloc_complex(size_t(n));
    fftw_plan plan = fftw_plan_dft_1d(n, buffer, buffer, FFTW_FORWARD, FFTW_MEASURE);
    const auto input = noise(size_t(n));
    for (int i = 0; i < n; ++i) {
        buffer[i][0] = input[size_t(i)].real();
        buffer[i][1] = input[size_t(i)].imag();
    }
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    fftw_destroy_plan(plan);
    fftw_free(buffer);
}
BENCHMARK(BM_Fftw)->Arg(1024)->Arg(8192);

} // namespace

BENCHMARK_MAIN();
