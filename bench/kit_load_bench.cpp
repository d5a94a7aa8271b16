// links: vireon_app
// A drum kit of 16 pads, each a different 2 MiB WAV file beside the kit file,
// loaded onto a track by the project controller.
// KitLoadFresh: into a samples folder without those sounds: each is checked
// against the folder, copied through a temporary file and the pads set (one
// undo step, the samples list re-read).
// KitLoadAgain: the same kit again: every sound is found in place and compared
// byte for byte with the kit's; nothing is copied.
// PlainCopies: the peer: QFile::copy of the same 16 files into an empty
// folder, nothing else.
#include "app/audio_controller.h"
#include "app/project_controller.h"
#include "app/transport_controller.h"
#include "bench/project_rig.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "services/audio_files/audio_writers.h"
#include "services/content/kit_manifest.h"

#include "engine/null_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vireon;

constexpr int kPads = 16;
constexpr std::size_t kSamplesPerSound = (2u << 20) / sizeof(float); // 2 MiB of float data

struct Rig : bench::ProjectRig {
    QString track;
    QString kit;
    QStringList sounds;

    Rig() {
        const QDir root(folder.path());
        track = project->addTrack();
        QDir().mkpath(root.filePath("kit"));
        std::vector<services::KitPad> pads;
        std::vector<float> samples(kSamplesPerSound);
        for (int pad = 0; pad < kPads; ++pad) {
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] =
                    static_cast<float>((i * 7919u + static_cast<unsigned>(pad)) % 1000u) / 1000.0f;
            const QString name = QStringLiteral("pad%1.wav").arg(pad);
            const QString path = root.filePath("kit/" + name);
            services::write_wav(path.toStdString(), samples, 1, 48000,
                                engine::SampleFormat::float32, nullptr);
            sounds.append(path);
            services::KitPad kitPad;
            kitPad.note = 36 + pad;
            kitPad.sample = name.toStdString();
            pads.push_back(kitPad);
        }
        kit = root.filePath("kit/bench.virkit");
        services::write_kit(kit.toStdString(), "Bench", pads, nullptr);
    }
    void removeCopies() {
        for (int pad = 0; pad < kPads; ++pad)
            QFile::remove(
                QDir(project->samplesDirectory()).filePath(QStringLiteral("pad%1.wav").arg(pad)));
    }
};

void KitLoadFresh(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        state.PauseTiming();
        rig.removeCopies();
        state.ResumeTiming();
        if (rig.project->loadKitFromFile(rig.track, rig.kit) != kPads)
            state.SkipWithError("the kit did not load");
    }
    state.SetBytesProcessed(state.iterations() * kPads * static_cast<std::int64_t>(2u << 20));
}
BENCHMARK(KitLoadFresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void KitLoadAgain(benchmark::State& state) {
    Rig rig;
    rig.project->loadKitFromFile(rig.track, rig.kit);
    for (auto _ : state)
        if (rig.project->loadKitFromFile(rig.track, rig.kit) != kPads)
            state.SkipWithError("the kit did not load");
    state.SetBytesProcessed(state.iterations() * kPads * static_cast<std::int64_t>(2u << 20));
}
BENCHMARK(KitLoadAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainCopies(benchmark::State& state) {
    Rig rig;
    const QDir target(rig.folder.filePath("plain"));
    QDir().mkpath(target.path());
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& name : target.entryList(QDir::Files))
            QFile::remove(target.filePath(name));
        state.ResumeTiming();
        for (const QString& sound : rig.sounds)
            if (!QFile::copy(sound, target.filePath(QFileInfo(sound).fileName())))
                state.SkipWithError("a copy failed");
    }
    state.SetBytesProcessed(state.iterations() * kPads * static_cast<std::int64_t>(2u << 20));
}
BENCHMARK(PlainCopies)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
