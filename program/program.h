#pragma once

#include "app/actions.h"
#include "program/command_line.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QQmlContext;

namespace vireon::core {
class Logger;
class Settings;
class SettingsRegistry;
} // namespace vireon::core
namespace vireon::api_server {
class ApiServices;
} // namespace vireon::api_server
namespace vireon::engine {
class IAudioBackend;
} // namespace vireon::engine

namespace vireon::app {

class AppController;
class AudioController;
class CantoraController;
class BugReportClient;
class InstrumentController;
class MidiController;
class NodeController;
class ProjectController;
class PulsorController;
class ScaleController;
class SessionController;
class SettingsBridge;
class ShortcutManager;
class ThemeManager;
class TransportController;

// What the command line asks of the services.
struct ProgramSetup {
    QString theme;         // --theme: used instead of the stored theme, never saved
    bool demoMode = false; // a demo switch that builds a scene was given
    // Another program holds the lock of the data folder or of the projects
    // folder (its process id when known, else 0): this run keeps away from
    // the recovery files.
    bool dataFolderShared = false;
    qint64 dataFolderHolder = 0;
    // The folders could not be locked at all: this run keeps away from the
    // recovery files as a second program does.
    bool dataFolderUnlocked = false;
    // When the run began (seconds since the epoch): temporaries written
    // before it by ended writers are swept at start.
    std::time_t startedAt = 0;
    // Makes the sound-card backend named by audio.engine; empty: the
    // program's own (tests hand in theirs).
    std::function<std::unique_ptr<engine::IAudioBackend>(const std::string&)> audioBackend;
};

// The services, controllers and timers of one run, built in the program's
// order and destroyed in the reverse order. GUI thread only.
class Program {
public:
    Program(core::Settings& settings, const core::SettingsRegistry& registry,
            const ProgramFolders& folders, core::Logger& logger, const ProgramSetup& setup);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The 16 context properties, in their order; controllers that this build
    // does not have yet are published as null.
    void publish(QQmlContext* context) const;

    // Ends the session (the marker, and the recovery copy when nothing is unsaved).
    void endSession();
    // SIGTERM or SIGINT: auto-saves unsaved work; the session then ends as an
    // interrupted one, so that the next start offers the copy.
    void quitUnasked();

    const ProgramFolders& folders() const { return folders_; }
    bool recoveryPending() const { return recoveryPending_; }

    ThemeManager& theme() { return *theme_; }
    AppController& app() { return *app_; }
    SettingsBridge& settings() { return *bridge_; }
    ShortcutManager& shortcuts() { return *shortcuts_; }
    BugReportClient& bugReport() { return *bugReport_; }
    AudioController& audio() { return *audio_; }
    InstrumentController& instrument() { return *instrument_; }
    TransportController& transport() { return *transport_; }
    ProjectController& project() { return *project_; }
    MidiController& midi() { return *midi_; }
    SessionController& session() { return *session_; }
    NodeController& node() { return *node_; }
    ScaleController& keyScale() { return *keyScale_; }
    PulsorController& pulsor() { return *pulsor_; }
    CantoraController& cantora() { return *cantora_; }
    // The Control API and the OSC door; their servers run only with api.enabled.
    api_server::ApiServices& api() { return *api_; }

private:
    void loadThemes(const ProgramSetup& setup);
    // The folders whose temporaries the start sweeps: those the program
    // saves, exports and auto-saves into.
    QStringList sweptFolders() const;
    void applyStoredTheme();
    void onSettingChanged(const QString& id);

    core::Settings& store_;
    core::Logger& logger_;
    ProgramFolders folders_;
    std::unique_ptr<ThemeManager> theme_;
    std::unique_ptr<AppController> app_;
    std::unique_ptr<SettingsBridge> bridge_;
    std::vector<Action> actions_;
    std::unique_ptr<ShortcutManager> shortcuts_;
    std::unique_ptr<BugReportClient> bugReport_;
    std::unique_ptr<AudioController> audio_;
    std::unique_ptr<InstrumentController> instrument_;
    std::unique_ptr<TransportController> transport_;
    std::unique_ptr<ProjectController> project_;
    std::unique_ptr<MidiController> midi_;
    std::unique_ptr<SessionController> session_;
    std::unique_ptr<NodeController> node_;
    std::unique_ptr<ScaleController> keyScale_;
    std::unique_ptr<PulsorController> pulsor_;
    std::unique_ptr<CantoraController> cantora_;
    // Closed first at shut-down, before the controllers it drives.
    std::unique_ptr<api_server::ApiServices> api_;
    bool recoveryPending_ = false;
    bool sessionOpen_ = false;
    bool quitUnasked_ = false;
    QObject connections_; // context of the signal handlers
};

} // namespace vireon::app
