// links: vireon_app
// Clip launcher rebuild of a 16 x 8 grid of 4-bar clips (16 factory patches,
// 16 notes a bar): `rebuild_ms` is the GUI thread's part (copy of the
// project, grid, slots and 128 queued render jobs); `all_rendered_ms` the
// time until the launcher's worker has rendered every clip and the 40 ms
// poll has taken it into the slots; `longest_gui_call_ms` the longest single
// call on the GUI thread meanwhile (the rebuild or one poll, which copies
// finished audio and publishes a palette), to hold against a 16 ms frame;
// `longest_poll_ms` the longest poll alone. The `_cpu_ms` figures are the
// GUI thread's own processor time in the same calls (page unmapping
// included), which a loaded machine's scheduling does not inflate.
// SceneLaunch16: on the rig (16 tracks x 24 four-bar clips), scene 1
// is launched once and left to render, stopped, then launched again:
// `gui_alloc_bytes` is what the GUI thread allocated in that second launch
// and the poll after it (the palette, and any copy of the audio), and
// `gui_cpu_ms` the GUI thread's processor time in those two calls.
#include "app/session_controller.h"
#include "bench/project_rig.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

// Counts what the thread that asks allocates, while it asks.
namespace {
thread_local bool countAllocations = false;
thread_local std::size_t allocatedBytes = 0;
} // namespace

void* operator new(std::size_t size) {
    if (countAllocations) allocatedBytes += size;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace vireon;

model::Project grid16x8() {
    static const char* const kPatches[] = {
        "Modular Lead", "Modular Bass", "Square Lead",  "Soft Pluck",  "Glass Bell", "Acid Saw",
        "Sub Bass",     "Growl Bass",   "Pulse Lead",   "Rave Stab",   "Wide Lead",  "Dub Bass",
        "Bright Stab",  "Hollow Lead",  "Tine E-Piano", "Modular Lead"};
    model::Project project;
    for (int t = 0; t < 16; ++t) {
        model::Track track;
        track.id = model::generate_uuid();
        track.name = kPatches[t];
        track.instrumentPatch = kPatches[t];
        for (int s = 0; s < 8; ++s) {
            model::Clip clip;
            clip.id = model::generate_uuid();
            clip.lengthBeats = 16.0;
            for (int n = 0; n < 64; ++n) {
                model::Note note;
                note.id = model::generate_uuid();
                note.pitch = 48 + (n * 5 + t + s) % 24;
                note.startBeats = n * 0.25;
                note.lengthBeats = 0.2;
                clip.notes.push_back(note);
            }
            track.clips.push_back(std::move(clip));
        }
        project.tracks.push_back(std::move(track));
    }
    return project;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The calling thread's processor time in milliseconds.
double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void Rebuild16x8(benchmark::State& state) {
    bench::ProjectRig rig;
    app::SessionController session(*rig.project, *rig.transport, *rig.audio, rig.logger);
    double rebuildMs = 0.0, allMs = 0.0, longestMs = 0.0, longestPollMs = 0.0;
    double rebuildCpuMs = 0.0, longestPollCpuMs = 0.0;
    for (auto _ : state) {
        rig.project->resetDocument(grid16x8(), ""); // new ids: a new song each time
        const auto start = Clock::now();
        const double startCpu = threadCpuMs();
        session.refresh();
        rebuildCpuMs = std::max(rebuildCpuMs, threadCpuMs() - startCpu);
        const auto queued = Clock::now();
        rebuildMs = ms(queued - start);
        longestMs = rebuildMs;
        int ready = 0;
        while (ready < 128) {
            std::this_thread::sleep_for(std::chrono::milliseconds(app::SessionController::kPollMs));
            const auto before = Clock::now();
            const double beforeCpu = threadCpuMs();
            session.poll();
            longestPollCpuMs = std::max(longestPollCpuMs, threadCpuMs() - beforeCpu);
            longestPollMs = std::max(longestPollMs, ms(Clock::now() - before));
            longestMs = std::max(longestMs, longestPollMs);
            ready = 0;
            for (int t = 0; t < 16; ++t)
                for (int s = 0; s < 8; ++s) ready += session.slotReady(t, s) ? 1 : 0;
        }
        allMs = ms(Clock::now() - start);
        state.SetIterationTime(allMs / 1000.0);
    }
    state.counters["rebuild_ms"] = rebuildMs;
    state.counters["all_rendered_ms"] = allMs;
    state.counters["longest_gui_call_ms"] = longestMs;
    state.counters["longest_poll_ms"] = longestPollMs;
    state.counters["rebuild_cpu_ms"] = rebuildCpuMs;
    state.counters["longest_poll_cpu_ms"] = longestPollCpuMs;
}
BENCHMARK(Rebuild16x8)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void SceneLaunch16(benchmark::State& state) {
    bench::ProjectRig rig;
    rig.project->resetDocument(bench::songOf16x24(), "");
    app::SessionController session(*rig.project, *rig.transport, *rig.audio, rig.logger);
    rig.transport->setStartBeat(1000.0); // past the song: only the launcher would sound
    std::size_t bytes = 0;
    double cpuMs = 0.0;
    for (auto _ : state) {
        session.launchScene(0);
        const auto deadline = Clock::now() + std::chrono::minutes(10);
        int ready = 0;
        while (ready < 16 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(app::SessionController::kPollMs));
            session.poll();
            ready = 0;
            for (int t = 0; t < 16; ++t) ready += session.slotReady(t, 0) ? 1 : 0;
        }
        if (ready < 16) {
            state.SkipWithError("scene 1 did not render");
            return;
        }
        session.stopAll();
        session.poll();
        allocatedBytes = 0;
        countAllocations = true;
        const double before = threadCpuMs();
        session.launchScene(0);
        session.poll();
        cpuMs = threadCpuMs() - before;
        countAllocations = false;
        bytes = allocatedBytes;
        state.SetIterationTime(cpuMs / 1000.0);
        session.stopAll();
        session.poll();
    }
    state.counters["gui_alloc_bytes"] = static_cast<double>(bytes);
    state.counters["gui_cpu_ms"] = cpuMs;
}
BENCHMARK(SceneLaunch16)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
