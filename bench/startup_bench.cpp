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
// WindowToFirstFrame/24 opens the rig (16 tracks x 24 four-bar
// clips) instead. RigFirstFrame/used: the same, cold: each repetition is a fresh
// process (this program run again), timed from its main's first line, on a
// fresh data folder (0: the first run, which writes the ready-made kit) or on
// one an earlier run left (1).
// RigIdleResident/view: a fresh process with the rig open, idle
// until its resident memory has stopped growing (8 s within 2 MiB, at least
// 10 s after the first frame): `rss_mib` and `hwm_mib` from /proc/self/status,
// `settled_s` the seconds that took; view 0 shows the Timeline, 1 the
// Session view.
#include "bench/peak_memory.h"
#include "bench/program_window.h"
#include "bench/project_rig.h"
#include "program/main_window.h"
#include "services/content/one_shot_library.h"
#include "model/project_file.h"
#include "program/program.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMetaObject>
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
#include <cstdio>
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
        << R"({"format_version": 1, "values": {"audio.engine": "quiet"}})"
        << "\n";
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

// The song of WindowToFirstFrame's argument, written once as a project file.
QString songFileFor(int tracks, int activeView) {
    static QTemporaryDir songFolder;
    const QString file =
        songFolder.filePath(QStringLiteral("Song %1 %2.virproj").arg(tracks).arg(activeView));
    if (!QFile::exists(file)) {
        model::Project song = tracks == 24 ? bench::songOf16x24() : bench::songOf16Tracks();
        song.activeView = activeView;
        std::string error;
        model::save_project_file(file.toStdString(), song, &error, {});
    }
    return file;
}

// The program's services and window on a fresh data folder with `songFile`
// open (none when empty), up to its first frame.
struct OpenWindow : bench::ProgramWindow {
    QString error;

    explicit OpenWindow(const QString& songFile, const QString& dataFolder = {})
        : bench::ProgramWindow(bench::ProgramWindowOptions{songFile, false, true, dataFolder}) {
        if (!songFile.isEmpty() && !openSong()) error = "the song did not open";
        if (load() == nullptr) {
            error = "no window";
            return;
        }
        QEventLoop loop;
        QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

// This program run again as the measured process; its last output line.
std::string runChild(const std::vector<std::string>& args) {
    std::error_code ec;
    std::vector<std::string> argv{fs::read_symlink("/proc/self/exe", ec).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const auto start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// The child's side, with the song file to open: "frame <file> [<data folder>]"
// prints the milliseconds from main's start to the first frame; "idle <file>"
// prints "<rss> <hwm> <settled seconds>".
int childMain(const QElapsedTimer& sinceMain, const std::vector<std::string>& args) {
    if (args.size() < 2) return 1;
    OpenWindow window(QString::fromStdString(args[1]),
                      args.size() > 2 ? QString::fromStdString(args[2]) : QString());
    if (!window.error.isEmpty()) return 1;
    const qint64 firstFrame = sinceMain.elapsed();
    if (args[0] == "frame") {
        std::printf("%lld\n", static_cast<long long>(firstFrame));
        return 0;
    }
    // The window shows the view the song was saved in.
    if (window.project().document().activeView == 1)
        QMetaObject::invokeMethod(window.engine->rootObjects().value(0), "setView",
                                  Q_ARG(QVariant, QVariant(QStringLiteral("session"))));
    QElapsedTimer idle;
    idle.start();
    std::vector<double> samples; // VmRSS once a second
    for (;;) {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        samples.push_back(bench::status_mib("VmRSS"));
        const std::size_t n = samples.size();
        const bool settled = n >= 10 && samples[n - 1] - samples[n - 9] < 2.0;
        if (settled || idle.elapsed() > 300000) break;
    }
    std::printf("%.1f %.1f %.1f\n", bench::status_mib("VmRSS"), bench::status_mib("VmHWM"),
                idle.elapsed() / 1000.0);
    std::fflush(stdout);
    return 0;
}

void RigFirstFrame(benchmark::State& state) {
    const bool used = state.range(0) == 1;
    for (auto _ : state) {
        // A data folder that an earlier run left: its ready-made kit written.
        QTemporaryDir data;
        std::vector<std::string> args{"--rig-child", "frame", songFileFor(24, 0).toStdString()};
        if (used) {
            const app::ProgramFolders folders = app::program_folders(data.path(), true, data.path());
            if (!services::write_default_kit_samples(folders.samples.toStdString(), nullptr)) {
                state.SkipWithError("no kit");
                return;
            }
            args.push_back(data.path().toStdString());
        }
        const std::string line = runChild(args);
        if (line.empty()) {
            state.SkipWithError("the child did not report");
            return;
        }
        state.SetIterationTime(std::stod(line) / 1000.0);
    }
}
BENCHMARK(RigFirstFrame)
    ->ArgName("used_data_folder")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void RigIdleResident(benchmark::State& state) {
    for (auto _ : state) {
        const std::string line =
            runChild({"--rig-child", "idle",
                      songFileFor(24, static_cast<int>(state.range(0))).toStdString()});
        double rss = 0.0, hwm = 0.0, settled = 0.0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &rss, &hwm, &settled) != 3) {
            state.SkipWithError("the child did not report");
            return;
        }
        state.counters["rss_mib"] = rss;
        state.counters["hwm_mib"] = hwm;
        state.counters["settled_s"] = settled;
        state.SetIterationTime(settled);
    }
}
BENCHMARK(RigIdleResident)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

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
BENCHMARK(ProgramToFirstFrame)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void WindowToFirstFrame(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    const QString songFile = tracks > 0 ? songFileFor(tracks, 0) : QString();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        OpenWindow window(songFile);
        if (!window.error.isEmpty()) {
            state.SkipWithError(window.error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(WindowToFirstFrame)
    ->Arg(0)
    ->Arg(16)
    ->Arg(24)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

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
    QElapsedTimer sinceMain;
    sinceMain.start();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The controls the program shows.
    qputenv("QT_QUICK_CONTROLS_STYLE", vireon::app::kControlsStyle);
    QGuiApplication app(argc, argv);
    if (argc > 2 && std::string(argv[1]) == "--rig-child")
        return childMain(sinceMain, std::vector<std::string>(argv + 2, argv + argc));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
