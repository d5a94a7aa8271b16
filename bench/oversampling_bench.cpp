// links: vireon_effects
// The distortion with 4x oversampling against its own plain path: the same
// effect, knobs and noise, 512-frame stereo blocks at 48 kHz; both sides copy
// each block in and run the whole effect (tone filter and mix included).
#include "bench/peer_ratio.h"
#include "engine/dsp/oversampler.h"
#include "engine/effects/distortion/distortion_effect.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace vireon::engine;

constexpr int kBlock = 512;
constexpr int kFrames = 48000 * 5;

const std::vector<float>& noise() {
    static const std::vector<float> v = [] {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        std::vector<float> s(2 * kFrames);
        for (float& x : s) x = d(rng);
        return s;
    }();
    return v;
}

void BM_Distortion(benchmark::State& state) {
    DistortionEffect fx;
    uint32_t index = 0;
    fx.find_knob("oversample", &index);
    fx.set_knob(index, float(state.range(0)));
    fx.find_knob("drive_db", &index);
    fx.set_knob(index, 18.0f);
    fx.prepare(48000.0, kBlock);
    AudioBuffer in(2, kBlock), out(2, kBlock);
    AudioBuffer* inputs[] = {&in};
    ProcessContext ctx;
    ctx.frames = kBlock;
    const std::vector<float>& s = noise();
    for (auto _ : state) {
        for (int at = 0; at + kBlock <= kFrames; at += kBlock) {
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(s.data() + ch * kFrames + at, kBlock, in.channel(ch));
            fx.process(ctx, inputs, out);
            benchmark::DoNotOptimize(out.samples.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kFrames / kBlock) * kBlock);
}
BENCHMARK(BM_Distortion)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The oversampler alone: up and down again, one channel.
void BM_OversamplerRoundTrip(benchmark::State& state) {
    dsp::Oversampler os;
    os.prepare(4, kBlock);
    std::vector<float> dense(4 * kBlock), back(kBlock);
    const std::vector<float>& s = noise();
    for (auto _ : state) {
        for (int at = 0; at + kBlock <= kFrames; at += kBlock) {
            os.upsample(s.data() + at, kBlock, dense.data());
            os.decimate(dense.data(), 4 * kBlock, back.data());
            benchmark::DoNotOptimize(back.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kFrames / kBlock) * kBlock);
}
BENCHMARK(BM_OversamplerRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return vireon::bench::run_with_ratios(argc, argv,
                                          {{"BM_Distortion/4", "BM_Distortion/1", 3.0}});
}
