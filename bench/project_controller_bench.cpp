// links: vireon_app
// The project controller on a song of 16 tracks and 3 minutes (120 BPM, 360
// beats): 15 instrument tracks playing factory patches (one clip of 16 notes
// every 8 beats, a delay or a compressor on each) and one Drum Rack track.
// TrackListAfterEdit: one read of `tracks` after a one-value edit (the
// description is rebuilt: every track, clip, note and device).
// TrackListWarm: one read with nothing changed since the last (the kept copy).
#include "bench/project_rig.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using Rig = vireon::bench::ProjectRig;

void TrackListAfterEdit(benchmark::State& state) {
    Rig rig;
    rig.project->resetDocument(vireon::bench::songOf16Tracks(), "");
    const QString id = rig.firstTrack();
    benchmark::DoNotOptimize(rig.project->tracks()); // warm: knob tables, instruments
    bool low = false;
    for (auto _ : state) {
        state.PauseTiming();
        rig.project->setTrackVolume(id, low ? 0.5 : 0.6);
        low = !low;
        state.ResumeTiming();
        benchmark::DoNotOptimize(rig.project->tracks());
    }
}
BENCHMARK(TrackListAfterEdit)->Unit(benchmark::kMillisecond);

void TrackListWarm(benchmark::State& state) {
    Rig rig;
    rig.project->resetDocument(vireon::bench::songOf16Tracks(), "");
    benchmark::DoNotOptimize(rig.project->tracks());
    for (auto _ : state) benchmark::DoNotOptimize(rig.project->tracks());
}
BENCHMARK(TrackListWarm)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
