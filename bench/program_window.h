#pragma once

// The program as the window benchmarks run it: its services and controllers
// on a fresh data folder with the silent backend, a song file copied into
// its projects folder when one is given, and the real Main.qml window over
// them on the offscreen platform. A benchmark that links this links
// vireon_program and vireon_qmlplugin, and imports the QML plugin itself.

#include "app/app_controller.h"
#include "program/main_window.h"
#include "program/program.h"
#include "app/project_controller.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <string>

namespace vireon::bench {

struct ProgramWindowOptions {
    QString songFile;       // copied into the projects folder as kSongName; none when empty
    bool demoMode = false;  // as a demo switch on the command line would set it
    bool autoSave = true;   // the setting project.auto_save
    QString dataFolder;     // the data folder; a fresh temporary one when empty
};

class ProgramWindow {
public:
    static constexpr const char* kSongName = "Song.virproj";

    explicit ProgramWindow(const ProgramWindowOptions& options = {}) {
        settings.setValue("audio.engine", std::string("quiet"));
        if (!options.autoSave) settings.setValue("project.auto_save", false);
        const QString data = options.dataFolder.isEmpty() ? folder.path() : options.dataFolder;
        const app::ProgramFolders folders = app::program_folders(data, true, data);
        if (!options.songFile.isEmpty()) {
            QDir().mkpath(folders.projects);
            QFile::copy(options.songFile,
                        QDir(folders.projects).filePath(QString::fromLatin1(kSongName)));
        }
        app::ProgramSetup setup;
        setup.demoMode = options.demoMode;
        program = std::make_unique<app::Program>(settings, registry, folders, logger, setup);
    }
    ~ProgramWindow() {
        program->app().setScriptedQuit(true);
        if (window != nullptr) window->setProperty("allowClose", true);
        engine.reset();
        settle();
        program.reset();
    }
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    app::ProjectController& project() { return program->project(); }

    // Opens the song copied in at construction.
    bool openSong() { return project().openProject(QString::fromLatin1(kSongName)); }

    // Loads Main.qml over the controllers; the window, or null when it failed.
    QQuickWindow* load() {
        engine = std::make_unique<QQmlApplicationEngine>();
        program->publish(engine->rootContext());
        int exitCode = -1;
        window = app::load_main_window(*engine, QUrl(QStringLiteral("qrc:/Vireon/App/Main.qml")),
                                       exitCode);
        return window;
    }

    // The events waiting, then the next frame or `waitMs`, whichever comes first.
    void nextFrame(int waitMs) {
        QCoreApplication::processEvents();
        if (window == nullptr) return;
        QEventLoop loop;
        QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // The events waiting and the objects whose deletion they posted.
    void settle() {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    // The event loop for `ms` (timers, background results, renders).
    static void wait(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    QTemporaryDir folder;
    core::SettingsRegistry registry;
    core::Settings settings{registry};
    core::Logger logger;
    std::unique_ptr<app::Program> program;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};

} // namespace vireon::bench
