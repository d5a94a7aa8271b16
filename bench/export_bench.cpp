// links: vireon_app
// Export of the 16-track, 3-minute song (bench/project_rig.h) in five
// variants, each three ways in this process, one after the other:
// ExportDirect: the whole-song export as it was before streaming,
// render_project and write_render_to_file called on this thread (the render
// settings and post-processing an export job carries: 512-frame blocks,
// stereo, the variant's rate, dither on, normalise off).
// ExportStreamed: export_project_streamed called on this thread with the same
// settings: the song rendered in pieces straight into the file.
// ExportController: ProjectController::exportIds of the same variant, its job
// rendered and streamed on the render worker's thread, timed until this thread
// has taken the outcome through pollRenderResults (polled every millisecond
// rather than every 40 ms, so the poll's own period is not counted). It adds
// the project copy, the job, the queue, the thread hop and the report; its
// ratio is taken against ExportStreamed, which does the same work, and judged
// by the process's CPU time (every thread: the render's and this one's
// polling); the Time column is wall time.
// Counters: audio_x = seconds of song written per second of wall time;
// peak_MiB = the process's peak resident size during the run (VmHWM, reset
// before each run through /proc/self/clear_refs; -1 where the reset is refused);
// above_idle_MiB = that peak less the resident size just before the run.
// Costs apart: submit_ms = the controller's exportIds call on this thread (the
// project copy, the job, the queue; inside its time); silence_ms = the
// whole-song silence check on the direct side's render (timed after the run,
// outside the direct time; the streamed export checks each piece as it goes).
#include "bench/peer_ratio.h"
#include "bench/project_rig.h"
#include "core/settings.h"
#include "services/export/export_variants.h"

#include "services/render/render_files.h"
#include "services/render/render_project.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vireon;
using Clock = std::chrono::steady_clock;

const char* const kVariants[] = {"wav-pcm16-48k", "flac-pcm24-96k", "ogg-high-48k", "opus-high-48k",
                                 "mp3-high-48k"};

// Starts a new peak of the resident size; false when the kernel refuses.
bool resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1.0;
}

double peakMemoryMiB() {
    return statusMiB("VmHWM:");
}

// The song, the variant, and the render settings and post-processing an
// export job carries for it.
struct ExportRig : bench::ProjectRig {
    explicit ExportRig(const char* id) : variant(services::find_export_variant(id)) {
        project->resetDocument(bench::songOf16Tracks(), "");
        QDir().mkpath(QDir(folder.path()).filePath("exports"));
        render.sampleRate = variant.sampleRate;
        render.blockFrames = 512;
        render.channels = 2;
        render.samplesDir = QDir(folder.path()).filePath("samples").toStdString();
        processing.dither = settings.boolValue("export.dither");
        processing.normalise = settings.boolValue("export.normalise");
        processing.normalisePeakDb = settings.realValue("export.normalise_peak_db");
    }
    // False, with the benchmark skipped, when the variant is not known here.
    bool usable(const char* id, benchmark::State& state) const {
        if (variant.id != id) state.SkipWithError("this variant cannot be written here");
        return variant.id == id;
    }
    // The file one side writes, in the exports folder.
    std::string pathOf(const char* side) const {
        return QDir(folder.path())
            .filePath(QStringLiteral("exports/") + QLatin1String(side) +
                      QLatin1String(services::container_extension(variant.container)))
            .toStdString();
    }
    services::ExportVariant variant;
    services::RenderSettings render;
    engine::ExportAudioOptions processing;
};

void report(benchmark::State& state, double songSeconds, double wallSeconds, bool peakReset,
            double idleMiB) {
    state.SetIterationTime(wallSeconds);
    state.counters["audio_x"] = songSeconds / wallSeconds;
    state.counters["peak_MiB"] = peakReset ? peakMemoryMiB() : -1.0;
    state.counters["above_idle_MiB"] = peakReset ? peakMemoryMiB() - idleMiB : -1.0;
}

void ExportDirect(benchmark::State& state, const char* id) {
    ExportRig rig(id);
    if (!rig.usable(id, state)) return;
    const auto path = rig.pathOf("direct");
    const model::Project& song = rig.project->document();
    for (auto _ : state) {
        const bool peakReset = resetPeakMemory();
        const double idleMiB = statusMiB("VmRSS:");
        const auto start = Clock::now();
        services::RenderResult result;
        std::string error;
        std::vector<std::string> warnings;
        if (!services::render_project(song, rig.render, result, &error, nullptr, nullptr, {}) ||
            !services::write_render_to_file(result, path, rig.variant.container,
                                            rig.variant.encoding, &error, &rig.processing,
                                            &warnings)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::chrono::duration<double> wall = Clock::now() - start;
        report(state, static_cast<double>(result.frames) / result.sampleRate, wall.count(),
               peakReset, idleMiB);
        const auto checkStart = Clock::now();
        benchmark::DoNotOptimize(services::render_is_silent(result));
        const std::chrono::duration<double, std::milli> check = Clock::now() - checkStart;
        state.counters["silence_ms"] = check.count();
    }
}

void ExportStreamed(benchmark::State& state, const char* id) {
    ExportRig rig(id);
    if (!rig.usable(id, state)) return;
    const auto path = rig.pathOf("streamed");
    const model::Project& song = rig.project->document();
    for (auto _ : state) {
        const bool peakReset = resetPeakMemory();
        const double idleMiB = statusMiB("VmRSS:");
        const auto start = Clock::now();
        services::StreamedExport written;
        std::string error;
        if (!services::export_project_streamed(song, rig.render, path, rig.variant.container,
                                               rig.variant.encoding, &rig.processing, nullptr,
                                               written, &error)) {
            state.SkipWithError(written.silent ? "nothing to hear" : error.c_str());
            return;
        }
        const std::chrono::duration<double> wall = Clock::now() - start;
        report(state, written.seconds, wall.count(), peakReset, idleMiB);
    }
}

void ExportController(benchmark::State& state, const char* id) {
    ExportRig rig(id);
    if (!rig.usable(id, state)) return;
    for (auto _ : state) {
        const bool peakReset = resetPeakMemory();
        const double idleMiB = statusMiB("VmRSS:");
        const auto start = Clock::now();
        rig.project->exportIds(QString::fromLatin1(id));
        const std::chrono::duration<double, std::milli> submit = Clock::now() - start;
        std::vector<app::RenderWorker::Outcome> outcomes;
        while (outcomes.empty()) {
            outcomes = rig.project->pollRenderResults();
            if (outcomes.empty()) QThread::msleep(1);
        }
        const std::chrono::duration<double> wall = Clock::now() - start;
        if (!outcomes.front().ok) {
            state.SkipWithError(outcomes.front().message.c_str());
            return;
        }
        report(state, outcomes.front().seconds, wall.count(), peakReset, idleMiB);
        state.counters["submit_ms"] = submit.count();
    }
}

void registerAll() {
    for (const char* id : kVariants) {
        for (const auto& [name, body] : {std::pair{"ExportDirect/", &ExportDirect},
                                         std::pair{"ExportStreamed/", &ExportStreamed},
                                         std::pair{"ExportController/", &ExportController}}) {
            benchmark::RegisterBenchmark((std::string(name) + id).c_str(), body, id)
                ->UseManualTime()
                ->MeasureProcessCPUTime()
                ->Iterations(1)
                ->Repetitions(3)
                ->Unit(benchmark::kSecond);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    registerAll();
    std::vector<bench::PeerPair> pairs;
    for (const char* id : kVariants) {
        const std::string suffix =
            std::string(id) + "/iterations:1/repeats:3/process_time/manual_time";
        pairs.push_back({"ExportController/" + suffix, "ExportStreamed/" + suffix, 1.05, true});
    }
    return bench::run_with_ratios(argc, argv, pairs);
}
