// links: vireon_app
// The live engine playing the 16-track, 3-minute song of bench/project_rig.h as
// Play does: the song palette made by services::build_song_palette with the
// program's playback settings (48 kHz, 512-frame graphs), handed to an
// AudioEngine on the silent backend, and the engine's callback driven by hand
// in 256-frame blocks (5.33 ms) from the first block after the hand-over to the
// song's end, the way the device thread calls it (the engine flushes denormals
// itself). Every callback is timed in the thread's CPU time. The song is
// played twice, each time on a fresh engine and palette; on a shared virtual
// machine a single block can take milliseconds of stolen time that the guest
// counts as the thread's, so worst_repeatable_us is the worst block of the per-block lower
// of the two plays (a block slow for its own work is slow in both), beside the
// plain worst over both and where it fell. The 99th percentile, the median
// and the blocks over half the period are of the per-block lower; the first
// block is the slower of the two first blocks. The palette build is not timed.
// Beside every callback of both plays, a control block of fixed arithmetic
// (one small buffer, about 400 µs, near a callback's median) is timed the
// same way: its worst, and how many of its runs pass half the period, are
// what the host alone adds at those moments. Callbacks that took minor page
// faults are counted.

#include "bench/block_clock.h"
#include "bench/project_rig.h"

#include "engine/audio_engine.h"
#include "engine/node_cache.h"
#include "engine/null_backend.h"
#include "engine/song_palette.h"
#include "services/render/render_project.h"
#include "services/render/song_palette_build.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vireon;
using bench::thread_cpu_us;
using bench::thread_minor_faults;

void BM_LiveEngineWorstBlock(benchmark::State& state) {
    constexpr int kBlock = 256;
    constexpr double kRate = 48000.0;
    const double periodUs = 1e6 * kBlock / kRate;
    const model::Project project = bench::songOf16Tracks();
    services::RenderSettings settings;
    settings.sampleRate = kRate;
    settings.blockFrames = 512;
    std::string error;
    std::int64_t songFrames = 0;
    if (!services::render_length_frames(project, settings, songFrames, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> cpu, lower;
    double worst = 0.0, first = 0.0;
    std::size_t worstBlock = 0;
    bench::ControlBlock controlBlock(400.0);
    std::int64_t slowBlocks = 0;
    std::vector<double> control;
    long faultedBlocks = 0;
    for (auto _ : state) {
        for (int play = 0; play < 2; ++play) {
            auto backend = std::make_unique<engine::NullAudioBackend>();
            engine::NullAudioBackend* device = backend.get();
            engine::AudioEngine audio(std::move(backend));
            engine::StreamSettings stream;
            stream.sampleRate = kRate;
            stream.blockFrames = kBlock;
            stream.channels = 2;
            if (!audio.start(stream, &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            engine::NodeCache cache;
            auto palette = std::make_shared<engine::SongPalette>();
            if (!services::build_song_palette(project, settings, *palette, &error, &cache)) {
                state.SkipWithError(error.c_str());
                return;
            }
            audio.set_transport(nullptr);
            audio.set_song_palette(std::move(palette));
            audio.set_playing(true);
            std::vector<float> out(static_cast<std::size_t>(kBlock) * 2);
            const std::int64_t blocks = songFrames / kBlock + 1;
            cpu.clear();
            cpu.reserve(static_cast<std::size_t>(blocks));
            for (std::int64_t b = 0; b < blocks; ++b) {
                const long f0 = thread_minor_faults();
                const double c0 = thread_cpu_us();
                device->renderCallback()(device->renderUser(), out.data(), kBlock);
                const double us = thread_cpu_us() - c0;
                const bool faulted = thread_minor_faults() != f0;
                cpu.push_back(us);
                if (us > 0.5 * periodUs) ++slowBlocks;
                if (faulted) ++faultedBlocks;
                control.push_back(controlBlock.run());
            }
            benchmark::DoNotOptimize(out.data());
            audio.stop();
            first = std::max(first, cpu.front());
            const auto slowest = std::max_element(cpu.begin(), cpu.end());
            if (*slowest > worst) {
                worst = *slowest;
                worstBlock = static_cast<std::size_t>(slowest - cpu.begin());
            }
            if (play == 0) {
                lower = cpu;
            } else {
                for (std::size_t b = 0; b < cpu.size(); ++b) lower[b] = std::min(lower[b], cpu[b]);
            }
        }
    }
    const auto over = std::count_if(lower.begin(), lower.end(),
                                    [&](double us) { return us > 0.5 * periodUs; });
    const auto repeatable = std::max_element(lower.begin(), lower.end());
    std::vector<double> sorted = lower;
    std::sort(sorted.begin(), sorted.end());
    state.counters["period_us"] = periodUs;
    state.counters["worst_cpu_us"] = worst;
    state.counters["worst_at_s"] = static_cast<double>(worstBlock) * kBlock / kRate;
    state.counters["worst_repeatable_us"] = *repeatable;
    state.counters["worst_repeatable_at_s"] =
        static_cast<double>(repeatable - lower.begin()) * kBlock / kRate;
    state.counters["p99_cpu_us"] = sorted[sorted.size() * 99 / 100];
    state.counters["median_cpu_us"] = sorted[sorted.size() / 2];
    state.counters["first_block_cpu_us"] = first;
    state.counters["repeatable_blocks_over_half_period"] = static_cast<double>(over);
    state.counters["blocks"] = static_cast<double>(lower.size());
    state.counters["blocks_with_faults"] = static_cast<double>(faultedBlocks);
    std::sort(control.begin(), control.end());
    state.counters["control_median_us"] = control[control.size() / 2];
    state.counters["control_worst_us"] = control.back();
    state.counters["blocks_over_half_period"] = static_cast<double>(slowBlocks);
    state.counters["control_over_half_period"] = static_cast<double>(
        std::count_if(control.begin(), control.end(), [&](double us) { return us > 0.5 * periodUs; }));
}
BENCHMARK(BM_LiveEngineWorstBlock)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
BENCHMARK_MAIN();
