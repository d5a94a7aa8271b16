// links: vireon_engine
#include "engine/wav_reader.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Ten seconds of stereo at 44.1 kHz brought to 48 kHz; items are output frames.
void BM_Resample44To48(benchmark::State& state) {
    vireon::engine::AudioData in;
    in.channels = 2;
    in.sampleRate = 44100.0;
    in.frames = 441000;
    in.samples.resize(size_t(in.frames) * 2);
    for (size_t i = 0; i < in.samples.size(); ++i)
        in.samples[i] = float(std::sin(double(i) * 0.0313));
    int64_t frames = 0;
    for (auto _ : state) {
        const auto out = vireon::engine::resample(in, 48000.0);
        frames += out.frames;
        benchmark::DoNotOptimize(out.samples.data());
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_Resample44To48)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
