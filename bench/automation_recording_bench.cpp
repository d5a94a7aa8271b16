// links: vireon_app
// One tick of automation recording: ProjectController::sampleAutomationNow
// with 16 armed knobs while a pass runs. Eight tracks play factory patches;
// each has one armed instrument parameter without a stored value (read as
// the knob table's default through the instrument-parameter lookup, which
// builds the track's instrument), and the other eight knobs are four effect
// knobs without stored values (a delay's, read through the knob table) and
// two volumes and two pans. Nothing moves, so each tick reads all sixteen and
// notes nothing after the first.
#include "app/audio_controller.h"
#include "app/project_controller.h"
#include "app/transport_controller.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "engine/null_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace vireon;

QString idText(const model::Uuid& id) {
    return QString::fromStdString(model::to_string(id));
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
        project->resetDocument(song, "");
        int index = 0;
        for (const model::Track& track : project->document().tracks) {
            const QString id = idText(track.id);
            const QVariantList parameters = project->instrumentParameters(id);
            if (parameters.isEmpty()) std::abort();
            const QString key =
                parameters[index % parameters.size()].toMap().value("key").toString();
            if (!project->setAutomationArmed(id, "", key, true, "instrument")) std::abort();
            if (index < 4)
                project->setAutomationArmed(id, idText(track.devices[0].id),
                                            index % 2 == 0 ? "time_ms" : "mix", true);
            else
                project->setAutomationArmed(id, "", index % 2 == 0 ? "track_volume" : "track_pan",
                                            true, index % 2 == 0 ? "track_volume" : "track_pan");
            ++index;
        }
        if (project->automationArmedCount() != 16) std::abort();
        transport->play();
        if (!project->automationRecording()) std::abort();
    }
    ~Rig() {
        project.reset();
        transport.reset();
        audio.reset();
    }
};

void SampleAutomationNow16Knobs(benchmark::State& state) {
    Rig rig;
    rig.project->setAutomationMode("write");
    rig.project->sampleAutomationNow();
    for (auto _ : state) rig.project->sampleAutomationNow();
    // Every knob was read: each writes its one point.
    if (rig.project->stopAutomationRecording() != 16) std::abort();
}
BENCHMARK(SampleAutomationNow16Knobs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
