// links: vireon_app
// The creative tools' two timed paths.
// NodeEditToAudition: a node-graph edit heard while auditioning. The edit's
// commit (document written into the track, the project's change read back, a
// trial build) and `audition(true)` (a one-voice check, then the playable
// graph built on the audition worker) run on the GUI thread; the event loop
// then hands the built graph to the engine. `knob_ms` turns one knob,
// `cable_ms` adds one cable, each from the edit to the graph handed over;
// `longest_gui_call_ms` is the longest single GUI-thread call of the timed
// loop (edit, audition request, or one pass of the event loop), to hold
// against a 16 ms frame; `first_iteration_ms` is the longest call of its
// first pass and `longest_warm_call_ms` that of the others;
// `setup_longest_ms` the longest call while the graph is built (the first
// module, the first commit and the first audition included). The engine then
// takes the graph between two blocks and crossfades over 256 frames (5.3 ms
// at 48 kHz), which is not counted here.
// SungTake60s: a 60-second sung take at 48 kHz tracked on the worker;
// `worker_ms` from submit to the result, `realtime_factor` the take's length
// over that time, `gui_ms` the GUI thread's part (handing the take over).
#include "app/node_controller.h"
#include "app/sung_note_worker.h"
#include "bench/project_rig.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace vireon;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void NodeEditToAudition(benchmark::State& state) {
    bench::ProjectRig rig;
    const QString track = rig.project->addTrack();
    double setupLongest = 0.0;
    const auto timed = [&setupLongest](auto&& call) {
        const auto start = Clock::now();
        auto result = call();
        setupLongest = std::max(setupLongest, ms(Clock::now() - start));
        return result;
    };
    app::NodeController node(*rig.project, *rig.audio, rig.logger);
    timed([&] { node.openTrack(track); return 0; });
    // keyboard -> VCO -> VCF -> VCA, gate and an envelope: a small playable voice.
    const int pitch = timed([&] { return node.addNode("vireon.mod.keyboard"); });
    const int gate = timed([&] { return node.addNode("vireon.mod.keyboard"); });
    timed([&] { node.setNodeParameter(gate, "output", 1.0); return 0; });
    const int osc = timed([&] { return node.addNode("vireon.mod.vco"); });
    const int filter = timed([&] { return node.addNode("vireon.mod.vcf"); });
    const int env = timed([&] { return node.addNode("vireon.mod.adsr"); });
    const int amp = timed([&] { return node.addNode("vireon.mod.vca"); });
    const int lfo = timed([&] { return node.addNode("vireon.mod.lfo"); });
    timed([&] { node.setOutput(amp); return 0; });
    timed([&] { return node.connectNodes(pitch, osc, 0); });
    timed([&] { return node.connectNodes(osc, filter, 0); });
    timed([&] { return node.connectNodes(gate, env, 0); });
    timed([&] { return node.connectNodes(filter, amp, 0); });
    timed([&] { return node.connectNodes(env, amp, 1); });
    rig.audio->ensureOutputRunning();
    // Runs the event loop until the built graph is handed over; the longest
    // single pass goes into `longest`.
    const auto handOver = [&node](double& longest) {
        while (node.auditionPending()) {
            const auto start = Clock::now();
            QCoreApplication::processEvents();
            longest = std::max(longest, ms(Clock::now() - start));
        }
    };
    timed([&] { node.audition(true); return 0; });
    handOver(setupLongest);

    double knobMs = 0.0, cableMs = 0.0, longest = 0.0, firstIteration = -1.0;
    double cutoff = 500.0;
    for (auto _ : state) {
        cutoff = cutoff > 5000.0 ? 500.0 : cutoff * 1.5;
        auto start = Clock::now();
        node.setNodeParameter(filter, "cutoff_hz", cutoff);
        const auto edited = Clock::now();
        node.audition(true);
        const auto asked = Clock::now();
        handOver(longest);
        knobMs = ms(Clock::now() - start);
        longest = std::max({longest, ms(edited - start), ms(asked - edited)});

        start = Clock::now();
        node.connectNodes(lfo, filter, 1);
        const auto wired = Clock::now();
        node.audition(true);
        const auto askedCable = Clock::now();
        handOver(longest);
        cableMs = ms(Clock::now() - start);
        longest = std::max({longest, ms(wired - start), ms(askedCable - wired)});
        node.disconnectNodes(lfo, filter, 1);
        state.SetIterationTime((knobMs + cableMs) / 1000.0);
        if (firstIteration < 0.0) {
            firstIteration = longest;
            longest = 0.0;
        }
    }
    state.counters["knob_ms"] = knobMs;
    state.counters["cable_ms"] = cableMs;
    state.counters["longest_gui_call_ms"] = std::max(longest, firstIteration);
    state.counters["first_iteration_ms"] = firstIteration;
    state.counters["longest_warm_call_ms"] = longest;
    state.counters["setup_longest_ms"] = setupLongest;
}
BENCHMARK(NodeEditToAudition)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void SungTake60s(benchmark::State& state) {
    constexpr int kRate = 48000;
    auto take = std::make_shared<std::vector<float>>(static_cast<std::size_t>(kRate) * 60);
    // A melody of half-second notes with short gaps, as a singer would.
    for (std::size_t i = 0; i < take->size(); ++i) {
        const std::size_t note = i / (kRate / 2);
        const bool gap = i % (kRate / 2) > kRate * 9 / 20;
        const double hz = 220.0 * std::pow(2.0, static_cast<double>((note * 5) % 12) / 12.0);
        (*take)[i] = gap ? 0.0f
                         : 0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz *
                                                              static_cast<double>(i) / kRate));
    }
    app::SungNoteWorker worker;
    double workerMs = 0.0, guiMs = 0.0;
    std::size_t notes = 0;
    std::uint64_t generation = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        worker.submit(take, kRate, ++generation);
        guiMs = ms(Clock::now() - start);
        worker.waitIdle();
        workerMs = ms(Clock::now() - start);
        notes = worker.take()->notes.size();
        state.SetIterationTime(workerMs / 1000.0);
    }
    state.counters["worker_ms"] = workerMs;
    state.counters["gui_ms"] = guiMs;
    state.counters["realtime_factor"] = 60000.0 / workerMs;
    state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(SungTake60s)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
