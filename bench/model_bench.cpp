// links: vireon_model
#include "model/commands.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace vireon::model;

// Times edits on synthetic projects: single note changes with undo and redo, an add that is undone
// at once, a knob drag, and the making of ids. The benchmarks that edit build their project before
// the timed loop and send commands through a History. Notes, clips, tracks and devices are
// addressed by id, so a command has to find its target in the project.
struct NoteRef {
    Uuid track, clip, note;
};

// Each track gets 4 devices and 4 clips of 256 notes, so 16 tracks give 16,384 notes and 256
// tracks give 262,144. One entry per note is appended to the caller's list, in project order. Ids
// stay valid while the vectors grow and the structs are copied, which pointers would not.
Project make_project(int tracks, std::vector<NoteRef>& notes) {
    Project project;
    for (int t = 0; t < tracks; ++t) {
        Track track;
        track.id = generate_uuid();
        track.name = "Track " + std::to_string(t);
        for (int d = 0; d < 4; ++d) {
            Device device;
            device.id = generate_uuid();
            device.typeId = "vireon.eq";
            device.parameters = {{"gain", 0.0}, {"freq", 1000.0}, {"q", 0.7}};
            track.devices.push_back(device);
        }
        for (int c = 0; c < 4; ++c) {
            Clip clip;
            clip.id = generate_uuid();
            clip.startBeats = c * 16.0;
            clip.lengthBeats = 16.0;
            for (int n = 0; n < 256; ++n) {
                Note note;
                note.id = generate_uuid();
                note.pitch = 36 + n % 48;
                // 256 steps of 0.0625 beats fill the 16-beat clip exactly; the last note starts at
                // 15.9375.
                note.startBeats = n * 0.0625;
                note.lengthBeats = 0.0625;
                clip.notes.push_back(note);
                notes.push_back({track.id, clip.id, note.id});
            }
            track.clips.push_back(clip);
        }
        project.tracks.push_back(track);
    }
    return project;
}

// 10 000 note edits on random notes, then 10 000 undos and 10 000 redos.
void BM_NoteEditsUndoRedo(benchmark::State& state) {
    std::vector<NoteRef> notes;
    Project project = make_project(static_cast<int>(state.range(0)), notes);
    // The fixed seed gives the same sequence of draws in each run, so results can be compared.
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> anyNote(0, notes.size() - 1);
    constexpr int edits = 10000;
    for (auto _ : state) {
        // The history is new in each iteration but the project is not: the redos leave the edits
        // in place, so later iterations start from notes already changed.
        History history(project, 0);
        for (int i = 0; i < edits; ++i) {
            const NoteRef& ref = notes[anyNote(rng)];
            Note changed;
            changed.pitch = 40 + i % 40;
            // Starts run from 0 to 15.75 beats, inside the 16-beat clip.
            changed.startBeats = (i % 64) * 0.25;
            history.execute(
                std::make_unique<UpdateNoteCommand>(ref.track, ref.clip, ref.note, changed));
        }
        for (int i = 0; i < edits; ++i) history.undo();
        for (int i = 0; i < edits; ++i) history.redo();
        benchmark::DoNotOptimize(project.tracks.data());
    }
    // An iteration counts as 30,000 operations, since undos and redos are included; one that took
    // 10 ms would show 3 million per second.
    state.counters["edits/s"] =
        benchmark::Counter(3.0 * edits, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NoteEditsUndoRedo)->Arg(64)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

// One note add plus its undo: the cost of an edit should not grow with the project.
void BM_AddNoteAndUndo(benchmark::State& state) {
    std::vector<NoteRef> notes;
    Project project = make_project(static_cast<int>(state.range(0)), notes);
    History history(project, 200);
    // The last note of the last track, so a search from the front would pass all the other tracks
    // first.
    const NoteRef ref = notes.back();
    for (auto _ : state) {
        Note note;
        note.id = generate_uuid();
        history.execute(std::make_unique<AddNoteCommand>(ref.track, ref.clip, note));
        // Takes the clip back to 256 notes, so each iteration adds to a clip of the same size.
        history.undo();
    }
}
BENCHMARK(BM_AddNoteAndUndo)->Arg(16)->Arg(64)->Arg(256);

// A knob drag: every step merges into one undo step.
void BM_ParameterDrag(benchmark::State& state) {
    std::vector<NoteRef> notes;
    Project project = make_project(64, notes);
    History history(project, 200);
    const Uuid track = project.tracks[32].id;
    const Uuid device = project.tracks[32].devices[2].id;
    double value = 0.0;
    for (auto _ : state) {
        // The value changes at each step, so no command repeats the one before it.
        value += 0.001;
        history.execute(std::make_unique<SetDeviceParameterCommand>(track, device, "gain", value));
    }
}
BENCHMARK(BM_ParameterDrag);

void BM_GenerateUuid(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(generate_uuid());
}
BENCHMARK(BM_GenerateUuid);

} // namespace

BENCHMARK_MAIN();
