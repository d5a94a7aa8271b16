// links: vireon_app
// The project controller on a song of 16 tracks and 3 minutes (120 BPM, 360
// beats): 15 instrument tracks playing factory patches (one clip of 16 notes
// every 8 beats, a delay or a compressor on each) and one Drum Rack track.
// TrackListAfterEdit: one read of `tracks` after a one-value edit (the row of
// the edited track is rebuilt: its clips, notes and devices).
// TrackListWarm: one read with nothing changed since the last (the kept copy).
// PlayToSound: `play()` until the engine plays: the live mix built and
// installed on a fresh node cache (the device is already open); no render.
// PlayToFirstAudibleSample: `play()` and then the device's periods, rendered
// back to back, until one holds a sample above -60 dBFS (512 frames at 48 kHz).
// RenderAndBuildPeer: the same project through render_project (with track and
// master peaks) and build_song_palette on a fresh node cache: what Play did
// before it started the live mix at once.
// PlayPeakMemory / RenderAndBuildPeakMemory: the peak resident memory above
// the idle program (counter peak_MiB) of a press on Play and a second of
// playing, and of the whole-song render with the build.
// Each render of this song takes the better part of a minute: one press per
// repetition, three repetitions (run with
// --benchmark_enable_random_interleaving=true so that both sides see the same
// load); the ratio of their medians is printed at the end.
// The rebuild benchmarks use the same 16 tracks, cut to 16 beats and at full
// length (the argument is the song's length in beats):
// EditToInstalledMix: while playing, one added note (a structural edit of one
// track) until its rebuilt live mix is installed: the rebuild runs on the
// render worker's thread, which tells the GUI thread through a queued signal;
// the event loop runs every millisecond (wall time). The counter
// `chains_built` is the number of track chains compiled for it (1: only the
// edited track's).
// ValueChangeHeard: while playing, one fader move (argument 0) or one knob turn
// (argument 1) and the next audio period, which carries it (wall time); the
// counter `jobs` is the number of worker jobs it caused (0: no rebuild).
// RemovalHeard: the song with a 17th track holding one long note after
// another plays in real time (the device's periods rendered as the wall clock
// reaches them, the event loop run between them); a clip of that track is
// removed while its note sounds, until the first period in which the track's
// level has fallen by half (wall time). Twenty rounds, each undone before the
// next; the counters give the median and the worst in ms and `unheard`, the
// rounds not heard within 5 s (counted as 5 s). The clip launcher is there as
// in the program, its clips rendered before the first round.
// TransactionWhilePlaying: quantizing a clip of 100 off-grid notes (one
// transaction of 100 commands) until its mix is installed; the counter `jobs`
// is the number of rebuilds submitted for it, each one document copy.
// SampleAutomationNow16Knobs: one tick of automation recording while a pass
// runs, on a song of eight tracks playing factory patches through a delay.
// Armed: one instrument parameter per track without a stored value (read as
// its table default through the instrument-parameter lookup, which builds the
// track's instrument), four delay knobs without stored values (read through
// the knob table), two volumes and two pans. Nothing moves, so each tick
// reads all sixteen and notes nothing after the first.
#include "app/audio_controller.h"
#include "app/project_controller.h"
#include "app/session_controller.h"
#include "app/step_grid_model.h"
#include "app/transport_controller.h"
#include "bench/peer_ratio.h"
#include "bench/project_rig.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"

#include "engine/audio_engine.h"
#include "engine/node_cache.h"
#include "engine/null_backend.h"
#include "engine/song_palette.h"
#include "services/render/render_project.h"
#include "services/render/song_palette_build.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vireon;

using bench::kSongBeats;
using bench::songOf16Tracks;

struct Rig : bench::ProjectRig {
    explicit Rig(double songBeats = kSongBeats) {
        project->resetDocument(songOf16Tracks(songBeats), "");
    }
};

void TrackListAfterEdit(benchmark::State& state) {
    Rig rig;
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
    benchmark::DoNotOptimize(rig.project->tracks());
    for (auto _ : state) benchmark::DoNotOptimize(rig.project->tracks());
}
BENCHMARK(TrackListWarm)->Unit(benchmark::kMicrosecond);

void PlayToSound(benchmark::State& state) {
    Rig rig;
    const model::Project song = rig.project->document();
    rig.project->resetDocument(model::Project(), "");
    rig.transport->play(); // opens the device
    rig.transport->stop();
    for (auto _ : state) {
        state.PauseTiming();
        rig.project->resetDocument(song, ""); // a fresh node cache
        state.ResumeTiming();
        rig.transport->play();
        if (!rig.audio->engine().playing.load()) state.SkipWithError("the engine does not play");
        state.PauseTiming();
        rig.transport->stop();
        state.ResumeTiming();
    }
}
BENCHMARK(PlayToSound)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Renders the device's periods back to back, as a sound card asks for them,
// until one holds a sample above -60 dBFS; false after ten seconds of song.
bool untilAudible(engine::NullAudioBackend& device) {
    const engine::StreamSettings& stream = device.settings();
    std::vector<float> block(static_cast<std::size_t>(stream.blockFrames * stream.channels));
    const auto periods = static_cast<int>(10.0 * stream.sampleRate / stream.blockFrames);
    for (int p = 0; p < periods; ++p) {
        device.renderCallback()(device.renderUser(), block.data(), stream.blockFrames);
        for (float s : block)
            if (std::fabs(s) > 1e-3f) return true;
    }
    return false;
}

engine::NullAudioBackend& deviceOf(Rig& rig) {
    return static_cast<engine::NullAudioBackend&>(rig.audio->engine().backend());
}

void PlayToFirstAudibleSample(benchmark::State& state) {
    Rig rig;
    const model::Project song = rig.project->document();
    rig.project->resetDocument(model::Project(), "");
    rig.transport->play(); // opens the device
    rig.transport->stop();
    for (auto _ : state) {
        state.PauseTiming();
        rig.project->resetDocument(song, ""); // a fresh node cache
        state.ResumeTiming();
        rig.transport->play();
        if (!untilAudible(deviceOf(rig))) state.SkipWithError("nothing audible");
        state.PauseTiming();
        rig.transport->stop();
        state.ResumeTiming();
    }
}
BENCHMARK(PlayToFirstAudibleSample)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Resident memory in KiB: the current size, or the peak since the last reset.
long residentKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, field, length) == 0) kib = std::strtol(line + length, nullptr, 10);
    std::fclose(status);
    return kib;
}

void resetPeakResident() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Play's peak resident memory above the idle program (the song loaded, the
// device open), through one second of playing; the counter `peak_MiB`.
void PlayPeakMemory(benchmark::State& state) {
    Rig rig;
    rig.transport->play();
    rig.transport->stop();
    double peakMiB = 0.0;
    for (auto _ : state) {
        const long idle = residentKiB("VmRSS:");
        resetPeakResident();
        rig.transport->play();
        engine::NullAudioBackend& device = deviceOf(rig);
        const engine::StreamSettings& stream = device.settings();
        std::vector<float> block(static_cast<std::size_t>(stream.blockFrames * stream.channels));
        for (int p = 0; p < static_cast<int>(stream.sampleRate / stream.blockFrames); ++p)
            device.renderCallback()(device.renderUser(), block.data(), stream.blockFrames);
        rig.project->drainLiveMeter();
        peakMiB = static_cast<double>(residentKiB("VmHWM:") - idle) / 1024.0;
        rig.transport->stop();
    }
    state.counters["peak_MiB"] = peakMiB;
}
BENCHMARK(PlayPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same through the whole-song render and the live-mix build that Play
// did before it started the live mix at once.
void RenderAndBuildPeakMemory(benchmark::State& state) {
    Rig rig;
    rig.transport->play();
    rig.transport->stop();
    services::RenderSettings settings;
    settings.sampleRate = rig.transport->outputSampleRate();
    settings.blockFrames = 512;
    settings.channels = rig.transport->outputChannels() == 1 ? 1 : 2;
    settings.samplesDir = rig.project->samplesDirectory().toStdString();
    double peakMiB = 0.0;
    for (auto _ : state) {
        const long idle = residentKiB("VmRSS:");
        resetPeakResident();
        {
            engine::NodeCache cache;
            services::RenderResult result;
            std::vector<float> trackPeaks;
            double masterPeak = 0.0;
            if (!services::render_project(rig.project->document(), settings, result, nullptr,
                                          &trackPeaks, &masterPeak))
                state.SkipWithError("render failed");
            auto palette = std::make_shared<engine::SongPalette>();
            services::build_song_palette(rig.project->document(), settings, *palette, nullptr,
                                         &cache);
            peakMiB = static_cast<double>(residentKiB("VmHWM:") - idle) / 1024.0;
        }
    }
    state.counters["peak_MiB"] = peakMiB;
}
BENCHMARK(RenderAndBuildPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void RenderAndBuildPeer(benchmark::State& state) {
    Rig rig;
    const model::Project& song = rig.project->document();
    services::RenderSettings settings;
    settings.sampleRate = rig.transport->outputSampleRate();
    settings.blockFrames = 512;
    settings.channels = rig.transport->outputChannels() == 1 ? 1 : 2;
    settings.samplesDir = rig.project->samplesDirectory().toStdString();
    for (auto _ : state) {
        engine::NodeCache cache;
        services::RenderResult result;
        std::string error;
        std::vector<float> trackPeaks;
        double masterPeak = 0.0;
        if (!services::render_project(song, settings, result, &error, &trackPeaks, &masterPeak))
            state.SkipWithError(error.c_str());
        auto palette = std::make_shared<engine::SongPalette>();
        if (!services::build_song_palette(song, settings, *palette, &error, &cache))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(palette);
    }
}
BENCHMARK(RenderAndBuildPeer)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Runs the event loop every millisecond until a rebuild is installed (the
// worker's queued signal takes it); returns its generation (0 when none came
// within three minutes).
std::uint64_t untilInstalled(app::ProjectController& project) {
    std::uint64_t installed = 0;
    QObject listener;
    QObject::connect(&project, &app::ProjectController::renderResultsTaken, &listener,
                     [&](const std::vector<app::RenderWorker::Outcome>& outcomes) {
                         for (const auto& outcome : outcomes)
                             if (outcome.kind == app::RenderWorker::kLiveMix && outcome.palette &&
                                 project.livePalette() == outcome.palette)
                                 installed = outcome.generation;
                     });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (installed == 0 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        if (installed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return installed;
}

std::uint64_t chainsBuilt(Rig& rig) {
    std::uint64_t built = 0;
    for (const model::Track& track : rig.project->document().tracks)
        built += rig.project->trackChainBuilds(QString::fromStdString(model::to_string(track.id)));
    return built;
}

void EditToInstalledMix(benchmark::State& state) {
    Rig rig(static_cast<double>(state.range(0)));
    rig.transport->play();
    const QString id = rig.firstTrack();
    const QString clip =
        QString::fromStdString(model::to_string(rig.project->document().tracks[0].clips[0].id));
    double chains = 0.0;
    int n = 0;
    for (auto _ : state) {
        const std::uint64_t before = chainsBuilt(rig);
        rig.project->addNote(id, clip, 60 + n % 12, 100, 0.1 + 0.25 * (n % 16), 0.1);
        ++n;
        if (untilInstalled(*rig.project) == 0) state.SkipWithError("no rebuild arrived");
        chains += static_cast<double>(chainsBuilt(rig) - before);
    }
    state.counters["chains_built"] = benchmark::Counter(chains, benchmark::Counter::kAvgIterations);
    rig.transport->stop();
}
BENCHMARK(EditToInstalledMix)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(16)->Iterations(5);
BENCHMARK(EditToInstalledMix)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(static_cast<int>(kSongBeats))
    ->Iterations(2);

void ValueChangeHeard(benchmark::State& state) {
    Rig rig;
    rig.transport->play();
    const QString id = rig.firstTrack();
    const QString device =
        QString::fromStdString(model::to_string(rig.project->document().tracks[0].devices[0].id));
    engine::NullAudioBackend& output = deviceOf(rig);
    const engine::StreamSettings& stream = output.settings();
    std::vector<float> period(static_cast<std::size_t>(stream.blockFrames * stream.channels));
    const auto renderPeriod = [&] {
        output.renderCallback()(output.renderUser(), period.data(), stream.blockFrames);
    };
    for (int p = 0; p < 8; ++p) renderPeriod();
    const std::uint64_t jobs = rig.project->renderJobsSubmitted();
    bool low = false;
    for (auto _ : state) {
        if (state.range(0) == 0)
            rig.project->setTrackVolume(id, low ? 0.5 : 0.6);
        else
            rig.project->setDeviceParameter(id, device, "mix", low ? 0.3 : 0.4);
        low = !low;
        QCoreApplication::processEvents();
        renderPeriod();
    }
    state.counters["jobs"] = static_cast<double>(rig.project->renderJobsSubmitted() - jobs);
    rig.transport->stop();
}
BENCHMARK(ValueChangeHeard)->Unit(benchmark::kMicrosecond)->UseRealTime()->Arg(0)->Arg(1);

void RemovalHeard(benchmark::State& state) {
    model::Project song = songOf16Tracks();
    model::Track held;
    held.id = model::generate_uuid();
    held.name = "Held";
    held.instrumentPatch = "Modular Lead";
    model::Clip clip;
    clip.id = model::generate_uuid();
    clip.lengthBeats = kSongBeats;
    for (double start = 0.0; start < kSongBeats; start += 2.0) {
        model::Note note;
        note.id = model::generate_uuid();
        note.pitch = 62;
        note.startBeats = start;
        note.lengthBeats = 2.0;
        clip.notes.push_back(note);
    }
    held.clips.push_back(clip);
    song.tracks.push_back(held);
    Rig rig;
    rig.project->resetDocument(song, "");
    // The clip launcher, as the program has one: it renders the grid's clips
    // in the background and hears of every edit.
    app::SessionController session(*rig.project, *rig.transport, *rig.audio, rig.logger);
    // Its grid in sight: it renders what its budget holds of the clips it
    // shows, as for a Session view.
    session.showCells(0, 0, session.trackCount(), session.sceneCount());
    const auto gridRendered = [&] {
        session.poll();
        return session.rendersPending() == 0;
    };
    const auto renderStart = std::chrono::steady_clock::now();
    while (!gridRendered() &&
           std::chrono::steady_clock::now() - renderStart < std::chrono::minutes(3)) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto heldIndex = static_cast<std::int32_t>(song.tracks.size() - 1);
    const QString track = QString::fromStdString(model::to_string(held.id));
    const QString clipId = QString::fromStdString(model::to_string(clip.id));
    rig.transport->play();

    engine::NullAudioBackend& device = deviceOf(rig);
    const engine::StreamSettings& stream = device.settings();
    std::vector<float> period(static_cast<std::size_t>(stream.blockFrames * stream.channels));
    const auto periodTime = std::chrono::duration<double>(stream.blockFrames / stream.sampleRate);
    auto due = std::chrono::steady_clock::now();
    // Runs the event loop and the device in real time until `done(peak of the
    // held track in the period just rendered)` or `limit` passes; the time taken.
    const auto runUntil = [&](const auto& done, std::chrono::milliseconds limit) {
        const auto start = std::chrono::steady_clock::now();
        due = std::max(due, start);
        for (;;) {
            QCoreApplication::processEvents();
            const auto now = std::chrono::steady_clock::now();
            while (due <= now) {
                device.renderCallback()(device.renderUser(), period.data(), stream.blockFrames);
                due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(periodTime);
                if (done(rig.audio->engine().meter().take_track_peak(heldIndex)))
                    return std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - start)
                        .count();
            }
            if (now - start > limit) return -1.0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    constexpr int kRounds = 20;
    constexpr double kLimitMs = 5000.0;
    std::vector<double> heard;
    int unheard = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            float level = 0.0f;
            // A second of the note sounding first.
            int loud = 0;
            runUntil(
                [&](float peak) {
                    level = std::max(level, peak);
                    return peak > 0.01f && ++loud > 90;
                },
                std::chrono::seconds(10));
            rig.project->removeClip(track, clipId);
            const double ms = runUntil([&](float peak) { return peak < 0.5f * level; },
                                       std::chrono::milliseconds(static_cast<int>(kLimitMs)));
            if (ms < 0.0) ++unheard;
            heard.push_back(ms < 0.0 ? kLimitMs : ms);
            rig.project->undo();
        }
    }
    std::sort(heard.begin(), heard.end());
    state.counters["median_ms"] = heard.empty() ? 0.0 : heard[heard.size() / 2];
    state.counters["worst_ms"] = heard.empty() ? 0.0 : heard.back();
    state.counters["unheard"] = unheard;
    rig.transport->stop();
}
BENCHMARK(RemovalHeard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void TransactionWhilePlaying(benchmark::State& state) {
    Rig rig(static_cast<double>(state.range(0)));
    const QString track = rig.firstTrack();
    const QString clip = rig.project->addEmptyClip(track, 0.0, 32.0);
    for (int n = 0; n < 100; ++n)
        rig.project->addNote(track, clip, 60 + n % 12, 100, n * 0.25 + 0.1, 0.1);
    rig.transport->play();
    rig.project->quantizeClip(track, clip); // what each round undoes first
    untilInstalled(*rig.project);
    double jobs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.project->undo(); // the notes off the grid again
        const std::uint64_t before = untilInstalled(*rig.project);
        state.ResumeTiming();
        if (rig.project->quantizeClip(track, clip) != 100) state.SkipWithError("not 100 commands");
        const std::uint64_t after = untilInstalled(*rig.project);
        if (before == 0 || after == 0) state.SkipWithError("no rebuild arrived");
        jobs += static_cast<double>(after - before);
    }
    state.counters["jobs"] = benchmark::Counter(jobs, benchmark::Counter::kAvgIterations);
    rig.transport->stop();
}
BENCHMARK(TransactionWhilePlaying)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(16)
    ->Iterations(5);
BENCHMARK(TransactionWhilePlaying)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(static_cast<int>(kSongBeats))
    ->Iterations(2);

model::Project songOf8ArmableTracks() {
    static const char* const kPatches[] = {"Modular Lead", "Modular Bass", "Square Lead",
                                           "Soft Pluck",   "Glass Bell",   "Acid Saw",
                                           "Sub Bass",     "Tine E-Piano"};
    model::Project song;
    song.name = "Automation bench";
    for (const char* patch : kPatches) {
        model::Track track;
        track.id = model::generate_uuid();
        track.name = patch;
        track.instrumentPatch = patch;
        model::Device delay;
        delay.id = model::generate_uuid();
        delay.typeId = "vireon.delay";
        track.devices.push_back(delay);
        song.tracks.push_back(std::move(track));
    }
    return song;
}

QString idText(const model::Uuid& id) {
    return QString::fromStdString(model::to_string(id));
}

void SampleAutomationNow16Knobs(benchmark::State& state) {
    Rig rig;
    app::ProjectController& project = *rig.project;
    project.resetDocument(songOf8ArmableTracks(), "");
    int index = 0;
    for (const model::Track& track : project.document().tracks) {
        const QString id = idText(track.id);
        const QVariantList parameters = project.instrumentParameters(id);
        if (parameters.isEmpty()) std::abort();
        const QString key = parameters[index % parameters.size()].toMap().value("key").toString();
        if (!project.setAutomationArmed(id, "", key, true, "instrument")) std::abort();
        const char* const trackKnob = index % 2 == 0 ? "track_volume" : "track_pan";
        if (index < 4)
            project.setAutomationArmed(id, idText(track.devices[0].id),
                                       index % 2 == 0 ? "time_ms" : "mix", true);
        else
            project.setAutomationArmed(id, "", trackKnob, true, trackKnob);
        ++index;
    }
    if (project.automationArmedCount() != 16) std::abort();
    project.setAutomationMode("write");
    rig.transport->play();
    if (!project.automationRecording()) std::abort();
    project.sampleAutomationNow();
    for (auto _ : state) project.sampleAutomationNow();
    // Every knob was read: each writes its one point.
    if (project.stopAutomationRecording() != 16) std::abort();
}
BENCHMARK(SampleAutomationNow16Knobs)->Unit(benchmark::kMillisecond);

// The unsaved mark on the rig (16 tracks of 24 clips, 9,984 notes) as just
// opened: DirtyRead/0 compares the whole document with a saved copy, as the
// mark was once found; DirtyRead/1 reads the controller's mark.
void DirtyRead(benchmark::State& state) {
    bench::ProjectRig rig;
    rig.project->resetDocument(bench::songOf16x24(), "");
    const model::Project saved = rig.project->document();
    const bool compare = state.range(0) == 0;
    for (auto _ : state) {
        const bool unsaved = compare ? !(rig.project->document() == saved) : rig.project->dirty();
        if (unsaved) std::abort();
        benchmark::DoNotOptimize(unsaved);
    }
}
BENCHMARK(DirtyRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// StepGridToggle/<notes>: the step grid's model reading a 64-bar clip of
// that many notes (eight pitches at 1/16) again after one note was added or
// removed, as after a toggle: the cost of the re-read on the GUI thread, of
// which only the toggled cell reaches the view.
void StepGridToggle(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    app::StepGridModel::Clip clip{256.0, {}};
    for (int at = 0; at < count; ++at)
        clip.notes.push_back({QString::number(at), 60 + at % 8, 100, 0.25 * ((at / 8) % 1024), 0.25, 1.0});
    const app::StepGridNote extra{QStringLiteral("extra"), 61, 90, 0.0, 0.25, 1.0};
    bool withExtra = false;
    app::StepGridModel grid([&](const QString&, const QString&, app::StepGridModel::Clip& out) {
        out = clip;
        if (withExtra) out.notes.push_back(extra);
        return true;
    });
    const QList<int> pitches{67, 66, 65, 64, 63, 62, 61, 60};
    grid.show("t", "c", 0.25, pitches);
    for (auto _ : state) {
        withExtra = !withExtra;
        grid.show("t", "c", 0.25, pitches);
    }
    if (grid.cellsAnnounced() != static_cast<int>(state.iterations())) std::abort();
}
BENCHMARK(StepGridToggle)->Arg(64)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::run_with_ratios(argc, argv,
                                  {{"PlayToSound/iterations:1/repeats:3",
                                    "RenderAndBuildPeer/iterations:1/repeats:3", 1.10}});
}
