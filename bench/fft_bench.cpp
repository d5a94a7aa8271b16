// links: vireon_engine pkg:fftw3
// The engine's transforms next to FFTW's, same kind (complex, or real input
// to the half spectrum), same sizes, in place, forward, unscaled; FFTW planned
// with FFTW_MEASURE before the timed loop. Both sides transform the same noise
// once per iteration, copied in afresh before the clock starts (transforming
// the output again, unscaled, would reach infinities within a few hundred
// iterations); only the transform is timed, so neither side's time includes
// planning or copying (the CPU column does include the copies). Both sides
// work in buffers from fftw_malloc, aligned alike: a std::vector's data is
// aligned to 16 bytes only, and whether it also falls on 32 moved our times
// by a third from run to run.
#include "bench/peer_ratio.h"
#include "engine/fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <random>
#include <vector>

namespace {

// Seconds `transform` takes.
template <class Transform>
double seconds_of(Transform&& transform) {
    const auto start = std::chrono::steady_clock::now();
    transform();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
    auto* data = reinterpret_cast<std::complex<double>*>(fftw_alloc_complex(n));
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), data);
        state.SetIterationTime(seconds_of([&] { vireon::engine::fft(data, n, false); }));
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    fftw_free(data);
}
BENCHMARK(BM_Fft)->Arg(1024)->Arg(8192)->UseManualTime();

// FFTW's in-place complex transform of the same size.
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
        for (int i = 0; i < n; ++i) {
            buffer[i][0] = input[size_t(i)].real();
            buffer[i][1] = input[size_t(i)].imag();
        }
        state.SetIterationTime(seconds_of([&] { fftw_execute(plan); }));
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    fftw_destroy_plan(plan);
    fftw_free(buffer);
}
BENCHMARK(BM_Fftw)->Arg(1024)->Arg(8192)->UseManualTime();

// The real-input transform of n points (packed half spectrum).
void BM_RealFft(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const auto input = noise(n / 2);
    double* data = fftw_alloc_real(n);
    for (auto _ : state) {
        std::copy_n(reinterpret_cast<const double*>(input.data()), n, data);
        state.SetIterationTime(seconds_of([&] { vireon::engine::real_fft(data, n, false); }));
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    fftw_free(data);
}
BENCHMARK(BM_RealFft)->Arg(1024)->Arg(8192)->UseManualTime();

// FFTW's in-place real-to-complex transform of the same size (its half
// spectrum of n/2 + 1 bins in a buffer of n + 2 doubles).
void BM_FftwReal(benchmark::State& state) {
    const int n = int(state.range(0));
    double* buffer = fftw_alloc_real(size_t(n + 2));
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(n, buffer, reinterpret_cast<fftw_complex*>(buffer), FFTW_MEASURE);
    const auto input = noise(size_t(n) / 2);
    for (auto _ : state) {
        std::copy_n(reinterpret_cast<const double*>(input.data()), n, buffer);
        state.SetIterationTime(seconds_of([&] { fftw_execute(plan); }));
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    fftw_destroy_plan(plan);
    fftw_free(buffer);
}
BENCHMARK(BM_FftwReal)->Arg(1024)->Arg(8192)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    return vireon::bench::run_with_ratios(
        argc, argv,
        {{"BM_Fft/1024/manual_time", "BM_Fftw/1024/manual_time", 1.3},
         {"BM_Fft/8192/manual_time", "BM_Fftw/8192/manual_time", 1.3},
         {"BM_RealFft/1024/manual_time", "BM_FftwReal/1024/manual_time", 1.3},
         {"BM_RealFft/8192/manual_time", "BM_FftwReal/8192/manual_time", 1.3}});
}
