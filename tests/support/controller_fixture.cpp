/*
 * Builds the environment that controller tests run in, layer by layer. TestDataFolder redirects
 * the user's folders into a temporary one, ControllerFixture loads settings from it and builds the
 * audio and transport controllers on a fake backend, and ProjectFixture adds sample files and a
 * project controller. Later objects hold pointers or references to earlier ones, so teardown runs
 * in the opposite order.
 */
#include "tests/support/controller_fixture.h"

#include "services/audio_files/audio_writers.h"
#include "services/content/one_shot_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace vireon::testing {

const std::vector<QString>& TestDataFolder::documentFolders() {
    static const std::vector<QString> names{"projects", "exports",     "samples",
                                            "presets",  "instruments", "content"};
    return names;
}

TestDataFolder::TestDataFolder() {
    QDir root(dir_.path());
    for (const QString& name : documentFolders()) root.mkpath(name);
    root.mkpath("patches");
    root.mkpath("home");
    root.mkpath("xdg/data");
    root.mkpath("xdg/config");
    root.mkpath("xdg/cache");
    // An empty JSON object, in place before ControllerFixture loads its settings from this path.
    QFile settings(settingsFile());
    if (settings.open(QIODevice::WriteOnly)) settings.write("{}\n");

    const std::pair<const char*, QString> environment[] = {
        {"HOME", root.filePath("home")},
        {"XDG_DATA_HOME", root.filePath("xdg/data")},
        {"XDG_CONFIG_HOME", root.filePath("xdg/config")},
        {"XDG_CACHE_HOME", root.filePath("xdg/cache")},
    };
    for (const auto& [name, value] : environment) {
        // The old value has to be saved before it is overwritten. An unset variable is saved as an
        // empty array, which the destructor turns back into unset.
        savedEnvironment_.emplace_back(name, qgetenv(name));
        qputenv(name, value.toUtf8());
    }
    QStandardPaths::setTestModeEnabled(true);
}

TestDataFolder::~TestDataFolder() {
    QStandardPaths::setTestModeEnabled(false);
    for (const auto& [name, value] : savedEnvironment_) {
        if (value.isEmpty())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

ControllerFixture::ControllerFixture(app::Scheduler& scheduler)
    : scheduler(scheduler), sink(std::make_shared<core::testing::CaptureSink>()) {
    logger.addSink(sink);
    settings.load(data.settingsFile().toStdString());
    bridge =
        std::make_unique<app::SettingsBridge>(settings, registry, data.settingsFile(), &logger);
    auto fake = std::make_unique<FakeAudioBackend>();
    // The raw pointer is taken before ownership moves into the audio controller; it is valid only
    // while that controller keeps the backend.
    backend = fake.get();
    audio =
        std::make_unique<app::AudioController>(std::move(fake), bridge.get(), &logger, scheduler);
    audio->setClock(clock.function());
    transport =
        std::make_unique<app::TransportController>(audio.get(), &logger, bridge.get(), scheduler);
    transport->setTapClock(clock.function());
}

ControllerFixture::~ControllerFixture() {
    // The transport controller was given a raw pointer to the audio controller, so it must go
    // first.
    transport.reset();
    audio.reset();
}

namespace {

// The ready-made kit, written once per build of the test program beside it
// and shared by its processes; fixtures link it into their samples folder,
// which the project controller then leaves as it is (its own writes sync every
// file, slow on a loaded disk).
std::filesystem::path kitFolder() {
    namespace fs = std::filesystem;
    // The static makes the lambda run once per process, however many fixtures are built.
    static const fs::path path = [] {
        std::error_code ec;
        const fs::path program = fs::read_symlink("/proc/self/exe", ec);
        // The program's modification time is part of the folder name, so a rebuilt program gets a
        // new kit instead of picking up an older one.
        const auto stamp = fs::last_write_time(program, ec).time_since_epoch().count();
        const fs::path folder = program.parent_path() / ("test-kit-" + std::to_string(stamp));
        if (fs::exists(folder / "done", ec)) return folder;
        // Written aside and renamed into place, so a parallel test sees all or nothing.
        const fs::path scratch = folder.string() + "." + std::to_string(::getpid());
        std::string error;
        services::write_default_kit_samples(scratch, &error);
        std::ofstream(scratch / "done").put('\n');
        fs::rename(scratch, folder, ec);
        // The rename fails when another process has already put its filled folder there; this copy
        // is then dropped and the other one is used.
        if (ec) fs::remove_all(scratch, ec);
        return folder;
    }();
    return path;
}

} // namespace

ProjectFixture::ProjectFixture(app::Scheduler& scheduler) : ControllerFixture(scheduler) {
    namespace fs = std::filesystem;
    const fs::path samples = data.folder("samples").toStdString();
    for (const auto& entry : fs::directory_iterator(kitFolder())) {
        // Skips the "done" marker, which is not a sample.
        if (entry.path().extension() != ".wav") continue;
        std::error_code ec;
        // A hard link cannot cross file systems, so a temporary folder on another one gets a copy.
        // A linked sample is the same file as the kit's, so tests must not change its bytes in
        // place.
        fs::create_hard_link(entry.path(), samples / entry.path().filename(), ec);
        if (ec) fs::copy_file(entry.path(), samples / entry.path().filename(), ec);
    }
    restartProject();
}

ProjectFixture::~ProjectFixture() {
    // The controller refers to the transport, settings and logger of the base class, so it ends
    // before the base destructor starts on them.
    project.reset();
}

ProjectOnFolder::ProjectOnFolder(const QString& root) {
    // The base constructor has already built a controller on the fixture's own folder; this
    // replaces it. The pointer is taken afterwards, and another restartProject would leave it
    // stale.
    restartProject(root);
    files = project.get();
}

std::vector<std::string> ControllerFixture::messages(core::LogLevel level,
                                                     const std::string& category) const {
    std::vector<std::string> out;
    for (const auto& record : sink->records)
        if (record.level == level && record.category == category) out.push_back(record.message);
    return out;
}

void ProjectFixture::restartProject(const QString& root) {
    const QDir folder(root.isEmpty() ? data.path() : root);
    // Without this reset, the assignment would build the new controller while the old one was
    // still alive, possibly on the same folders.
    project.reset();
    project = std::make_unique<app::ProjectController>(
        *transport, settings, logger, folder.filePath("projects"), folder.filePath("exports"),
        folder.filePath("samples"), folder.filePath("presets"), folder.filePath("instruments"),
        folder.filePath("content"), scheduler);
}

int ProjectFixture::undoSteps() {
    int steps = 0;
    while (project->canUndo()) {
        project->undo();
        ++steps;
    }
    return steps;
}

QString ProjectFixture::writeSound(const QString& name, double seconds, float value) {
    const QString path =
        QFileInfo(name).isAbsolute() ? name : QDir(project->samplesDirectory()).filePath(name);
    // Adding 0.5 rounds to the nearest frame instead of cutting off: 0.00002 s is 0.96 of a frame
    // and gives 1.
    const auto frames = static_cast<std::size_t>(seconds * 48000.0 + 0.5);
    const std::vector<float> samples(frames, value);
    std::string error;
    if (!services::write_wav(path.toStdString(), samples, 1, 48000, engine::SampleFormat::float32,
                             &error))
        ADD_FAILURE() << "could not write " << path.toStdString() << ": " << error;
    return path;
}

} // namespace vireon::testing
