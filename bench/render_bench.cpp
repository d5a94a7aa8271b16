// links: vireon_render vireon_audio_files
#include "bench/peak_memory.h"
#include "engine/node_cache.h"
#include "engine/sample_format.h"
#include "model/ids.h"
#include "model/records.h"
#include "services/audio_files/audio_writers.h"
#include "services/render/master_limiter.h"
#include "services/render/render_files.h"
#include "services/render/render_project.h"
#include "services/render/render_whole_song.h"
#include "services/render/song_palette_build.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vireon;
using bench::PeakAboveIdle;

constexpr double kSongBeats = 360.0; // 3 minutes at 120 BPM

model::Device effect(const std::string& type, model::ParameterMap parameters = {}) {
    model::Device d;
    d.id = model::generate_uuid();
    d.typeId = type;
    d.parameters = std::move(parameters);
    return d;
}

model::Track make_track(const std::string& name, model::TrackKind kind) {
    model::Track t;
    t.id = model::generate_uuid();
    t.name = name;
    t.kind = kind;
    return t;
}

// One 8-beat clip repeated over the song, `notesPerBar` notes a bar.
model::Track instrument_track(const std::string& name, const std::string& instrument, int pitch,
                              int notesPerBar) {
    model::Track t = make_track(name, model::TrackKind::Midi);
    t.instrumentPatch = instrument;
    for (double start = 0.0; start < kSongBeats; start += 8.0) {
        model::Clip clip;
        clip.id = model::generate_uuid();
        clip.startBeats = start;
        clip.lengthBeats = 8.0;
        const double step = 4.0 / notesPerBar;
        for (double beat = 0.0; beat < 8.0; beat += step) {
            model::Note note;
            note.id = model::generate_uuid();
            note.pitch = pitch + static_cast<int>(beat) % 5;
            note.startBeats = beat;
            note.lengthBeats = step * 0.8;
            clip.notes.push_back(note);
        }
        t.clips.push_back(std::move(clip));
    }
    return t;
}

// A sound file for the audio tracks: 8 s of a soft chord.
std::filesystem::path samples_folder() {
    static const std::filesystem::path folder = [] {
        const auto path = std::filesystem::temp_directory_path() /
                          ("vireon-render-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        std::vector<float> samples(8 * 48000 * 2);
        for (std::size_t f = 0; f < samples.size() / 2; ++f) {
            const double t = static_cast<double>(f) / 48000.0;
            const auto v = static_cast<float>(0.2 * std::sin(2 * M_PI * 220 * t) +
                                              0.15 * std::sin(2 * M_PI * 277 * t));
            samples[2 * f] = v;
            samples[2 * f + 1] = v;
        }
        services::write_wav(path / "chord.wav", samples, 2, 48000, engine::SampleFormat::float32,
                            nullptr);
        return path;
    }();
    return folder;
}

// 16 tracks (12 instruments from the factory library, 2 audio tracks, a group
// and... counted below), 2 returns, a group, a sidechain and the master chain.
model::Project sixteen_track_project() {
    model::Project project;
    model::Track verb = make_track("Verb", model::TrackKind::Return);
    verb.devices = {effect("vireon.reverb")};
    model::Track echo = make_track("Echo", model::TrackKind::Return);
    echo.devices = {effect("vireon.delay")};
    model::Track group = make_track("Synths", model::TrackKind::Group);
    group.devices = {effect("vireon.compressor"), effect("vireon.eq")};

    std::vector<model::Track> tracks;
    tracks.push_back(instrument_track("Drums", "Modular Drums", 36, 4));
    const char* synths[] = {"Modular Lead", "Modular Bass", "Modular Pad",  "FM E-Piano",
                            "Acid Saw",     "Modular Lead", "Modular Bass", "Modular Pad",
                            "FM E-Piano",   "Acid Saw",     "Modular Pad",  "FM E-Piano"};
    for (int i = 0; i < 12; ++i) {
        model::Track t = instrument_track("Synth " + std::to_string(i), synths[i], 48 + 2 * i,
                                          i % 3 == 0 ? 8 : 2);
        t.volume = 0.4;
        t.pan = -0.6 + 0.1 * i;
        t.devices = {effect("vireon.eq"), effect(i % 2 ? "vireon.chorus" : "vireon.saturator")};
        model::Send send;
        send.target = i % 2 ? verb.id : echo.id;
        send.level = 0.3;
        t.sends = {send};
        if (i < 4) t.groupId = group.id;
        tracks.push_back(std::move(t));
    }
    // The bass ducks under the drums.
    model::Device duck = effect("vireon.compressor", {{"threshold_db", -30.0}, {"ratio", 6.0}});
    model::set_sidechain_source(duck, model::to_string(tracks[0].id));
    tracks[2].devices.push_back(duck);
    for (int i = 0; i < 3; ++i) {
        model::Track audio = make_track("Audio " + std::to_string(i), model::TrackKind::Audio);
        for (double start = 0.0; start < kSongBeats; start += 16.0) {
            model::Clip clip;
            clip.id = model::generate_uuid();
            clip.audioSource = "chord.wav";
            clip.startBeats = start;
            clip.lengthBeats = 16.0;
            clip.warp = i == 2;
            audio.clips.push_back(clip);
        }
        audio.devices = {effect("vireon.eq")};
        audio.volume = 0.3;
        tracks.push_back(std::move(audio));
    }
    tracks.push_back(group);
    tracks.push_back(verb);
    tracks.push_back(echo);
    project.tracks = std::move(tracks);
    project.masterDevices = {effect("vireon.eq"), effect("vireon.limiter")};
    return project;
}

services::RenderSettings bench_settings() {
    services::RenderSettings settings;
    settings.samplesDir = samples_folder();
    return settings;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void report(benchmark::State& state, double seconds, const PeakAboveIdle& memory) {
    state.counters["song_s"] = seconds;
    state.counters["realtime_x"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = peak_rss_mb();
    state.counters["peak_MiB_above_idle"] = memory.above_idle();
}

// The whole song offline on the given number of render threads (0: one per
// core) into one buffer; the counters give the real-time factor in wall time
// (song seconds per second of render) and the peak memory.
void BM_RenderProject(benchmark::State& state) {
    const model::Project project = sixteen_track_project();
    services::RenderSettings settings = bench_settings();
    settings.renderThreads = static_cast<std::uint32_t>(state.range(0));
    double seconds = 0.0;
    PeakAboveIdle memory;
    for (auto _ : state) {
        memory.start();
        services::RenderResult result;
        std::string error;
        if (!services::render_project(project, settings, result, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        seconds = static_cast<double>(result.frames) / result.sampleRate;
        benchmark::DoNotOptimize(result.samples.data());
    }
    report(state, seconds, memory);
}
BENCHMARK(BM_RenderProject)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The same with a whole-song buffer for every track and bus, as the render
// worked before it streamed (the before-figure).
void BM_RenderProjectWholeSong(benchmark::State& state) {
    const model::Project project = sixteen_track_project();
    services::RenderSettings settings = bench_settings();
    settings.renderThreads = static_cast<std::uint32_t>(state.range(0));
    double seconds = 0.0;
    PeakAboveIdle memory;
    for (auto _ : state) {
        memory.start();
        services::RenderResult result;
        std::string error;
        if (!services::render_project_whole_song(project, settings, result, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        seconds = static_cast<double>(result.frames) / result.sampleRate;
        benchmark::DoNotOptimize(result.samples.data());
    }
    report(state, seconds, memory);
}
BENCHMARK(BM_RenderProjectWholeSong)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// Takes the pieces and keeps nothing.
struct NullSink final : services::RenderStreamSink {
    bool master(std::span<const float> interleaved) override {
        benchmark::DoNotOptimize(interleaved.data());
        return true;
    }
};

// The streamed render into a sink that keeps nothing, as an export streams
// into its encoder; range(1) is the sample rate in kHz.
void BM_RenderProjectStreamed(benchmark::State& state) {
    const model::Project project = sixteen_track_project();
    services::RenderSettings settings = bench_settings();
    settings.renderThreads = static_cast<std::uint32_t>(state.range(0));
    settings.sampleRate = 1000.0 * static_cast<double>(state.range(1));
    double seconds = 0.0;
    PeakAboveIdle memory;
    for (auto _ : state) {
        memory.start();
        NullSink sink;
        services::RenderStreamInfo info;
        std::string error;
        if (!services::render_project_streamed(project, settings, sink, &info, nullptr, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        seconds = static_cast<double>(info.frames) / info.sampleRate;
    }
    report(state, seconds, memory);
}
BENCHMARK(BM_RenderProjectStreamed)
    ->Args({1, 48})
    ->Args({0, 48})
    ->Args({0, 96})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The streamed export of the same song into a file: range(0) is the sample
// rate in kHz, range(1) the file (0: 16-bit WAV, 1: 24-bit FLAC, 2: Ogg Vorbis at
// high quality); one thread, no normalise or dither. The render and the
// encoder with its file writes are inside; the song's build is too.
void BM_ExportProjectStreamed(benchmark::State& state) {
    const model::Project project = sixteen_track_project();
    services::RenderSettings settings = bench_settings();
    settings.renderThreads = 1;
    settings.sampleRate = 1000.0 * static_cast<double>(state.range(0));
    struct File {
        const char* name;
        services::AudioContainer container;
        services::EncodingSpec encoding;
    };
    const File files[] = {
        {"mix.wav", services::AudioContainer::wav,
         services::EncodingSpec::bit_depth(engine::SampleFormat::pcm16)},
        {"mix.flac", services::AudioContainer::flac,
         services::EncodingSpec::bit_depth(engine::SampleFormat::pcm24)},
        {"mix.ogg", services::AudioContainer::ogg,
         services::EncodingSpec::quality(services::kQualityHigh)},
    };
    const File& file = files[state.range(1)];
    const auto path = samples_folder() / file.name;
    double seconds = 0.0;
    PeakAboveIdle memory;
    for (auto _ : state) {
        memory.start();
        services::StreamedExport report;
        std::string error;
        if (!services::export_project_streamed(project, settings, path, file.container,
                                               file.encoding, nullptr, nullptr, report, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        seconds = report.seconds;
    }
    std::filesystem::remove(path);
    state.SetLabel(file.name);
    report(state, seconds, memory);
}
BENCHMARK(BM_ExportProjectStreamed)
    ->Args({48, 0})
    ->Args({96, 0})
    ->Args({48, 1})
    ->Args({96, 1})
    ->Args({48, 2})
    ->Args({96, 2})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The song with every ordinary track muted but `kept` (none: all of them; the
// buses and the master still run, and the muted tracks still set the song's
// length), streamed on one thread; gives the real-time factor.
void render_with_tracks_muted(benchmark::State& state, std::optional<std::size_t> kept) {
    model::Project project = sixteen_track_project();
    for (std::size_t k = 0; k < project.tracks.size(); ++k)
        if (k != kept && project.tracks[k].kind != model::TrackKind::Group &&
            project.tracks[k].kind != model::TrackKind::Return)
            project.tracks[k].muted = true;
    services::RenderSettings settings = bench_settings();
    settings.renderThreads = 1;
    double seconds = 0.0;
    for (auto _ : state) {
        NullSink sink;
        services::RenderStreamInfo info;
        std::string error;
        if (!services::render_project_streamed(project, settings, sink, &info, nullptr, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        seconds = static_cast<double>(info.frames) / info.sampleRate;
    }
    if (kept) state.SetLabel(project.tracks[*kept].name);
    state.counters["realtime_x"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One ordinary track alone: where the time of the parallel render goes.
// range(0) is the track's index.
void BM_RenderTrackAlone(benchmark::State& state) {
    render_with_tracks_muted(state, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_RenderTrackAlone)
    ->DenseRange(0, 15)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The buses, the master chain and the limiter alone (the floor under every
// track's render).
void BM_RenderMasterAlone(benchmark::State& state) {
    render_with_tracks_muted(state, std::nullopt);
}
BENCHMARK(BM_RenderMasterAlone)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// One 32-beat clip of one instrument through render_clip, as the session
// view renders a cell (limiter on, no master chain).
void BM_RenderClip(benchmark::State& state) {
    model::Project project;
    model::Track track = instrument_track("Lead", "Modular Lead", 60, 4);
    track.clips.resize(1);
    model::Clip& clip = track.clips[0];
    const std::vector<model::Note> bars = clip.notes;
    for (double offset = 8.0; offset < 32.0; offset += 8.0)
        for (model::Note note : bars) {
            note.id = model::generate_uuid();
            note.startBeats += offset;
            clip.notes.push_back(note);
        }
    clip.lengthBeats = 32.0;
    const model::Uuid clipId = clip.id;
    project.tracks.push_back(track);
    services::RenderSettings settings = bench_settings();
    double seconds = 0.0;
    for (auto _ : state) {
        services::RenderResult result;
        std::string error;
        if (!services::render_clip(project, 0, clipId, settings, result, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        seconds = static_cast<double>(result.frames) / result.sampleRate;
        benchmark::DoNotOptimize(result.samples.data());
    }
    state.counters["clip_s"] = seconds;
    state.counters["realtime_x"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderClip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The streamed master limiter alone over 188 s of stereo in pieces of 16
// blocks: range(0) = 0 a song that stays under the threshold, 1 one that
// crosses it in loud passages (the further passes' work), 2 one held hot all
// through.
void BM_StreamedMasterLimiter(benchmark::State& state) {
    const services::RenderSettings settings = bench_settings();
    const auto frames = static_cast<std::size_t>(188.0 * settings.sampleRate);
    std::vector<float> song(2 * frames);
    std::uint32_t noise = 1;
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / settings.sampleRate;
        const double loud = state.range(0) == 0   ? 0.3
                            : state.range(0) == 1 ? (std::fmod(t, 8.0) < 1.0 ? 1.4 : 0.4)
                                                  : 1.6;
        for (int c = 0; c < 2; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double n = static_cast<double>(noise >> 8) / 16777216.0 - 0.5;
            song[2 * f + c] =
                static_cast<float>(loud * (0.8 * std::sin(2 * M_PI * 110.0 * t) + 0.4 * n));
        }
    }
    const std::size_t piece = 16 * settings.blockFrames * 2;
    std::vector<float> out;
    out.reserve(piece + 1024);
    for (auto _ : state) {
        services::StreamedMasterLimiter limiter(settings, 2);
        for (std::size_t at = 0; at < song.size(); at += piece) {
            out.clear();
            limiter.push(
                std::span<const float>(song).subspan(at, std::min(piece, song.size() - at)), out);
            benchmark::DoNotOptimize(out.data());
        }
        out.clear();
        limiter.finish(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime_x"] = benchmark::Counter(
        188.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamedMasterLimiter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The live mix of the same project with a fresh node cache every time.
void BM_BuildSongPaletteCold(benchmark::State& state) {
    const model::Project project = sixteen_track_project();
    const services::RenderSettings settings = bench_settings();
    for (auto _ : state) {
        engine::NodeCache cache;
        engine::SongPalette palette;
        std::string error;
        if (!services::build_song_palette(project, settings, palette, &error, &cache)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(palette.tracks.data());
    }
}
BENCHMARK(BM_BuildSongPaletteCold)->Unit(benchmark::kMillisecond);

// Rebuilds after an edit: every node comes from the cache.
void BM_BuildSongPaletteReused(benchmark::State& state) {
    const model::Project project = sixteen_track_project();
    const services::RenderSettings settings = bench_settings();
    engine::NodeCache cache;
    engine::SongPalette palette;
    std::string error;
    services::build_song_palette(project, settings, palette, &error, &cache);
    for (auto _ : state) {
        engine::SongPalette next;
        if (!services::build_song_palette(project, settings, next, &error, &cache)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(next.tracks.data());
    }
}
BENCHMARK(BM_BuildSongPaletteReused)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
