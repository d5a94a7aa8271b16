// links: vireon_engine pkg:fftw3
// The engine's transforms next to FFTW's, same kind (complex, or real input
// to the half spectrum), same sizes, in place, forward, unscaled; FFTW planned
// with FFTW_MEASURE before the timed loop. Each iteration copies the same
// noise in afresh and transforms it (transforming the output again, unscaled,
// would reach infinities within a few hundred iterations); BM_Copy is that
// copy alone, the part of every row that is not a transform.
//
// The pairs are judged by the thread's CPU time over all iterations: reading
// a CPU clock around each transform would cost as much as a transform here,
// and wall time moves with whatever else the machine runs. Every row runs in
// 15 short repetitions, those of all rows interleaved in a random order, and
// a ratio is of the rows' medians: a change in the machine's load then falls
// on both sides of a pair instead of on whichever row ran during it.
//
// FFTW works in buffers from fftw_malloc. Ours transforms the same kind of
// buffer, and also a std::vector's data as any caller has it: glibc aligns
// that to 16 bytes only (large blocks start 16 bytes past a page), and the
// *Vector rows put it 16 bytes past a 32-byte boundary every time, so that
// the slower layout is the one measured.
#include "bench/peer_ratio.h"
#include "engine/fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Complex = std::complex<double>;

std::vector<Complex> noise(size_t n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<Complex> v(n);
    for (auto& x : v) x = {d(rng), d(rng)};
    return v;
}

// The first element of `v` that lies 16 bytes past a 32-byte boundary.
template <class T>
T* off_boundary(std::vector<T>& v) {
    T* p = v.data();
    while (reinterpret_cast<std::uintptr_t>(p) % 32 != 16) ++p;
    return p;
}

void BM_Copy(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const auto input = noise(n);
    auto* data = reinterpret_cast<Complex*>(fftw_alloc_complex(n));
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), data);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    fftw_free(data);
}
BENCHMARK(BM_Copy)->Arg(1024)->Arg(8192);

void run_fft(benchmark::State& state, Complex* data, size_t n) {
    const auto input = noise(n);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), data);
        vireon::engine::fft(data, n, false);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_Fft(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    auto* data = reinterpret_cast<Complex*>(fftw_alloc_complex(n));
    run_fft(state, data, n);
    fftw_free(data);
}
BENCHMARK(BM_Fft)->Arg(1024)->Arg(8192);

void BM_FftVector(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<Complex> data(n + 1);
    run_fft(state, off_boundary(data), n);
}
BENCHMARK(BM_FftVector)->Arg(1024)->Arg(8192);

// FFTW's in-place complex transform of the same size.
void BM_Fftw(benchmark::State& state) {
    const int n = int(state.range(0));
    auto* buffer = fftw_alloc_complex(size_t(n));
    fftw_plan plan = fftw_plan_dft_1d(n, buffer, buffer, FFTW_FORWARD, FFTW_MEASURE);
    const auto input = noise(size_t(n));
    auto* data = reinterpret_cast<Complex*>(buffer);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), data);
        fftw_execute(plan);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    fftw_destroy_plan(plan);
    fftw_free(buffer);
}
BENCHMARK(BM_Fftw)->Arg(1024)->Arg(8192);

// The real-input transform of n points (packed half spectrum).
void run_real_fft(benchmark::State& state, double* data, size_t n) {
    const auto input = noise(n / 2);
    const auto* values = reinterpret_cast<const double*>(input.data());
    for (auto _ : state) {
        std::copy_n(values, n, data);
        vireon::engine::real_fft(data, n, false);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_RealFft(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    double* data = fftw_alloc_real(n);
    run_real_fft(state, data, n);
    fftw_free(data);
}
BENCHMARK(BM_RealFft)->Arg(1024)->Arg(8192);

void BM_RealFftVector(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<double> data(n + 2);
    run_real_fft(state, off_boundary(data), n);
}
BENCHMARK(BM_RealFftVector)->Arg(1024)->Arg(8192);

// FFTW's in-place real-to-complex transform of the same size (its half
// spectrum of n/2 + 1 bins in a buffer of n + 2 doubles).
void BM_FftwReal(benchmark::State& state) {
    const int n = int(state.range(0));
    double* buffer = fftw_alloc_real(size_t(n + 2));
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(n, buffer, reinterpret_cast<fftw_complex*>(buffer), FFTW_MEASURE);
    const auto input = noise(size_t(n) / 2);
    const auto* values = reinterpret_cast<const double*>(input.data());
    for (auto _ : state) {
        std::copy_n(values, n, buffer);
        fftw_execute(plan);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    fftw_destroy_plan(plan);
    fftw_free(buffer);
}
BENCHMARK(BM_FftwReal)->Arg(1024)->Arg(8192);

} // namespace

int main(int argc, char** argv) {
    std::vector<vireon::bench::PeerPair> pairs;
    for (const char* n : {"1024", "8192"}) {
        const std::string size = std::string("/") + n;
        for (const char* ours : {"BM_Fft", "BM_FftVector"})
            pairs.push_back({ours + size, "BM_Fftw" + size, 1.1, true});
        for (const char* ours : {"BM_RealFft", "BM_RealFftVector"})
            pairs.push_back({ours + size, "BM_FftwReal" + size, 1.1, true});
    }
    // Flags given on the command line come after these and win.
    std::vector<char*> args{argv[0]};
    static char repetitions[] = "--benchmark_repetitions=15";
    static char interleaved[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.05";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    for (char* flag : {repetitions, interleaved, minTime, aggregates}) args.push_back(flag);
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    return vireon::bench::run_with_ratios(count, args.data(), pairs);
}
