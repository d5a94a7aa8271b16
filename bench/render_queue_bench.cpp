// links: vireon_app
// What the render workers hold and how long they keep the program at quit.
// QuitWithExportsQueued: 20 "render to WAV" requests of a 16-track,
// 32-second song, one after another as a script sends them, then the quit
// (the project controller destroyed): `peak_mib` is the memory above idle
// from the first request to the end of the quit, `quit_ms` the quit's wall
// time, `queued` the requests taken.
// LauncherLongClip: the clip launcher given a track with one 11-minute clip:
// `peak_mib` above idle until the launcher has the clip's render (or has
// nothing to render), `ready_ms` the wall time until then.
#include "app/session_controller.h"
#include "bench/peak_memory.h"
#include "bench/project_rig.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using namespace vireon;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void QuitWithExportsQueued(benchmark::State& state) {
    for (auto _ : state) {
        auto rig = std::make_unique<bench::ProjectRig>();
        rig->project->resetDocument(bench::songOf16Tracks(64.0), "");
        const std::uint64_t before = rig->project->renderJobsSubmitted();
        bench::PeakAboveIdle peak;
        peak.start();
        for (int i = 0; i < 20; ++i) rig->project->renderToWav();
        const double queued = static_cast<double>(rig->project->renderJobsSubmitted() - before);
        const auto quit = Clock::now();
        rig.reset();
        const double quitMs = ms_since(quit);
        state.SetIterationTime(quitMs / 1000.0);
        state.counters["quit_ms"] = quitMs;
        state.counters["peak_mib"] = peak.above_idle();
        state.counters["queued"] = queued;
    }
}
BENCHMARK(QuitWithExportsQueued)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void LauncherLongClip(benchmark::State& state) {
    for (auto _ : state) {
        bench::ProjectRig rig;
        model::Project song;
        song.tempoBpm = 120.0;
        song.tempoEvents = {model::TempoEvent{0, 120.0}};
        model::Track track;
        track.id = model::generate_uuid();
        track.name = "Long";
        track.instrumentPatch = "Modular Lead";
        model::Clip clip;
        clip.id = model::generate_uuid();
        clip.lengthBeats = 1320.0; // 11 minutes
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = 60;
        note.lengthBeats = 1.0;
        clip.notes.push_back(note);
        track.clips.push_back(clip);
        song.tracks.push_back(track);
        rig.project->resetDocument(song, "");

        bench::PeakAboveIdle peak;
        peak.start();
        const auto start = Clock::now();
        {
            app::SessionController session(*rig.project, *rig.transport, *rig.audio, rig.logger);
            const auto rendered = [&] {
                for (const auto& slot : session.slotStates())
                    if (slot.samples) return true;
                return false;
            };
            while (session.clipRendersSubmitted() > 0 && !rendered()) {
                session.poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        const double readyMs = ms_since(start);
        state.SetIterationTime(readyMs / 1000.0);
        state.counters["ready_ms"] = readyMs;
        state.counters["peak_mib"] = peak.above_idle();
    }
}
BENCHMARK(LauncherLongClip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
