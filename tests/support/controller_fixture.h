#pragma once

#include "app/audio_controller.h"
#include "app/project_controller.h"
#include "app/scheduler.h"
#include "app/settings_bridge.h"
#include "app/transport_controller.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "tests/core/log_capture.h"
#include "tests/support/fake_audio_backend.h"
#include "tests/support/manual_clock.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace vireon::testing {

// A user data folder in a temporary folder: the six document folders,
// patches/ and settings.json, with HOME and the XDG folders pointing inside
// and QStandardPaths in test mode while it lives.
class TestDataFolder {
public:
    TestDataFolder();
    ~TestDataFolder();
    TestDataFolder(const TestDataFolder&) = delete;
    TestDataFolder& operator=(const TestDataFolder&) = delete;

    QString path() const { return dir_.path(); }
    QString folder(const QString& name) const { return dir_.filePath(name); }
    QString settingsFile() const { return dir_.filePath("settings.json"); }

    static const std::vector<QString>& documentFolders();

private:
    QTemporaryDir dir_;
    std::vector<std::pair<QByteArray, QByteArray>> savedEnvironment_;
};

// The data folder with real settings, a recording logger and the controllers
// built in the program's order on a scripted backend whose clock the test
// drives. Their timers run on `scheduler`: the event loop unless a test
// without one passes a manual scheduler.
class ControllerFixture {
public:
    explicit ControllerFixture(app::Scheduler& scheduler = app::eventLoopScheduler());
    ~ControllerFixture();

    // The records of one level and category, in order.
    std::vector<std::string> messages(core::LogLevel level, const std::string& category) const;

    app::Scheduler& scheduler;
    TestDataFolder data;
    core::SettingsRegistry registry;
    core::Settings settings{registry};
    core::Logger logger;
    std::shared_ptr<core::testing::CaptureSink> sink;
    std::unique_ptr<app::SettingsBridge> bridge;
    ManualClock clock;
    FakeAudioBackend* backend = nullptr; // owned by the audio controller's engine
    std::unique_ptr<app::AudioController> audio;
    std::unique_ptr<app::TransportController> transport;
};

// The controllers above and the project controller on the data folder's six
// folders, built last as the program builds it.
class ProjectFixture : public ControllerFixture {
public:
    explicit ProjectFixture(app::Scheduler& scheduler = app::eventLoopScheduler());
    ~ProjectFixture();

    // Undoes every step and says how many there were.
    int undoSteps();
    // Replaces `project` by a new controller on the six folders of `root`
    // (the fixture's data folder when empty), as the next run builds it.
    void restartProject(const QString& root = QString());
    // Writes a mono float WAV of `seconds` at 48 kHz holding `value` into the
    // samples folder (or, for a path with a folder, there); its full path.
    QString writeSound(const QString& name, double seconds, float value = 0.5f);

    std::unique_ptr<app::ProjectController> project;
};

// The project controller on the six folders of another data folder (`root`),
// for a child process that works on its parent's folders; `files` is it.
struct ProjectOnFolder : ProjectFixture {
    explicit ProjectOnFolder(const QString& root);
    app::ProjectController* files = nullptr;
};

} // namespace vireon::testing
