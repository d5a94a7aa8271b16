// links: vireon_factory
#include "engine/dsp/denormals.h"
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/playable_patch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vireon::engine;

// All 289 patches, every module and knob map, from nothing.
void BM_BuiltinPatches(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<Patch> list = builtin_patches();
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_BuiltinPatches)->Unit(benchmark::kMillisecond);

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return 1e6 * static_cast<double>(ts.tv_sec) + 1e-3 * static_cast<double>(ts.tv_nsec);
}

double percentile(std::vector<double> v, int percent) {
    std::sort(v.begin(), v.end());
    return v[v.size() * static_cast<size_t>(percent) / 100];
}

// Every instrument as the live host plays it (8 voice copies, or the kit's one),
// an 8-note chord held for 4 s at 48 kHz in 256-frame blocks, with denormals
// flushed as the audio callback does (argument 1) or not (0). Reports the median
// and 99th-percentile block over all instruments in wall time and in the thread's
// CPU time (which leaves out the time the thread was preempted), the worst block
// and where it fell, and how many voices one core carries on average.
void BM_RenderEveryInstrument(benchmark::State& state) {
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 256;
    constexpr int kBlocks = static_cast<int>(4 * kRate / kBlock);
    const double periodUs = 1e6 * kBlock / kRate;
    std::optional<dsp::ScopedFlushDenormals> flush;
    if (state.range(0) != 0) flush.emplace();
    const std::vector<Patch>& list = shared_builtin_patches();
    double worstUs = 0.0, worstCpuUs = 0.0;
    int worstBlock = 0;
    std::string worstName, worstCpuName;
    std::vector<double> wall, cpu;
    double sumMeanUs = 0.0;
    int instruments = 0;
    for (auto _ : state) {
        for (const Patch& source : list) {
            const int copies = std::clamp(source.voices, 1, 8);
            const Patch playable = make_playable_patch(source, 0.7f, false, copies, nullptr);
            std::string error;
            PatchGraph g = build_patch_graph(playable, kRate, kBlock, 2, &error, nullptr, {});
            if (!g.graph) {
                state.SkipWithError(error.c_str());
                return;
            }
            const int kitKeys[8] = {36, 38, 39, 41, 42, 45, 46, 49};
            const int chordKeys[8] = {48, 52, 55, 59, 60, 64, 67, 71};
            std::vector<Event> notes;
            for (int i = 0; i < 8; ++i) {
                Event e;
                e.type = EventType::NoteOn;
                e.velocity = 100;
                e.key = static_cast<uint8_t>(copies == 1 ? kitKeys[i] : chordKeys[i]);
                e.channel = static_cast<uint8_t>(copies == 1 ? 0 : i);
                notes.push_back(e);
            }
            AudioBuffer out(2, kBlock);
            double total = 0.0;
            for (int b = 0; b < kBlocks; ++b) {
                ProcessContext ctx;
                ctx.frames = kBlock;
                ctx.sampleRate = kRate;
                ctx.position = static_cast<int64_t>(b) * kBlock;
                ctx.events = b == 0 ? std::span<const Event>(notes) : std::span<const Event>();
                const double c0 = thread_cpu_us();
                const auto t0 = std::chrono::steady_clock::now();
                g.graph->process(ctx, out);
                const double us =
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                        .count();
                const double cpuUs = thread_cpu_us() - c0;
                if (us > worstUs) {
                    worstUs = us;
                    worstBlock = b;
                    worstName = source.name;
                }
                if (cpuUs > worstCpuUs) {
                    worstCpuUs = cpuUs;
                    worstCpuName = source.name;
                }
                wall.push_back(us);
                cpu.push_back(cpuUs);
                total += us;
            }
            benchmark::DoNotOptimize(out.channel(0)[0]);
            sumMeanUs += total / kBlocks / 8.0; // per voice
            ++instruments;
        }
    }
    state.counters["block_period_us"] = periodUs;
    state.counters["median_block_us"] = percentile(wall, 50);
    state.counters["p99_block_us"] = percentile(wall, 99);
    state.counters["worst_block_us"] = worstUs;
    state.counters["worst_block_index"] = worstBlock;
    state.counters["cpu_median_us"] = percentile(cpu, 50);
    state.counters["cpu_p99_us"] = percentile(cpu, 99);
    state.counters["cpu_worst_us"] = worstCpuUs;
    state.counters["voices_per_core"] = periodUs / (sumMeanUs / instruments);
    state.SetLabel("worst block: " + worstName + ", worst CPU block: " + worstCpuName);
}
BENCHMARK(BM_RenderEveryInstrument)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
BENCHMARK_MAIN();
