// The program: finds its data folder, loads the settings, parses the command
// line, builds the services and controllers, publishes them to the QML
// window and runs until the window closes, SIGTERM or SIGINT.
#include "app/app_controller.h"
#include "app/data_folder.h"
#include "app/project_controller.h"
#include "core/build_info.h"
#include "core/crash_reporter.h"
#include "core/file_sink.h"
#include "core/folder_lock.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "program/command_line.h"
#include "program/demo.h"
#include "program/main_window.h"
#include "program/program.h"
#include "program/quit_signals.h"
#include "services/content/one_shot_library.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QTranslator>
#include <QtQml/qqmlextensionplugin.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

// Start-up follows an order its parts depend on. Settings are read before the application object
// is built, because the interface scale and the platform reach Qt through environment variables it
// reads at construction. Logging starts after the command line is parsed; the crash handler, the
// folder lock and the controllers follow, and the QML window comes last. The first frame then sets
// off the demo steps and the screenshot. After the event loop the session is ended, and the QML
// engine is destroyed while the objects it refers to still exist.
Q_IMPORT_QML_PLUGIN(Vireon_AppPlugin)

namespace {

using vireon::core::Logger;
using vireon::core::LogLevel;

void log(LogLevel level, const char* category, const QString& text) {
    Logger::instance().log(level, category, text.toStdString());
}

// encodeName gives the bytes Qt itself uses for file names, so both libraries mean the same file
// when a name is not plain ASCII.
std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// "1.25" for 125: up to 6 significant digits, shortest form.
void applyUiScale(std::int64_t uiScale) {
    // Has to run before QGuiApplication is built. A QT_SCALE_FACTOR from the environment wins over
    // the setting, and at 100 the variable is left unset.
    if (uiScale == 100 || !qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) return;
    qputenv("QT_SCALE_FACTOR", QByteArray::number(static_cast<double>(uiScale) / 100.0, 'g', 6));
}

// Tries the full code, then its first two letters: "de_DE" looks for vireon_de_DE and then
// vireon_de. Without an option the system's language is used and a missing file passes silently;
// only a language asked for by name is worth a warning. The application keeps a pointer to the
// translator, which is why the caller owns it.
void installTranslation(QGuiApplication& app, QTranslator& translator, const QString& option,
                        const QString& folder) {
    const QString code = option.isEmpty() ? QLocale::system().name() : option;
    for (const QString& candidate : {code, code.left(2)}) {
        if (candidate.isEmpty()) continue;
        if (!translator.load(QStringLiteral("vireon_") + candidate, folder)) continue;
        app.installTranslator(&translator);
        log(LogLevel::Info, "i18n",
            QStringLiteral("interface language %1 from %2, sample: Timeline -> %3")
                .arg(code, folder, QCoreApplication::translate("Main", "Timeline")));
        return;
    }
    if (!option.isEmpty())
        log(LogLevel::Warn, "i18n",
            QStringLiteral("no translation file for \"%1\" in %2 - showing the original text")
                .arg(code, folder));
}

// Help, version and the one-shot library need no window: without a display
// they run on the offscreen platform.
void needNoDisplay(int argc, char* argv[]) {
    // A platform or display already named in the environment is left in charge.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // The export option is matched by its beginning, so "--export-one-shots=folder" counts
        // too. The raw arguments are searched because the platform has to be settled before the
        // application object, and thus the parser, can be used.
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
            arg == "--version" || arg.startsWith("--export-one-shots")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            return;
        }
    }
}

// Text that is not a whole decimal number gives 0, as does one too large for int, so
// --demo-menu=abc opens menu 0.
int toInt(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // Started first so that the time reported for the first frame covers the whole start-up.
    QElapsedTimer startTimer;
    startTimer.start();
    const std::time_t startedAt = std::time(nullptr);

    // The data folder comes from the raw arguments: settings are read before
    // the application object exists.
    const QString dataFolder = vireon::app::data_folder(
        QDir::fromNativeSeparators(vireon::app::prescan_data_dir(argc, argv)));
    // Comes before the log file and the lock are set up in this folder: the private mode applies
    // only to a folder created here, not to one that already exists.
    vireon::app::make_private_folder(dataFolder);
    const QString settingsFile = dataFolder + QStringLiteral("/settings.json");
    const QString logFile = dataFolder + QStringLiteral("/logs/vireon.log");

    vireon::core::SettingsRegistry registry;
    vireon::core::Settings settings(registry);
    // The log file is not open yet, so the messages wait in the report and are logged further
    // down.
    const vireon::core::LoadReport loadReport = settings.load(fsPath(settingsFile));
    applyUiScale(settings.intValue("appearance.ui_scale"));

    needNoDisplay(argc, argv);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Vireon"));
    QGuiApplication::setApplicationName(QStringLiteral("Vireon Sound System"));
    QGuiApplication::setApplicationVersion(QString::fromStdString(vireon::core::version_string()));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vireon-256.png")));
    // The style has to be chosen before any QML that uses the controls is loaded.
    QQuickStyle::setStyle(QString::fromLatin1(vireon::app::kControlsStyle));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vireon Sound System"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions(vireon::app::program_options());
    // Ends the process itself for --help, --version and unknown options, so those runs never get
    // as far as opening the log file.
    parser.process(app);

    Logger& logger = Logger::instance();
    logger.addSink(std::make_shared<vireon::core::FileSink>(fsPath(logFile), 5242880, 3));
    vireon::core::LogLevel level{};
    // A level name that cannot be parsed leaves the logger at the level it had.
    if (vireon::core::parse_level(settings.textValue("logging.level"), level)) logger.setLevel(level);
    log(LogLevel::Info, "app",
        QStringLiteral("Vireon Sound System %1 starting")
            .arg(QString::fromStdString(vireon::core::version_string())));
    for (const std::string& warning : loadReport.messages)
        logger.log(LogLevel::Warn, "settings", warning);

    const bool dataDirGiven = parser.isSet(QStringLiteral("data-dir"));
    const vireon::app::ProgramFolders folders = vireon::app::program_folders(
        dataFolder, dataDirGiven, QCoreApplication::applicationDirPath());

    // Returns before the crash handler, the folder lock and the window are set up, so an export
    // can run beside an open program. The exit code is 2 without a folder, 1 when writing fails
    // and 0 on success.
    if (parser.isSet(QStringLiteral("export-one-shots"))) {
        const QString folder = parser.value(QStringLiteral("export-one-shots"));
        if (folder.isEmpty()) {
            log(LogLevel::Error, "samples", QStringLiteral("--export-one-shots needs a folder"));
            return 2;
        }
        std::string error;
        if (!vireon::services::export_one_shot_library(fsPath(folder), &error)) {
            log(LogLevel::Error, "samples",
                QStringLiteral("could not write the one-shot library: ") +
                    QString::fromStdString(error));
            return 1;
        }
        log(LogLevel::Info, "samples", QStringLiteral("one-shot library written to ") + folder);
        return 0;
    }

    QTranslator translator;
    installTranslation(app, translator, parser.value(QStringLiteral("lang")).trimmed(),
                       folders.translations);

    vireon::core::CrashHandlerOptions crashOptions;
    crashOptions.folder = fsPath(folders.crashes);
    crashOptions.appVersion = vireon::core::version_string();
    crashOptions.logger = &logger;
    vireon::core::install_crash_handler(crashOptions);
    if (const int reports = vireon::core::count_crash_reports(crashOptions.folder); reports > 0)
        log(LogLevel::Warn, "app",
            QStringLiteral("%1 crash report(s) from earlier runs are in %2")
                .arg(reports)
                .arg(folders.crashes));

    const vireon::core::ActionScope startupScope("Application startup", logger);

    // One program per data folder and per projects folder (which two data
    // folders may share): a second one, or one that cannot lock them, runs
    // apart from the recovery files. The lock is held until main returns.
    std::error_code noProjects;
    // The error code overload keeps a failure from throwing; start-up goes on and the lock below
    // reports its own outcome.
    std::filesystem::create_directories(fsPath(folders.projects), noProjects);
    const vireon::core::FolderLock folderLock(
        std::vector<std::filesystem::path>{fsPath(dataFolder), fsPath(folders.projects)});
    if (folderLock.outcome() == vireon::core::FolderLock::Outcome::Unavailable)
        log(LogLevel::Warn, "app",
            QStringLiteral("the data folder could not be locked (%1); this program keeps away "
                           "from the recovery files as a second one would")
                .arg(QString::fromStdString(folderLock.reason())));

    // Both flags stay false when this program got the lock itself. At most one of them is true, as
    // they test for different outcomes.
    vireon::app::ProgramSetup setup;
    setup.dataFolderShared =
        folderLock.outcome() == vireon::core::FolderLock::Outcome::HeldByAnother;
    setup.dataFolderUnlocked =
        folderLock.outcome() == vireon::core::FolderLock::Outcome::Unavailable;
    setup.dataFolderHolder = folderLock.holder();
    setup.startedAt = startedAt;
    setup.theme = parser.value(QStringLiteral("theme"));
    for (const QString& name : vireon::app::demo_mode_options())
        setup.demoMode = setup.demoMode || parser.isSet(name);
    vireon::app::Program program(settings, registry, folders, logger, setup);

    // Leaves the event loop rather than the process, so the code after exec(), endSession among
    // it, still runs. The session is marked before exit() is called.
    vireon::app::install_quit_signals(&app, [&program](int signal) {
        log(LogLevel::Info, "app",
            QStringLiteral("asked to quit by %1").arg(signal == SIGTERM ? "SIGTERM" : "SIGINT"));
        program.quitUnasked();
        program.app().setScriptedQuit(true);
        QCoreApplication::exit(0);
    });

    // -1 means no override. Only a value above 0 replaces the event loop's exit code at the end; a
    // screenshot that cannot be saved sets 2.
    int exitOverride = -1;
    auto engine = std::make_unique<QQmlApplicationEngine>();
    // The context is filled before Main.qml is loaded, because its bindings look up these objects
    // as they are first evaluated.
    program.publish(engine->rootContext());
    QQuickWindow* window = vireon::app::load_main_window(
        *engine, QUrl(QStringLiteral("qrc:/Vireon/App/Main.qml")), exitOverride);

    if (window != nullptr) {
        vireon::app::fit_window_to_screen(window);
        // Functions written in QML take untyped parameters as QVariant, so the number has to be
        // wrapped for the call to match.
        if (parser.isSet(QStringLiteral("demo-menu")))
            QMetaObject::invokeMethod(window, "openMenu",
                                      Q_ARG(QVariant, toInt(parser.value("demo-menu"))));
        if (parser.isSet(QStringLiteral("settings-page")))
            QMetaObject::invokeMethod(window, "openSettings",
                                      Q_ARG(QVariant, parser.value("settings-page")));
        // Runs for the first frame only. frameSwapped may be emitted on the render thread; with
        // the application as context, the automatic connection brings the work back to the main
        // thread. The lambdas refer to locals of main, which outlive the event loop.
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &app,
            [&] {
                // The frame's size is known once the window is shown.
                vireon::app::fit_window_to_screen(window);
                const int ms = static_cast<int>(startTimer.elapsed());
                program.app().setStartupMs(ms);
                log(LogLevel::Info, "app", QStringLiteral("first frame after %1 ms").arg(ms));
                Q_EMIT program.app().logChanged();
                vireon::app::run_demo_steps(program, window, parser);
                if (!parser.isSet(QStringLiteral("screenshot"))) return;
                // The wait gives the demo steps just run time to show in the window before the
                // picture is taken.
                QTimer::singleShot(600, &app, [&] {
                    const QString path = parser.value(QStringLiteral("screenshot"));
                    const bool saved = vireon::app::settled_picture(window).save(path);
                    log(LogLevel::Info, "app",
                        (saved ? QStringLiteral("screenshot saved to ")
                               : QStringLiteral("screenshot FAILED for ")) +
                            path);
                    if (!saved) exitOverride = 2;
                    program.app().setScriptedQuit(true);
                    QCoreApplication::exit(saved ? 0 : 2);
                });
            },
            static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::SingleShotConnection));
    }

    // Counts from here, not from the first frame, and works without a window. A value that is not
    // a number becomes 0 and quits as soon as the event loop runs.
    if (parser.isSet(QStringLiteral("quit-after-ms"))) {
        QTimer::singleShot(toInt(parser.value(QStringLiteral("quit-after-ms"))), &app, [&program] {
            program.app().setScriptedQuit(true);
            QCoreApplication::quit();
        });
    }

    int code = QGuiApplication::exec();

    program.endSession();
    log(LogLevel::Info, "app", QStringLiteral("Vireon Sound System closed"));
    if (exitOverride > 0) code = exitOverride;
    // The QML objects refer to what program published, so the engine has to go before program
    // does.
    engine.reset();
    return code;
}
