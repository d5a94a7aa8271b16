// links: vireon_model
#include "model/project_file.h"
#include "model/project_json.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

using namespace vireon::model;

// 64 tracks, 20 000 notes in 8 clips a track, two devices, a note effect, a
// macro and two automation lanes of 64 points on every track.
const Project& large_project() {
    // The lambda runs once, on the first call, and the static keeps its result, so the benchmarks
    // here share one project that nothing changes afterwards.
    static const Project project = [] {
        // A fixed seed repeats the same volumes, knob values, pitches and velocities from run to
        // run; the ids come from generate_uuid() and do not draw on this generator.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        Project p;
        p.name = "Large";
        p.tempoEvents = {{0, 124.0}, {3840 * 64, 128.0}};
        p.tempoBpm = 124.0;
        constexpr int kTracks = 64;
        constexpr int kClips = 8;
        constexpr int kNotes = 20000;
        for (int t = 0; t < kTracks; ++t) {
            Track track;
            track.id = generate_uuid();
            track.name = "Track " + std::to_string(t + 1);
            // Volume falls in 0.5 to 1.0, and pan below in -0.5 to 0.5.
            track.volume = 0.5 + 0.5 * unit(random);
            track.pan = unit(random) - 0.5;
            for (int d = 0; d < 2; ++d) {
                Device device;
                device.id = generate_uuid();
                device.typeId = d == 0 ? "vireon.eq" : "vireon.delay";
                // Both devices get the same six keys whatever their type, which keeps the amount
                // of text per device equal.
                for (const char* knob : {"mix", "low", "mid", "high", "time", "feedback"})
                    device.parameters[knob] = unit(random);
                track.devices.push_back(device);
            }
            NoteEffect arp;
            arp.id = generate_uuid();
            arp.typeId = "vireon.note.arp";
            arp.parameters["rate"] = 4.0;
            track.noteEffects.push_back(arp);
            Macro macro;
            macro.id = generate_uuid();
            macro.name = "Space";
            // Refers to the second device by its id, so the devices must be in the track before
            // the macro is made.
            macro.targets.push_back(MacroTarget{track.devices[1].id, "mix", 0.0, 1.0, {}});
            track.macros.push_back(macro);
            for (int c = 0; c < kClips; ++c) {
                Clip clip;
                clip.id = generate_uuid();
                clip.name = "Clip " + std::to_string(c + 1);
                clip.startBeats = 16.0 * c;
                clip.lengthBeats = 16.0;
                // The division leaves a remainder that goes to the first clips, one note each:
                // 20000 / 512 is 39 with 32 over, so the clips of tracks 0 to 3 get 40 notes and
                // the others 39, and 32 * 40 + 480 * 39 is exactly 20000.
                const int notes =
                    kNotes / (kTracks * kClips) + (t * kClips + c < kNotes % (kTracks * kClips));
                for (int n = 0; n < notes; ++n) {
                    Note note;
                    note.id = generate_uuid();
                    // The cast truncates, so pitches run from 36 to 83 and velocities from 40 to
                    // 126.
                    note.pitch = 36 + static_cast<int>(unit(random) * 48);
                    note.velocity = 40 + static_cast<int>(unit(random) * 87);
                    // Notes follow one another without gaps; 40 of them end at beat 10, inside the
                    // clip's 16.
                    note.startBeats = 0.25 * n;
                    note.lengthBeats = 0.25;
                    clip.notes.push_back(note);
                }
                track.clips.push_back(std::move(clip));
            }
            for (AutomationTargetKind kind :
                 {AutomationTargetKind::Device, AutomationTargetKind::TrackVolume}) {
                AutomationLane lane;
                lane.kind = kind;
                // Only the device lane names a device and a key; the volume lane leaves both at
                // their defaults.
                if (kind == AutomationTargetKind::Device) {
                    lane.deviceId = track.devices[0].id;
                    lane.key = "mix";
                }
                for (int i = 0; i < 64; ++i)
                    lane.points.push_back(AutomationPoint{2.0 * i, unit(random), {}});
                track.automation.push_back(std::move(lane));
            }
            p.tracks.push_back(std::move(track));
        }
        return p;
    }();
    return project;
}

// Serialised once, on first use. It is the input of the parsing benchmarks and the byte count
// behind the throughput figures.
const std::string& large_text() {
    static const std::string text = project_to_json(large_project(), {});
    return text;
}

void BM_SaveProjectToText(benchmark::State& state) {
    // Fetched ahead of the loop so that building the project is not timed.
    const Project& project = large_project();
    for (auto _ : state) benchmark::DoNotOptimize(project_to_json(project, {}));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(large_text().size()));
    state.counters["document_bytes"] = static_cast<double>(large_text().size());
}
BENCHMARK(BM_SaveProjectToText)->Unit(benchmark::kMillisecond);

void BM_LoadProjectFromText(benchmark::State& state) {
    const std::string& text = large_text();
    for (auto _ : state) {
        // A fresh project each time, so loading never reuses earlier storage; destroying it is
        // part of the timed iteration.
        Project project;
        std::string error;
        if (!project_from_json(text, project, &error, nullptr, nullptr))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(project);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadProjectFromText)->Unit(benchmark::kMillisecond);

// The JSON library alone on the same document: the bound for this design.
void BM_NlohmannDump(benchmark::State& state) {
    // Parsed before the loop, which leaves only the dump timed.
    const nlohmann::json document = nlohmann::json::parse(large_text());
    // Indents by two, leaves non-ASCII text unescaped, and replaces invalid UTF-8 instead of
    // throwing.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(large_text().size()));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = large_text();
    // With exceptions off, malformed text would yield a discarded value instead of a throw.
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text, nullptr, false, false));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// Saving and loading through the disk (write, fsync, rename; read).
void BM_SaveAndLoadProjectFile(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vireon-bench-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so the string must be writable and holds the real
    // folder name only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path file = std::filesystem::path(pattern) / "large.virproj";
    for (auto _ : state) {
        std::string error;
        if (!save_project_file(file, large_project(), &error, {}))
            state.SkipWithError(error.c_str());
        Project project;
        if (!load_project_file(file, project, &error, nullptr, nullptr))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(project);
    }
    // Twice the document's size, because each iteration writes it once and reads it once.
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(large_text().size()));
    std::error_code ignored;
    // The error_code overload keeps a failed clean-up from throwing after the measurement is done.
    std::filesystem::remove_all(pattern, ignored);
}
BENCHMARK(BM_SaveAndLoadProjectFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
