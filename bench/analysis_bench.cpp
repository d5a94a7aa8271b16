// links: vireon_analysis vireon_theory pkg:libebur128
#include "services/analysis/loudness.h"
#include "services/analysis/spectrum.h"
#include "services/theory/chords.h"
#include "services/theory/scales.h"

#include "engine/dsp/true_peak.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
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

// True peak per frame of 10 s of stereo noise at 48 kHz, as the song limiter
// reads it (engine::dsp::true_peak_per_frame: four frames in the lanes of a
// vector) against the form it replaced, kept here: frame by frame, the four
// phases summed one after another. Both give the same floats and both include
// the per-channel copy into a padded buffer and the result's allocation.
std::vector<float> true_peak_one_frame_at_a_time(std::span<const float> samples, int channels) {
    using namespace vireon::engine::dsp;
    const std::size_t stride = static_cast<std::size_t>(channels);
    const std::size_t frames = samples.size() / stride;
    std::vector<float> peaks(frames, 0.0f);
    std::vector<float> padded(frames + 2 * kTruePeakDelay, 0.0f);
    for (std::size_t c = 0; c < stride; ++c) {
        for (std::size_t n = 0; n < frames; ++n) {
            const float s = samples[n * stride + c];
            padded[n + kTruePeakDelay] = std::isfinite(s) ? s : 0.0f;
        }
        for (std::size_t n = 0; n < frames; ++n) {
            const float* newest = &padded[n + 2 * kTruePeakDelay];
            float between = 0.0f;
            for (const auto& phase : kTruePeakPhases) {
                float acc = 0.0f;
                for (std::size_t i = 0; i < kTruePeakTaps; ++i)
                    acc += phase[i] * newest[-static_cast<std::ptrdiff_t>(i)];
                between = std::max(between, std::fabs(acc));
            }
            peaks[n] = std::max({peaks[n], std::fabs(padded[n + kTruePeakDelay]), between});
        }
    }
    return peaks;
}

template <std::vector<float> (*PerFrame)(std::span<const float>, int)>
void BM_TruePeakPerFrame(benchmark::State& state) {
    std::vector<float> x(2 * 480000);
    uint32_t seed = 1;
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed) * 2.3283064e-10f - 0.5f;
    }
    if (PerFrame(x, 2) != true_peak_one_frame_at_a_time(x, 2)) {
        state.SkipWithError("the two forms differ");
        return;
    }
    for (auto _ : state) {
        std::vector<float> peaks = PerFrame(x, 2);
        benchmark::DoNotOptimize(peaks.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(x.size() / 2));
}
BENCHMARK(BM_TruePeakPerFrame<vireon::engine::dsp::true_peak_per_frame>)
    ->Name("BM_TruePeakPerFrame/four_frames_side_by_side")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TruePeakPerFrame<true_peak_one_frame_at_a_time>)
    ->Name("BM_TruePeakPerFrame/one_frame_at_a_time")
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
