// links: vireon_instruments
// The modular modules made through the registry, 48 kHz, 512-frame blocks,
// one voice: nanoseconds per sample. "Wavetable/sweep" moves the table knob
// across a shape boundary and the pitch across a harmonic-limit octave in
// every block, the case in which tables used to be rebuilt inside process;
// "WavetableRebuild" times that rebuild alone (two 2048-point tables of 16
// harmonics, the same formula), the cost each such block no longer pays.

#include "engine/dsp/dsp_math.h"
#include "engine/instruments/device_registry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace vireon::engine;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Rig {
    std::unique_ptr<DeviceNode> module;
    std::vector<AudioBuffer> inputs;
    std::vector<AudioBuffer*> pointers;
    AudioBuffer out{2, kBlock};

    Rig(const char* id, int slots) : module(create_device(id)), inputs(slots), pointers(slots) {
        module->prepare(kRate, kBlock);
        for (int k = 0; k < slots; ++k) {
            inputs[k].resize(1, kBlock);
            for (int i = 0; i < kBlock; ++i)
                inputs[k].channel(0)[i] = k == 0 ? 0.25f : 0.3f * std::sin(0.01f * i);
            pointers[k] = &inputs[k];
        }
    }
    void set(const char* knob, float value) {
        uint32_t index = 0;
        if (module->find_knob(knob, &index)) module->set_knob(index, value);
    }
    void run(benchmark::State& state) {
        ProcessContext ctx;
        ctx.frames = kBlock;
        ctx.sampleRate = kRate;
        for (auto _ : state) {
            module->process(ctx, pointers, out);
            benchmark::DoNotOptimize(out.samples.data());
        }
        state.SetItemsProcessed(state.iterations() * kBlock);
        state.counters["ns/sample"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};

void Module(benchmark::State& state, const char* id, int slots) {
    Rig rig(id, slots);
    rig.run(state);
}

BENCHMARK_CAPTURE(Module, Keyboard, "vireon.mod.keyboard", 0);
BENCHMARK_CAPTURE(Module, Envelope, "vireon.mod.adsr", 1);
BENCHMARK_CAPTURE(Module, OscillatorSaw, "vireon.mod.vco", 2);
BENCHMARK_CAPTURE(Module, Wavetable, "vireon.mod.wavetable", 2);
BENCHMARK_CAPTURE(Module, Lfo, "vireon.mod.lfo", 0);
BENCHMARK_CAPTURE(Module, Noise, "vireon.mod.noise", 0);
BENCHMARK_CAPTURE(Module, FilterWithCutoffControl, "vireon.mod.vcf", 2);
BENCHMARK_CAPTURE(Module, Amplifier, "vireon.mod.vca", 2);
BENCHMARK_CAPTURE(Module, Mixer, "vireon.mod.mixer", 4);

void WavetableSweep(benchmark::State& state) {
    Rig rig("vireon.mod.wavetable", 1);
    ProcessContext ctx;
    ctx.frames = kBlock;
    ctx.sampleRate = kRate;
    int block = 0;
    for (auto _ : state) {
        // A new shape pair and a new harmonic limit in every block.
        const bool odd = (block++ & 1) != 0;
        rig.set("table", odd ? 0.2f : 0.9f);
        std::fill_n(rig.inputs[0].channel(0), kBlock, odd ? 0.0f : 2.5f);
        rig.module->process(ctx, rig.pointers, rig.out);
        benchmark::DoNotOptimize(rig.out.samples.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns/sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WavetableSweep);

void WavetableRebuild(benchmark::State& state) {
    std::vector<double> tables(2 * 2048);
    const double amplitudes[16] = {1.0,  0.5, 0.33, 0.25, 0.2,  0.17, 0.14, 0.12,
                                   0.11, 0.1, 0.09, 0.08, 0.07, 0.06, 0.05, 0.05};
    for (auto _ : state) {
        for (int t = 0; t < 2; ++t) {
            double* table = tables.data() + t * 2048;
            double peak = 0.0;
            for (int j = 0; j < 2048; ++j) {
                double v = 0.0;
                for (int h = 1; h <= 16; ++h)
                    v += amplitudes[h - 1] * std::sin(dsp::kTwoPi * h * j / 2048);
                table[j] = v;
                peak = std::max(peak, std::fabs(v));
            }
            for (int j = 0; j < 2048; ++j) table[j] *= 0.98 / peak;
        }
        benchmark::DoNotOptimize(tables.data());
    }
}
BENCHMARK(WavetableRebuild)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
