// links: vireon_analysis vireon_theory pkg:libebur128
#include "services/analysis/loudness.h"
#include "services/analysis/spectrum.h"
#include "services/theory/chords.h"
#include "services/theory/scales.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr size_t kFrames = size_t(kRate) * 600; // ten minutes
constexpr int kChannels = 2;

// Ten minutes of stereo: seeded noise under two tones, with a quiet passage,
// built once and measured by both sides.
const std::vector<float>& programme() {
    static const std::vector<float> samples = [] {
        std::vector<float> s(kFrames * kChannels);
        uint32_t seed = 1;
        for (size_t f = 0; f < kFrames; ++f) {
            const double t = double(f) / kRate;
            const double level = (f / (kRate * 30)) % 4 == 3 ? 0.05 : 0.5;
            for (int c = 0; c < kChannels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = seed / 2147483648.0 - 1.0;
                const double tone = std::sin(2 * M_PI * (c ? 220.0 : 330.0) * t);
                s[f * kChannels + size_t(c)] = float(level * (0.3 * noise + 0.6 * tone));
            }
        }
        return s;
    }();
    return samples;
}

// Ours: sample peak, 4x true peak, RMS, gated integrated loudness, clip flag.
void BM_MeasureLoudness(benchmark::State& state) {
    const auto& samples = programme();
    for (auto _ : state) {
        auto r = vireon::services::measure_loudness(samples, kFrames, kChannels, kRate);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));
}
BENCHMARK(BM_MeasureLoudness)->Unit(benchmark::kMillisecond)->UseRealTime();

// libebur128 on the same samples: state set-up, integrated loudness, true
// peak and sample peak per channel, tear-down.
void run_libebur128(benchmark::State& state, int mode) {
    const auto& samples = programme();
    for (auto _ : state) {
        ebur128_state* st = ebur128_init(kChannels, kRate, mode);
        ebur128_add_frames_float(st, samples.data(), kFrames);
        double lufs = 0.0, peak = 0.0;
        ebur128_loudness_global(st, &lufs);
        for (unsigned c = 0; c < kChannels; ++c) {
            double p = 0.0;
            if (mode & EBUR128_MODE_TRUE_PEAK) ebur128_true_peak(st, c, &p);
            if (mode & EBUR128_MODE_SAMPLE_PEAK) ebur128_sample_peak(st, c, &p);
            peak = std::max(peak, p);
        }
        ebur128_destroy(&st);
        benchmark::DoNotOptimize(lufs);
        benchmark::DoNotOptimize(peak);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));
}
void BM_Libebur128_LoudnessAndPeaks(benchmark::State& state) {
    run_libebur128(state, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
}
BENCHMARK(BM_Libebur128_LoudnessAndPeaks)->Unit(benchmark::kMillisecond)->UseRealTime();
// libebur128 with integrated loudness alone: less work than ours does.
void BM_Libebur128_LoudnessOnly(benchmark::State& state) {
    run_libebur128(state, EBUR128_MODE_I);
}
BENCHMARK(BM_Libebur128_LoudnessOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 2048-frame stereo block, 48 bands, the size the project controller asks for.
void BM_AnalyseSpectrum2048(benchmark::State& state) {
    const std::vector<float> block(programme().begin(), programme().begin() + 2048 * kChannels);
    for (auto _ : state) {
        auto bands = vireon::services::analyse_spectrum(block, 2048, kChannels, kRate, 48, 2048);
        benchmark::DoNotOptimize(bands.data());
    }
}
BENCHMARK(BM_AnalyseSpectrum2048)->Unit(benchmark::kMicrosecond);

// Key of a 16-note phrase (every scale on every root is scored).
void BM_DetectKey(benchmark::State& state) {
    const std::vector<int> phrase = {57, 60, 64, 65, 67, 69, 71, 72,
                                     74, 76, 72, 69, 67, 64, 62, 57};
    for (auto _ : state) {
        auto key = vireon::services::detect_key(phrase);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_DetectKey);

// Naming a four-note voicing (every quality on every root is ranked).
void BM_ChordFromPitches(benchmark::State& state) {
    const std::vector<int> voicing = {55, 59, 62, 65};
    for (auto _ : state) {
        auto chord = vireon::services::chord_from_pitches(voicing);
        benchmark::DoNotOptimize(chord);
    }
}
BENCHMARK(BM_ChordFromPitches);

} // namespace

BENCHMARK_MAIN();
