/*
 * Builds one run's services in dependency order, decides whether this run may touch the recovery
 * files, and links setting changes and finished exports to the services that act on them. Themes
 * come first, read straight from the settings store; the settings bridge follows, then sound, the
 * project and the controllers built on them, and the API servers last. Only a run that has the
 * data folder to itself opens a session, and ending it passes on whether quitUnasked() stopped the
 * run. publish() hands the finished objects to QML.
 */
#include "program/program.h"

#include "api_server/api_services.h"
#include "app/app_controller.h"
#include "app/audio_controller.h"
#include "app/bug_report_client.h"
#include "app/cantora_controller.h"
#include "app/data_folder.h"
#include "app/instrument_controller.h"
#include "app/midi_controller.h"
#include "app/node_controller.h"
#include "app/project_controller.h"
#include "app/pulsor_controller.h"
#include "app/scale_controller.h"
#include "app/session_controller.h"
#include "app/settings_bridge.h"
#include "app/shortcut_manager.h"
#include "app/theme_manager.h"
#include "app/transport_controller.h"
#include "core/build_info.h"
#include "core/logger.h"
#include "core/settings.h"
#include "engine/audio_backend.h"
#include "engine/midi_input.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QQmlContext>
#include <QVariant>

#include <string>

namespace vireon::app {

namespace {

void info(core::Logger& logger, const char* category, const QString& text) {
    logger.log(core::LogLevel::Info, category, text.toStdString());
}

void warn(core::Logger& logger, const char* category, const QString& text) {
    logger.log(core::LogLevel::Warn, category, text.toStdString());
}

} // namespace

// Members are declared in the order they are built here, so destruction runs backwards and a
// controller goes before the ones it refers to. Moving a step up can dereference a pointer that is
// still null, as with *audio_ or *bridge_.
Program::Program(core::Settings& settings, const core::SettingsRegistry& registry,
                 const ProgramFolders& folders, core::Logger& logger, const ProgramSetup& setup)
    : store_(settings), logger_(logger), folders_(folders) {
    loadThemes(setup);

    app_ = std::make_unique<AppController>(&logger_, folders_.logFile);
    app_->setDemoMode(setup.demoMode);
    bridge_ = std::make_unique<SettingsBridge>(settings, registry, folders_.settingsFile, &logger_);
    actions_ = builtin_actions();
    shortcuts_ = std::make_unique<ShortcutManager>(actions_, folders_.keymap, &logger_);
    bugReport_ = std::make_unique<BugReportClient>(bridge_.get(),
                                                   QString::fromStdString(core::version_string()));

    // The backend's name is a setting, so the bridge must exist by now. A factory in `setup` gets
    // the same name and replaces the built-in one.
    const std::string engineName =
        bridge_->value(QStringLiteral("audio.engine")).toString().toStdString();
    // The sound card is listed and opened beside the window: a slow device
    // never holds the first frame.
    audio_ = std::make_unique<AudioController>(setup.audioBackend
                                                   ? setup.audioBackend(engineName)
                                                   : engine::make_audio_backend(engineName),
                                               bridge_.get(), &logger_, eventLoopScheduler(),
                                               nullptr, AudioController::Start::besideWindow);
    instrument_ = std::make_unique<InstrumentController>(*audio_, logger_, bridge_.get());
    instrument_->setPatchesDirectory(folders_.patches);
    transport_ = std::make_unique<TransportController>(audio_.get(), &logger_, bridge_.get());
    project_ = std::make_unique<ProjectController>(*transport_, settings, logger_, folders_.projects,
                                                   folders_.exports, folders_.samples,
                                                   folders_.presets, folders_.instruments,
                                                   folders_.content);
    project_->setSettingsFile(folders_.settingsFile);
    // The raw bridge pointer stays valid for as long as project_ exists, since project_ is
    // destroyed before bridge_.
    project_->setSettingsSaver([bridge = bridge_.get()](std::string* reason) {
        return bridge->saveNow(reason);
    });

    // Unlocked is tested first and wins if both flags are set. This branch and the shared one
    // leave recoveryPending_ and sessionOpen_ false, so no recovery is offered and endSession()
    // does nothing.
    if (setup.dataFolderUnlocked) {
        warn(logger_, "app",
             QStringLiteral("this one keeps no recovery copy and leaves the recovery files in %1 "
                            "alone")
                 .arg(folders_.projects));
        project_->keepRecoveryApart();
        project_->setMessage(QCoreApplication::translate(
                                 "Program", "The data folder could not be locked, so this window "
                                            "keeps no recovery copy of unsaved work. Save often."),
                             true);
    } else if (setup.dataFolderShared) {
        // The other program's marker and copies are its own: this run neither
        // offers, sets aside nor removes them.
        const QString other = setup.dataFolderHolder > 0
                                  ? QStringLiteral("another Vireon Sound System (process %1)")
                                        .arg(setup.dataFolderHolder)
                                  : QStringLiteral("another Vireon Sound System");
        warn(logger_, "app",
             QStringLiteral("%1 is using the data folder %2; this one keeps no recovery copy and "
                            "leaves that program's recovery files alone")
                 .arg(other, folders_.data));
        project_->keepRecoveryApart();
    } else {
        // What this program's killed runs left; another program on the
        // folder would be writing its own.
        sweep_left_temporaries(sweptFolders(), setup.startedAt, logger_);
        // Decided before this run writes its own marker.
        recoveryPending_ =
            QFileInfo::exists(project_->sessionMarkerPath()) && project_->recoveryAvailable();
        project_->beginSession();
        sessionOpen_ = true;
    }
    if (recoveryPending_) {
        info(logger_, "app", QStringLiteral("unsaved work of an interrupted run can be recovered"));
        // The servers start before the window asks.
        project_->setRecoveryQuestionOpen(true);
    }

    midi_ = std::make_unique<MidiController>(engine::make_midi_backend(), *bridge_, *instrument_,
                                             logger_, project_.get());
    session_ = std::make_unique<SessionController>(*project_, *transport_, *audio_, logger_);
    node_ = std::make_unique<NodeController>(*project_, *audio_, logger_);
    keyScale_ = std::make_unique<ScaleController>();
    pulsor_ = std::make_unique<PulsorController>(*project_, *instrument_);
    cantora_ = std::make_unique<CantoraController>(*audio_, *instrument_, *project_, 44100);

    // The bridge shows secrets as empty text: the token is read from the store.
    if (store_.boolValue("api.enabled") && store_.textValue("api.token").empty()) {
        // Made only when the API is on and no token is stored, so an existing one is kept across
        // starts. It must be set before startIfEnabled() below, so that servers starting now find
        // it.
        bridge_->setValue(QStringLiteral("api.token"),
                          QString::fromStdString(api_server::make_api_token()));
    }
    // The servers, their handlers, their pump and the project-changed
    // notification exist whether or not the servers run.
    api_ = std::make_unique<api_server::ApiServices>(
        logger_, settings, api_server::ApiContext{project_.get(), transport_.get()});
    api_->startIfEnabled();

    // Control API clients hear of each finished export.
    QObject::connect(project_.get(), &ProjectController::renderResultsTaken, &connections_,
                     [this](const std::vector<RenderWorker::Outcome>& outcomes) {
                         api_->notifyRenderOutcomes(outcomes);
                     });
    // Connected last, so settings written during construction do not reach onSettingChanged().
    // connections_ is the last member declared and so the first destroyed, which cuts both lambdas
    // off before the services they use are gone.
    QObject::connect(bridge_.get(), &SettingsBridge::valueChanged, &connections_,
                     [this](const QString& id) { onSettingChanged(id); });
}

// The body runs before the members are destroyed, so project_ is still there to close the session.
Program::~Program() {
    endSession();
}

void Program::endSession() {
    // A caller may end the session early; the destructor's call then finds the flag cleared and
    // returns.
    if (!sessionOpen_) return;
    sessionOpen_ = false;
    project_->endSession(quitUnasked_);
}

// Saves and sets the flag but leaves the session open. endSession() has to come afterwards, since
// it passes the flag on once and ignores later calls.
void Program::quitUnasked() {
    project_->autoSave();
    quitUnasked_ = true;
}

// canonicalFilePath() resolves links and gives an empty string for a path that does not exist; the
// data folder is then listed as it was given.
QStringList Program::sweptFolders() const {
    // The data folder may be a link of the user's; no folder in it is
    // followed out of it.
    const QString data = QFileInfo(folders_.data).canonicalFilePath();
    const QString projects = folders_.projects;
    QStringList folders{data.isEmpty() ? folders_.data : data, projects,
                        projects + "/.recovery", projects + "/export-setups",
                        folders_.exports,        folders_.samples,
                        folders_.themes,         folders_.patches,
                        folders_.presets,        folders_.instruments};
    // Adds folders directly under projects, so song.versions becomes projects/song.versions. Links
    // are left out, so the sweep is not led to files elsewhere. A missing projects folder adds
    // nothing.
    for (const QString& versions :
         QDir(projects).entryList({QStringLiteral("*.versions")},
                                  QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        folders.append(projects + QLatin1Char('/') + versions);
    return folders;
}

void Program::loadThemes(const ProgramSetup& setup) {
    theme_ = std::make_unique<ThemeManager>();
    const int builtIn = theme_->loadThemesFrom(QStringLiteral(":/themes"));
    info(logger_, "ui", QStringLiteral("loaded %1 theme(s)").arg(builtIn));
    theme_->setFolders(folders_.themes, folders_.exports);
    const int own = theme_->reloadUserThemes();
    if (own > 0) info(logger_, "ui", QStringLiteral("loaded %1 of your own theme(s)").arg(own));
    for (const QString& problem : theme_->loadProblems()) warn(logger_, "ui", problem);

    // A theme from the command line is applied without writing the setting, and the stored choice
    // is not looked at.
    if (!setup.theme.isEmpty()) {
        theme_->setCurrentId(setup.theme);
        return;
    }
    applyStoredTheme();
}

// Reads store_ rather than the bridge because loadThemes() calls this before bridge_ is built.
void Program::applyStoredTheme() {
    const QString custom = QString::fromStdString(store_.textValue("appearance.custom_theme"));
    // A custom id that no loaded theme has, for example after its file was deleted, falls back to
    // appearance.theme; the stored id stays as it is.
    if (!custom.isEmpty() && theme_->themeIds().contains(custom))
        theme_->setCurrentId(custom);
    else
        theme_->setCurrentId(QString::fromStdString(store_.textValue("appearance.theme")));
}

void Program::onSettingChanged(const QString& id) {
    if (id == QLatin1String("appearance.theme")) {
        // Choosing a plain theme clears the custom one, which applyStoredTheme() would otherwise
        // prefer at the next start. If the bridge signals that write at once, this method runs
        // again for the custom id, finds it empty and applies appearance.theme; the outer call
        // then sets the same theme.
        if (!bridge_->value(QStringLiteral("appearance.custom_theme")).toString().isEmpty())
            bridge_->setValue(QStringLiteral("appearance.custom_theme"), QString());
        theme_->setCurrentId(bridge_->value(QStringLiteral("appearance.theme")).toString());
    } else if (id == QLatin1String("appearance.custom_theme")) {
        applyStoredTheme();
    } else if (id == QLatin1String("logging.level")) {
        core::LogLevel level{};
        // Text that parse_level() rejects leaves the logger at its present level.
        if (core::parse_level(bridge_->value(id).toString().toStdString(), level))
            logger_.setLevel(level);
    }
}

// The context does not take ownership of these objects, so QML that uses them must be gone before
// this Program is destroyed.
void Program::publish(QQmlContext* context) const {
    context->setContextProperty(QStringLiteral("theme"), theme_.get());
    context->setContextProperty(QStringLiteral("app"), app_.get());
    context->setContextProperty(QStringLiteral("settings"), bridge_.get());
    context->setContextProperty(QStringLiteral("shortcuts"), shortcuts_.get());
    context->setContextProperty(QStringLiteral("audio"), audio_.get());
    context->setContextProperty(QStringLiteral("instrument"), instrument_.get());
    context->setContextProperty(QStringLiteral("midi"), midi_.get());
    context->setContextProperty(QStringLiteral("transport"), transport_.get());
    context->setContextProperty(QStringLiteral("project"), project_.get());
    // A copy of the flag, not a live link: QML sees the value from the moment of publishing.
    context->setContextProperty(QStringLiteral("recoveryPending"), QVariant(recoveryPending_));
    context->setContextProperty(QStringLiteral("session"), session_.get());
    context->setContextProperty(QStringLiteral("node"), node_.get());
    context->setContextProperty(QStringLiteral("keyScale"), keyScale_.get());
    context->setContextProperty(QStringLiteral("pulsor"), pulsor_.get());
    context->setContextProperty(QStringLiteral("cantora"), cantora_.get());
    context->setContextProperty(QStringLiteral("bugReport"), bugReport_.get());
}

} // namespace vireon::app
