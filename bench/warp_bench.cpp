// links: vireon_render vireon_audio_files
// Warped recordings offline. The recordings: stereo, 48 kHz, 16-bit WAV, a
// tone with noise, written once into a temporary folder (outside the timing).
// BM_TimeStretchWhole: time_stretch of 60 s of the recording, loaded whole, by
// 1.05; items are output frames.
// BM_WarpedTrackRender: one audio track whose clip plays the 60 s recording
// warped to 63 s, its chain built (range(0): 0 sounds loaded whole, as the live
// mix does; 1 read as played, as offline renders do) and played in 512-frame
// pieces to the end at 48 kHz; the build, the file reads and the stretch are
// inside. realtime_x = song seconds per second of wall time.
// BM_ExportWarped: export_project_streamed of a song of one such track with a
// 10-minute recording warped to 10.5 minutes, into a 16-bit WAV at range(0)
// kHz, one thread, no normalise; peak_MiB_above_idle = the process's peak
// resident size during the export (VmHWM, reset before) less its resident size
// just before.
#include "bench/peak_memory.h"
#include "engine/offline_render.h"
#include "model/ids.h"
#include "model/records.h"
#include "model/tempo_map.h"
#include "services/audio_files/audio_writers.h"
#include "services/render/audio_track_chain.h"
#include "services/render/render_files.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vireon;

constexpr double kRate = 48000.0;

// The temporary folder of the recordings, removed at exit.
struct Recordings {
    std::filesystem::path folder;

    Recordings() {
        folder = std::filesystem::temp_directory_path() /
                 ("vireon_warp_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        write("minute.wav", 60.0);
        write("ten_minutes.wav", 600.0);
    }
    ~Recordings() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void write(const std::string& name, double seconds) const {
        const auto frames = static_cast<std::size_t>(seconds * kRate);
        std::vector<float> samples(2 * frames);
        std::uint32_t state = 1;
        for (std::size_t f = 0; f < frames; ++f) {
            const double tone = 0.3 * std::sin(static_cast<double>(f) * 0.0577);
            for (std::size_t c = 0; c < 2; ++c) {
                state = state * 1664525u + 1013904223u;
                const double noise = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
                samples[2 * f + c] = static_cast<float>(tone + 0.1 * noise);
            }
        }
        std::string error;
        if (!services::write_wav(folder / name, samples, 2, static_cast<int>(kRate),
                                 engine::SampleFormat::pcm16, &error))
            std::abort();
    }
};

const Recordings& recordings() {
    static const Recordings made;
    return made;
}

// An audio track whose one clip plays `source` warped to `seconds` (120 BPM).
model::Track warped_track(const std::string& source, double seconds) {
    model::Track track;
    track.id = model::generate_uuid();
    track.name = "Take";
    track.kind = model::TrackKind::Audio;
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.audioSource = source;
    clip.startBeats = 0.0;
    clip.lengthBeats = 2.0 * seconds;
    clip.warp = true;
    track.clips.push_back(clip);
    return track;
}

void BM_TimeStretchWhole(benchmark::State& state) {
    engine::AudioData sound;
    sound.channels = 2;
    sound.frames = static_cast<std::int64_t>(60.0 * kRate);
    sound.samples.resize(static_cast<std::size_t>(sound.frames) * 2);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        sound.samples[i] = static_cast<float>(0.3 * std::sin(static_cast<double>(i / 2) * 0.0577) +
                                              0.1 * (static_cast<double>(seed >> 8) / 16777216.0));
    }
    std::int64_t frames = 0;
    for (auto _ : state) {
        const engine::AudioData out = engine::time_stretch(sound, 1.05);
        frames += out.frames;
        benchmark::DoNotOptimize(out.samples.data());
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_TimeStretchWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WarpedTrackRender(benchmark::State& state) {
    const model::Track track = warped_track("minute.wav", 63.0);
    const auto reading =
        state.range(0) == 0 ? services::ClipSounds::Loaded : services::ClipSounds::ReadAsPlayed;
    const auto frames = static_cast<std::int64_t>(63.0 * kRate);
    const std::filesystem::path& folder = recordings().folder;
    std::vector<float> piece(2 * 512);
    for (auto _ : state) {
        services::TrackChain chain;
        std::string error;
        if (!services::build_audio_track_chain(track, model::TempoMap(), kRate, 512, 2, folder,
                                               chain, &error, reading)) {
            state.SkipWithError(error.c_str());
            return;
        }
        engine::OfflineRenderJob job;
        job.frames = frames;
        engine::OfflineRenderer renderer(*chain.graph, job);
        while (renderer.done() < frames) renderer.render(piece);
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetLabel(state.range(0) == 0 ? "loaded" : "read as played");
    state.counters["realtime_x"] = benchmark::Counter(
        63.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WarpedTrackRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportWarped(benchmark::State& state) {
    model::Project project;
    project.tracks.push_back(warped_track("ten_minutes.wav", 630.0));
    services::RenderSettings settings;
    settings.sampleRate = 1000.0 * static_cast<double>(state.range(0));
    settings.renderThreads = 1;
    settings.samplesDir = recordings().folder;
    const auto path = recordings().folder / "mix.wav";
    double peak = 0.0;
    for (auto _ : state) {
        bench::PeakAboveIdle memory;
        memory.start();
        services::StreamedExport report;
        std::string error;
        if (!services::export_project_streamed(
                project, settings, path, services::AudioContainer::wav,
                services::EncodingSpec::bit_depth(engine::SampleFormat::pcm16), nullptr, nullptr,
                report, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        peak = memory.above_idle();
    }
    std::filesystem::remove(path);
    state.counters["peak_MiB_above_idle"] = peak;
}
BENCHMARK(BM_ExportWarped)
    ->Arg(48)
    ->Arg(96)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
