// links: vireon_app
// The project controller on a song of 16 tracks and 3 minutes (120 BPM, 360
// beats): 15 instrument tracks playing factory patches (one clip of 16 notes
// every 8 beats, a delay or a compressor on each) and one Drum Rack track.
// TrackListAfterEdit: one read of `tracks` after a one-value edit (the
// description is rebuilt: every track, clip, note and device).
// TrackListWarm: one read with nothing changed since the last (the kept copy).
// PresetBanksOf200Files: `presetBanks()` over a presets folder of 200 bank
// files (the factory presets of 200 instruments, as saving a bank writes
// them): one listing of the folder, every file read and checked, plus the
// factory rows of all 289 instruments.
#include "app/audio_controller.h"
#include "app/project_controller.h"
#include "app/transport_controller.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "engine/instruments/factory/presets/patch_preset.h"
#include "engine/instruments/factory/presets/preset_bank.h"
#include "engine/instruments/factory/presets/preset_bank_file.h"
#include "engine/null_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using namespace vireon;

constexpr double kSongBeats = 360.0;
constexpr double kClipBeats = 8.0;

model::Project songOf16Tracks() {
    static const char* const kPatches[] = {
        "Modular Lead", "Modular Bass", "Square Lead", "Soft Pluck",  "Glass Bell",
        "Acid Saw",     "Sub Bass",     "Growl Bass",  "Pulse Lead",  "Rave Stab",
        "Wide Lead",    "Dub Bass",     "Bright Stab", "Hollow Lead", "Tine E-Piano"};
    model::Project project;
    project.name = "Bench song";
    int index = 0;
    for (const char* patch : kPatches) {
        model::Track track;
        track.id = model::generate_uuid();
        track.name = patch;
        track.instrumentPatch = patch;
        model::Device device;
        device.id = model::generate_uuid();
        device.typeId = index % 2 == 0 ? "vireon.delay" : "vireon.compressor";
        track.devices.push_back(device);
        for (double start = 0.0; start < kSongBeats; start += kClipBeats) {
            model::Clip clip;
            clip.id = model::generate_uuid();
            clip.startBeats = start;
            clip.lengthBeats = kClipBeats;
            for (int n = 0; n < 16; ++n) {
                model::Note note;
                note.id = model::generate_uuid();
                note.pitch = 48 + (n * 5 + index) % 24;
                note.startBeats = n * 0.5;
                note.lengthBeats = 0.4;
                clip.notes.push_back(note);
            }
            track.clips.push_back(std::move(clip));
        }
        project.tracks.push_back(std::move(track));
        ++index;
    }
    model::Track drums;
    drums.id = model::generate_uuid();
    drums.name = "Drums";
    drums.instrumentPatch = "Drum Rack";
    project.tracks.push_back(std::move(drums));
    return project;
}

struct Rig {
    QTemporaryDir folder;
    core::SettingsRegistry registry;
    core::Settings settings{registry};
    core::Logger logger;
    std::unique_ptr<app::AudioController> audio;
    std::unique_ptr<app::TransportController> transport;
    std::unique_ptr<app::ProjectController> project;

    Rig() {
        audio = std::make_unique<app::AudioController>(std::make_unique<engine::NullAudioBackend>(),
                                                       nullptr, &logger);
        transport = std::make_unique<app::TransportController>(audio.get(), &logger, nullptr);
        const QDir root(folder.path());
        project = std::make_unique<app::ProjectController>(
            *transport, settings, logger, root.filePath("projects"), root.filePath("exports"),
            root.filePath("samples"), root.filePath("presets"), root.filePath("instruments"),
            root.filePath("content"));
        project->resetDocument(songOf16Tracks(), "");
    }
    ~Rig() {
        project.reset();
        transport.reset();
        audio.reset();
    }
    QString firstTrack() const {
        return QString::fromStdString(model::to_string(project->document().tracks[0].id));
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

void PresetBanksOf200Files(benchmark::State& state) {
    Rig rig;
    const QDir presets(QDir(rig.folder.path()).filePath("presets"));
    presets.mkpath(".");
    std::set<std::string> written;
    for (const engine::PatchPreset& preset : engine::builtin_presets()) {
        if (written.size() == 200) break;
        if (!written.insert(preset.patch).second) continue;
        engine::PresetBank bank = engine::factory_bank(preset.patch);
        bank.name = "Copy of " + preset.patch;
        const QString file =
            presets.filePath(QString::fromStdString(preset.patch) + ".virpresetbank");
        if (!engine::save_bank_file(file.toStdString(), bank, nullptr))
            throw std::runtime_error("cannot write a bank");
    }
    for (auto _ : state) benchmark::DoNotOptimize(rig.project->presetBanks());
    state.counters["files"] = static_cast<double>(written.size());
}
BENCHMARK(PresetBanksOf200Files)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
