// links: vireon_app
// Saving a project that names three 8 MiB sounds, all carried inside it.
// AtomicWriterAlone: core::write_file_atomically of exactly the bytes save()
// writes (the finished file, read once beforehand): the temporary file, its
// fsync, the rename and the folder's fsync. Save: ProjectController::save()
// of the same document to the same file (backups off): checking the sounds,
// building the document, then the same atomic write, into which the text goes
// in pieces as it is made, each sound read from its file and Base64-encoded
// 48 KiB at a time. Both run in one process on the same folder.
// peak_extra_mib: the resident high-water mark during the benchmark less the
// resident size before it (Linux resets the mark through /proc/self/clear_refs).
#include "app/audio_controller.h"
#include "app/project_controller.h"
#include "app/transport_controller.h"
#include "bench/peer_ratio.h"
#include "core/atomic_file.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "engine/null_backend.h"
#include "model/records.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace vireon;

constexpr int kSounds = 3;
constexpr qsizetype kSoundBytes = 8 << 20;

// A line of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double status_mib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0.0;
}

// Starts a new resident high-water mark; returns the resident size now.
double reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_mib("VmRSS");
}

struct Rig {
    QTemporaryDir folder;
    core::Logger logger;
    core::SettingsRegistry registry;
    core::Settings settings{registry};
    std::unique_ptr<app::AudioController> audio;
    std::unique_ptr<app::TransportController> transport;
    std::unique_ptr<app::ProjectController> project;
    QString file;

    Rig() {
        settings.setValue("project.backup_count", std::int64_t{0});
        settings.setValue("project.auto_save", false);
        const QDir root(folder.path());
        root.mkpath("samples");
        audio = std::make_unique<app::AudioController>(std::make_unique<engine::NullAudioBackend>(),
                                                       nullptr, &logger);
        transport = std::make_unique<app::TransportController>(audio.get(), &logger, nullptr);
        project = std::make_unique<app::ProjectController>(
            *transport, settings, logger, root.filePath("projects"), root.filePath("exports"),
            root.filePath("samples"), root.filePath("presets"), root.filePath("instruments"),
            root.filePath("content"));
        model::Project doc;
        doc.name = "Bench";
        model::Track track;
        track.id = model::generate_uuid();
        track.kind = model::TrackKind::Audio;
        for (int i = 0; i < kSounds; ++i) {
            const QString name = QStringLiteral("sound%1.wav").arg(i);
            QByteArray bytes(kSoundBytes, Qt::Uninitialized);
            char* out = bytes.data();
            for (qsizetype b = 0; b < bytes.size(); ++b) out[b] = static_cast<char>(b * 31 + i);
            QFile sound(root.filePath("samples/" + name));
            if (sound.open(QIODevice::WriteOnly)) sound.write(bytes);
            model::Clip clip;
            clip.id = model::generate_uuid();
            clip.startBeats = 4.0 * i;
            clip.audioSource = name.toStdString();
            track.clips.push_back(clip);
        }
        doc.tracks.push_back(track);
        file = root.filePath("projects/Bench.virproj");
        project->resetDocument(doc, file);
    }
    ~Rig() {
        project.reset();
        transport.reset();
        audio.reset();
    }
};

Rig& rig() {
    static Rig instance;
    return instance;
}

void AtomicWriterAlone(benchmark::State& state) {
    Rig& r = rig();
    if (!r.project->save()) state.SkipWithError("the first save failed");
    QFile written(r.file);
    written.open(QIODevice::ReadOnly);
    const QByteArray bytes = written.readAll();
    const std::string target = r.file.toStdString();
    const std::string_view content(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const double before = reset_peak();
    for (auto _ : state)
        if (!core::write_file_atomically(target, content)) state.SkipWithError("the write failed");
    state.counters["peak_extra_mib"] = status_mib("VmHWM") - before;
    state.counters["file_mib"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(AtomicWriterAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

void Save(benchmark::State& state) {
    Rig& r = rig();
    const double before = reset_peak();
    for (auto _ : state)
        if (!r.project->save()) state.SkipWithError("the save failed");
    state.counters["peak_extra_mib"] = status_mib("VmHWM") - before;
}
BENCHMARK(Save)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return vireon::bench::run_with_ratios(
        argc, argv,
        {{"Save/iterations:5/repeats:5", "AtomicWriterAlone/iterations:5/repeats:5", 3.0}});
}
