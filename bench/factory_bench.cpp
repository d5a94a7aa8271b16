// links: vireon_factory
#include "bench/block_clock.h"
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
using vireon::bench::thread_cpu_us;
using vireon::bench::thread_minor_faults;

// All 289 patches, every module and knob map, from nothing.
void BM_BuiltinPatches(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<Patch> list = builtin_patches();
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_BuiltinPatches)->Unit(benchmark::kMillisecond);

double percentile(std::vector<double> v, int percent) {
    std::sort(v.begin(), v.end());
    return v[v.size() * static_cast<size_t>(percent) / 100];
}

// Every instrument as the live host plays it (8 voice copies, or the kit's one),
// an 8-note chord held for 4 s at 48 kHz in 256-frame blocks, with denormals
// flushed as the audio callback does (argument 1) or not (0). Reports the median
// and 99th-percentile block over all instruments in wall time and in the thread's
// CPU time (which leaves out the time the thread was preempted), the worst block
// and where it fell, and how many voices one core carries on average. Each
// instrument is then built and played a second time: the repeatable worst is the
// worst over blocks of the lower of the two plays' CPU times, which keeps what a
// fresh graph costs every time and leaves out the host taking the core once.
// Beside every block of the first play, a control block of fixed arithmetic
// (no memory beyond one small buffer, about 100 µs) is timed the same way:
// its worst is what the host alone adds to a block at that moment. Blocks of
// the first play that took minor page faults are counted, and the worst block
// without any is reported apart.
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
    std::string worstName, worstCpuName, repeatableName;
    double repeatableUs = 0.0;
    std::vector<double> wall, cpu;
    double sumMeanUs = 0.0;
    int instruments = 0;
    vireon::bench::ControlBlock controlBlock(100.0);
    std::vector<double> control;
    long faultedBlocks = 0;
    double worstCleanCpuUs = 0.0;
    std::string worstCleanName;
    for (auto _ : state) {
        for (const Patch& source : list) {
            const int copies = std::clamp(source.voices, 1, 8);
            const Patch playable = make_playable_patch(source, 0.7f, false, copies, nullptr);
            std::vector<double> firstPlayCpu(kBlocks);
            for (int play = 0; play < 2; ++play) {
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
                    const long f0 = thread_minor_faults();
                    const double c0 = thread_cpu_us();
                    const auto t0 = std::chrono::steady_clock::now();
                    g.graph->process(ctx, out);
                    const double us = std::chrono::duration<double, std::micro>(
                                          std::chrono::steady_clock::now() - t0)
                                          .count();
                    const double cpuUs = thread_cpu_us() - c0;
                    const bool faulted = thread_minor_faults() != f0;
                    if (play == 1) {
                        const double lower = std::min(cpuUs, firstPlayCpu[static_cast<size_t>(b)]);
                        if (lower > repeatableUs) {
                            repeatableUs = lower;
                            repeatableName = source.name;
                        }
                        continue;
                    }
                    firstPlayCpu[static_cast<size_t>(b)] = cpuUs;
                    control.push_back(controlBlock.run());
                    if (faulted) {
                        ++faultedBlocks;
                    } else if (cpuUs > worstCleanCpuUs) {
                        worstCleanCpuUs = cpuUs;
                        worstCleanName = source.name;
                    }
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
                if (play == 1) continue;
                sumMeanUs += total / kBlocks / 8.0; // per voice
                ++instruments;
            }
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
    state.counters["cpu_worst_repeatable_us"] = repeatableUs;
    state.counters["blocks_with_faults"] = static_cast<double>(faultedBlocks);
    state.counters["cpu_worst_without_faults_us"] = worstCleanCpuUs;
    state.counters["control_median_us"] = percentile(control, 50);
    state.counters["control_p99_us"] = percentile(control, 99);
    state.counters["control_worst_us"] = *std::max_element(control.begin(), control.end());
    state.SetLabel("worst block: " + worstName + ", worst CPU block: " + worstCpuName +
                   ", worst repeatable CPU block: " + repeatableName +
                   ", worst CPU block without faults: " + worstCleanName);
}
BENCHMARK(BM_RenderEveryInstrument)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

const Patch* find_patch(const std::string& name) {
    for (const Patch& p : shared_builtin_patches())
        if (p.name == name) return &p;
    return nullptr;
}

Event note_on(int key, int voice) {
    Event e;
    e.type = EventType::NoteOn;
    e.velocity = 100;
    e.key = static_cast<uint8_t>(key);
    e.channel = static_cast<uint8_t>(voice);
    return e;
}

// Cost of the 8 voice copies of a modular instrument at 48 kHz in 256-frame
// blocks with `sounding` of them holding a note (the others never started, so
// idle). us_per_block is one block of the whole graph; compare /0 (8 idle) with
// /8 (8 sounding) for the cost of an idle voice against a sounding one.
void BM_VoiceCost(benchmark::State& state, const char* name) {
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 256;
    const Patch* source = find_patch(name);
    if (source == nullptr) {
        state.SkipWithError("no such instrument");
        return;
    }
    const auto sounding = static_cast<int>(state.range(0));
    const Patch playable = make_playable_patch(*source, 0.7f, false, 8, nullptr);
    std::string error;
    PatchGraph g = build_patch_graph(playable, kRate, kBlock, 2, &error, nullptr, {});
    if (!g.graph) {
        state.SkipWithError(error.c_str());
        return;
    }
    dsp::ScopedFlushDenormals flush;
    std::vector<Event> notes;
    for (int v = 0; v < sounding; ++v) notes.push_back(note_on(48 + 3 * v, v));
    AudioBuffer out(2, kBlock);
    int64_t position = 0;
    const auto block = [&](std::span<const Event> events) {
        ProcessContext ctx;
        ctx.frames = kBlock;
        ctx.sampleRate = kRate;
        ctx.position = position;
        ctx.playing = true;
        ctx.events = events;
        g.graph->process(ctx, out);
        position += kBlock;
    };
    block(notes);
    for (int b = 0; b < 200; ++b) block({});
    for (auto _ : state) {
        block({});
        benchmark::DoNotOptimize(out.channel(0)[0]);
    }
    state.counters["us_per_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_VoiceCost, ModularLead, "Modular Lead")->Arg(0)->Arg(1)->Arg(8);
BENCHMARK_CAPTURE(BM_VoiceCost, DawnPad, "Dawn Pad")->Arg(0)->Arg(1)->Arg(8);

// The named instruments as the live host installs them: a freshly built graph,
// an 8-note chord in its first block, 2 s at 48 kHz in 256-frame blocks (5.33 ms).
// worst_cpu_us is the slowest block in the thread's CPU time, first blocks
// included (fresh memory is touched there), over 5 fresh builds;
// first_block_faults the most minor page faults of a first block (the first
// build's first block also pages in code that no earlier build ran).
void BM_FreshInstrumentWorstBlock(benchmark::State& state, const char* name) {
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 256;
    constexpr int kBlocks = static_cast<int>(2 * kRate / kBlock);
    const Patch* source = find_patch(name);
    if (source == nullptr) {
        state.SkipWithError("no such instrument");
        return;
    }
    dsp::ScopedFlushDenormals flush;
    double worstCpuUs = 0.0, firstCpuUs = 0.0;
    int worstBlock = 0;
    long firstFaults = 0;
    for (auto _ : state) {
        for (int build = 0; build < 5; ++build) {
            const int copies = std::clamp(source->voices, 1, 8);
            const Patch playable = make_playable_patch(*source, 0.7f, false, copies, nullptr);
            std::string error;
            PatchGraph g = build_patch_graph(playable, kRate, kBlock, 2, &error, nullptr, {});
            if (!g.graph) {
                state.SkipWithError(error.c_str());
                return;
            }
            std::vector<Event> notes;
            const int chordKeys[8] = {48, 52, 55, 59, 60, 64, 67, 71};
            for (int i = 0; i < 8; ++i) notes.push_back(note_on(chordKeys[i], copies == 1 ? 0 : i));
            AudioBuffer out(2, kBlock);
            for (int b = 0; b < kBlocks; ++b) {
                ProcessContext ctx;
                ctx.frames = kBlock;
                ctx.sampleRate = kRate;
                ctx.position = static_cast<int64_t>(b) * kBlock;
                ctx.playing = true;
                ctx.events = b == 0 ? std::span<const Event>(notes) : std::span<const Event>();
                const long faults = thread_minor_faults();
                const double c0 = thread_cpu_us();
                g.graph->process(ctx, out);
                const double cpuUs = thread_cpu_us() - c0;
                if (b == 0) {
                    firstCpuUs = std::max(firstCpuUs, cpuUs);
                    if (build > 0)
                        firstFaults = std::max(firstFaults, thread_minor_faults() - faults);
                }
                if (cpuUs > worstCpuUs) {
                    worstCpuUs = cpuUs;
                    worstBlock = b;
                }
            }
            benchmark::DoNotOptimize(out.channel(0)[0]);
        }
    }
    state.counters["period_us"] = 1e6 * kBlock / kRate;
    state.counters["worst_cpu_us"] = worstCpuUs;
    state.counters["worst_block_index"] = worstBlock;
    state.counters["first_block_cpu_us"] = firstCpuUs;
    state.counters["first_block_faults"] = static_cast<double>(firstFaults);
}
BENCHMARK_CAPTURE(BM_FreshInstrumentWorstBlock, RainKeys, "Rain Keys")->Iterations(1);
BENCHMARK_CAPTURE(BM_FreshInstrumentWorstBlock, DawnPad, "Dawn Pad")->Iterations(1);
BENCHMARK_CAPTURE(BM_FreshInstrumentWorstBlock, FMCelesta, "FM Celesta")->Iterations(1);

} // namespace
BENCHMARK_MAIN();
