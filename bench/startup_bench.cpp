// links: vireon_program vireon_qmlplugin
// Start-up of the program to its first frame, headless (offscreen platform,
// silent audio backend), and its idle load.
// ProgramToFirstFrame: the program started as a process on an empty data
// folder; the figure is its own "first frame after N ms" (from main's first
// line: settings, Qt, log, crash handler, themes, services, controllers, the
// QML window and its first frame; not the loader's time before main).
// WindowToFirstFrame/tracks: in this process, from building the services on a
// fresh data folder to the window's first frame, with an empty project (0)
// or with a project of 16 tracks opened before the window loads (16); the
// application object and the QML types already exist.
// IdleCpu: the program with its window open and nothing playing, its CPU time
// over 10 s of wall time, as a percentage of one core.
#include "app/app_controller.h"
#include "app/program/program.h"
#include "app/project_controller.h"
#include "bench/project_rig.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "model/project_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

Q_IMPORT_QML_PLUGIN(Vireon_AppPlugin)

extern char** environ;

namespace {

using namespace vireon;
namespace fs = std::filesystem;

std::string programPath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "bin" / "vireon").string();
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeQuietSettings(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "settings.json")
        << R"({"format_version": 1, "values": {"audio.engine": "quiet"}})" << "\n";
}

pid_t spawnProgram(const std::vector<std::string>& args) {
    std::vector<std::string> argv{programPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int firstFrameMs(const fs::path& log) {
    static const std::regex pattern("first frame after ([0-9]+) ms");
    std::smatch match;
    const std::string text = readText(log);
    return std::regex_search(text, match, pattern) ? std::stoi(match[1]) : -1;
}

void ProgramToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir folder;
        const fs::path data = folder.path().toStdString();
        writeQuietSettings(data);
        const pid_t pid = spawnProgram({"--data-dir", data.string(), "--quit-after-ms", "3000"});
        int status = 0;
        ::waitpid(pid, &status, 0);
        const int ms = firstFrameMs(data / "logs" / "vireon.log");
        if (ms < 0) {
            state.SkipWithError("no first frame in the log");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}
BENCHMARK(ProgramToFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void WindowToFirstFrame(benchmark::State& state) {
    const bool withSong = state.range(0) > 0;
    // The song, written once as a project file.
    static QTemporaryDir songFolder;
    const QString songFile = songFolder.filePath("Sixteen tracks.virproj");
    if (withSong && !QFile::exists(songFile)) {
        std::string error;
        model::save_project_file(songFile.toStdString(), bench::songOf16Tracks(), &error, {});
    }
    for (auto _ : state) {
        QTemporaryDir folder;
        core::SettingsRegistry registry;
        core::Settings settings(registry);
        settings.setValue("audio.engine", std::string("quiet"));
        core::Logger logger;
        const app::ProgramFolders folders = app::program_folders(folder.path(), true, folder.path());
        if (withSong) {
            QDir().mkpath(folders.projects);
            QFile::copy(songFile, QDir(folders.projects).filePath("Sixteen tracks.virproj"));
        }
        QElapsedTimer timer;
        timer.start();
        auto program = std::make_unique<app::Program>(settings, registry, folders, logger,
                                                      app::ProgramSetup{});
        if (withSong && !program->project().openProject("Sixteen tracks.virproj"))
            state.SkipWithError("the song did not open");
        auto engine = std::make_unique<QQmlApplicationEngine>();
        program->publish(engine->rootContext());
        engine->load(QUrl(QStringLiteral("qrc:/Vireon/App/Main.qml")));
        auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().value(0));
        if (window == nullptr) {
            state.SkipWithError("no window");
            return;
        }
        QEventLoop loop;
        QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        program->app().setScriptedQuit(true);
        engine.reset();
        program.reset();
    }
}
BENCHMARK(WindowToFirstFrame)->Arg(0)->Arg(16)->UseManualTime()->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // Fields 14 and 15 of the file (utime, stime) are 11 and 12 after the name.
    const double ticks = std::stod(fields.at(11)) + std::stod(fields.at(12));
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void IdleCpu(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir folder;
        const fs::path data = folder.path().toStdString();
        writeQuietSettings(data);
        const pid_t pid = spawnProgram({"--data-dir", data.string(), "--quit-after-ms", "30000"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (firstFrameMs(data / "logs" / "vireon.log") < 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Let the start settle, then measure 10 s.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double before = cpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double after = cpuSeconds(pid);
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        state.counters["cpu_percent"] = (after - before) / 10.0 * 100.0;
        state.SetIterationTime(10.0);
    }
}
BENCHMARK(IdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
