// The program as a user or a script starts it: command line, start-up and
// shut-down, folders and permissions, screenshots, timed quits, signals and
// the recovery prompt after a killed run. Each run has its own data folder,
// the silent audio backend and Qt's offscreen platform.
#include "core/build_info.h"
#include "tests/core/temp_folder.h"
#include "tests/program/program_run.h"

#include <QByteArray>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vireon::testing {
namespace {

namespace fs = std::filesystem;

class ProgramRunTest : public ::testing::Test {
protected:
    ProgramRunTest() { writeSettings(R"({"audio.engine": "quiet"})"); }

    void writeSettings(const std::string& values) {
        fs::create_directories(data());
        std::ofstream(data() / "settings.json")
            << R"({"format_version": 1, "values": )" << values << "}\n";
    }

    fs::path data() const { return folder.path() / "data"; }
    std::string dataArg() const { return data().string(); }
    std::string log() const { return read_text(data() / "logs" / "vireon.log"); }
    QJsonObject storedValues() const {
        const QByteArray text = QByteArray::fromStdString(read_text(data() / "settings.json"));
        return QJsonDocument::fromJson(text).object().value("values").toObject();
    }

    // Runs to the end; the test fails when it hangs.
    ProgramRun& run(std::vector<std::string> args, int timeoutMs = 90000) {
        runs.emplace_back(std::make_unique<ProgramRun>(folder.path(), std::move(args)));
        EXPECT_TRUE(runs.back()->wait(timeoutMs)) << "the program did not end";
        return *runs.back();
    }

    core::testing::TempFolder folder;
    std::vector<std::unique_ptr<ProgramRun>> runs;
};

std::vector<std::string> helpOptionNames(const std::string& help) {
    std::vector<std::string> names;
    const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?--([a-z0-9-]+)"),
                                    QRegularExpression::MultilineOption);
    auto it = option.globalMatch(QString::fromStdString(help));
    while (it.hasNext()) names.push_back(it.next().captured(1).toStdString());
    return names;
}

TEST_F(ProgramRunTest, HelpListsTheOptionsInRegistrationOrder) {
    ProgramRun& help = run({"--help"});
    EXPECT_EQ(help.code(), 0);
    const std::vector<std::string> names = helpOptionNames(help.out());
    // The 47 after Qt's own --help, --help-all and --version.
    ASSERT_EQ(names.size(), 50u) << help.out();
    EXPECT_EQ(names[0], "help");
    EXPECT_EQ(names[2], "version");
    const std::vector<std::string> general{"screenshot", "quit-after-ms", "theme", "data-dir",
                                           "settings-page", "lang", "demo-menu", "demo-error"};
    for (std::size_t i = 0; i < general.size(); ++i) EXPECT_EQ(names[3 + i], general[i]);
    EXPECT_EQ(names[47], "demo-shortcuts");
    EXPECT_EQ(names[48], "export-one-shots");
    EXPECT_EQ(names[49], "demo-audition");
    EXPECT_NE(help.out().find("Vireon Sound System"), std::string::npos);
    // Help ends the process before any service starts.
    EXPECT_FALSE(fs::exists(data() / "logs"));
}

TEST_F(ProgramRunTest, VersionPrintsTheBuildVersion) {
    ProgramRun& version = run({"--version"});
    EXPECT_EQ(version.code(), 0);
    EXPECT_NE(version.out().find(core::version_string()), std::string::npos) << version.out();
}

TEST_F(ProgramRunTest, UnknownOptionEndsWithTheParsersError) {
    ProgramRun& wrong = run({"--data-dir", dataArg(), "--no-such-option"});
    EXPECT_NE(wrong.code(), 0);
    EXPECT_NE(wrong.err().find("no-such-option"), std::string::npos) << wrong.err();
}

TEST_F(ProgramRunTest, OneShotLibraryNeedsAFolderAndKeepsExistingFiles) {
    ProgramRun& empty = run({"--data-dir", dataArg(), "--export-one-shots", ""});
    EXPECT_EQ(empty.code(), 2);
    EXPECT_NE(log().find("--export-one-shots needs a folder"), std::string::npos) << log();

    const fs::path shots = folder.path() / "shots";
    ProgramRun& first = run({"--data-dir", dataArg(), "--export-one-shots", shots.string(),
                             "--demo-project", "--screenshot", (folder.path() / "x.png").string()});
    EXPECT_EQ(first.code(), 0);
    std::set<std::string> written;
    fs::path any;
    for (const auto& entry : fs::recursive_directory_iterator(shots)) {
        if (entry.path().extension() != ".wav") continue;
        written.insert(entry.path().string());
        any = entry.path();
    }
    EXPECT_GE(written.size(), 40u);
    EXPECT_NE(log().find("one-shot library written to " + shots.string()), std::string::npos);
    // No window: no first frame, no screenshot, no services.
    EXPECT_EQ(log().find("first frame after"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.path() / "x.png"));
    EXPECT_FALSE(fs::exists(data() / "projects"));

    std::ofstream(any, std::ios::trunc) << "mine";
    ProgramRun& again = run({"--data-dir", dataArg(), "--export-one-shots", shots.string()});
    EXPECT_EQ(again.code(), 0);
    EXPECT_EQ(read_text(any), "mine");
}

// Both forms of --data-dir put every file of the run into that folder.
TEST_F(ProgramRunTest, BothDataDirFormsGiveTheSameFolders) {
    for (const bool joined : {false, true}) {
        const fs::path other = folder.path() / (joined ? "joined" : "apart");
        fs::create_directories(other);
        std::ofstream(other / "settings.json")
            << R"({"format_version": 1, "values": {"audio.engine": "quiet"}})" << "\n";
        std::vector<std::string> args{"--quit-after-ms", "0"};
        if (joined)
            args.push_back("--data-dir=" + other.string());
        else
            args.insert(args.end(), {"--data-dir", other.string()});
        ProgramRun& once = run(args);
        EXPECT_EQ(once.code(), 0) << once.err();
        EXPECT_TRUE(fs::exists(other / "logs" / "vireon.log")) << joined;
        EXPECT_TRUE(fs::exists(other / "projects")) << joined;
        EXPECT_TRUE(fs::exists(other / "samples")) << joined;
    }
}

TEST_F(ProgramRunTest, QuitAfterMsThatIsNotANumberQuitsAtOnce) {
    ProgramRun& quick = run({"--data-dir", dataArg(), "--quit-after-ms", "abc"}, 60000);
    EXPECT_EQ(quick.code(), 0) << quick.err();
    const std::string text = log();
    EXPECT_NE(text.find("Vireon Sound System closed"), std::string::npos) << text;
}

TEST_F(ProgramRunTest, StartsAndClosesWithItsLogLinesAndPrivateFiles) {
    ProgramRun& once = run({"--data-dir", dataArg(), "--quit-after-ms", "0"});
    EXPECT_EQ(once.code(), 0) << once.err();
    const std::string text = log();
    const std::string firstLine = text.substr(0, text.find('\n'));
    EXPECT_NE(firstLine.find("Vireon Sound System " + core::version_string() + " starting"),
              std::string::npos)
        << firstLine;
    EXPECT_NE(text.rfind("Vireon Sound System closed"), std::string::npos);
    EXPECT_EQ(text.find("listening"), std::string::npos);
    // Off by default: no token is made and nothing is stored.
    EXPECT_FALSE(storedValues().contains("api.token"));
    // A clean end leaves no session marker behind.
    EXPECT_FALSE(fs::exists(data() / "projects" / ".session-running"));
}

TEST_F(ProgramRunTest, NewDataFolderIsOwnerOnly) {
    const fs::path fresh = folder.path() / "fresh" / "Vireon";
    ProgramRun& once = run({"--data-dir", fresh.string(), "--quit-after-ms", "0"});
    EXPECT_EQ(once.code(), 0) << once.err();
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ProgramRunTest, ApiOnMakesAPrivateTokenThatNoLogLineShows) {
    writeSettings(R"({"audio.engine": "quiet", "api.enabled": true, "api.port": 1, "api.osc.port": 1})");
    ProgramRun& once = run({"--data-dir", dataArg(), "--quit-after-ms", "0"});
    EXPECT_EQ(once.code(), 0) << once.err();
    const QString token = storedValues().value("api.token").toString();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(token).hasMatch()) << token.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat((data() / "settings.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(log().find(token.toStdString()), std::string::npos);
    EXPECT_EQ(once.out().find(token.toStdString()), std::string::npos);
    EXPECT_EQ(once.err().find(token.toStdString()), std::string::npos);

    // A stored token is kept as it is.
    ProgramRun& again = run({"--data-dir", dataArg(), "--quit-after-ms", "0"});
    EXPECT_EQ(again.code(), 0);
    EXPECT_EQ(storedValues().value("api.token").toString(), token);
}

TEST_F(ProgramRunTest, ScreenshotSavesTheWindowAfterTheFirstFrame) {
    const fs::path shot = folder.path() / "shot.png";
    ProgramRun& once = run({"--data-dir", dataArg(), "--screenshot", shot.string()});
    EXPECT_EQ(once.code(), 0) << once.err();
    const QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 1320);
    EXPECT_EQ(image.height(), 860);
    const std::string text = log();
    const auto frame = text.find("first frame after ");
    const auto saved = text.find("screenshot saved to " + shot.string());
    ASSERT_NE(frame, std::string::npos) << text;
    ASSERT_NE(saved, std::string::npos) << text;
    EXPECT_LT(frame, saved);
    EXPECT_LT(saved, text.find("Vireon Sound System closed"));
}

// A FIFO in the log's place (or a link to one) is neither written nor read:
// the window shows and the screenshot ends the run.
TEST_F(ProgramRunTest, FifoInTheLogsPlaceNeverHoldsTheFirstFrame) {
    fs::create_directories(data() / "logs");
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    for (const bool throughLink : {false, true}) {
        fs::remove(data() / "logs" / "vireon.log");
        if (throughLink)
            fs::create_symlink(folder.path() / "pipe", data() / "logs" / "vireon.log");
        else
            ASSERT_EQ(::mkfifo((data() / "logs" / "vireon.log").c_str(), 0600), 0);
        const fs::path shot = folder.path() / "shot.png";
        fs::remove(shot);
        ProgramRun& once = run({"--data-dir", dataArg(), "--screenshot", shot.string()}, 30000);
        EXPECT_EQ(once.code(), 0) << once.err();
        EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull()) << throughLink;
    }
}

// Patch files of 40,000 and 200,000 modules and a keymap holding a key of
// 100 MB are no files anyone made: they are refused, with their reasons, and
// the window shows. Reading them once held the first frame for seconds and
// minutes.
TEST_F(ProgramRunTest, HugeFilesReadAtStartAreRefusedAndTheWindowShows) {
    {
        std::ofstream out(data() / "keymap.json");
        out << R"({"format": "vireon-keymap", "format_version": 1, "bindings": {"app.help": [")"
            << std::string(std::size_t{100} << 20, 'F') << "\"]}}\n";
    }
    // Patch files of tens of thousands of modules: one too large to be a
    // patch, and two small enough to read whose modules are past the bound.
    const std::string tooLarge = "cannot open " + (data() / "patches" / "many.virpatch").string() +
                                 ": the file is too large";
    const std::string tooMany = "the patch has more than 4096 modules";
    const struct {
        const char* file;
        int modules;
        bool spacious;
        const std::string& reason;
    } patches[] = {
        {"many.virpatch", 200000, true, tooLarge},
        {"dense.virpatch", 200000, false, tooMany},
        {"forty.virpatch", 40000, false, tooMany},
    };
    fs::create_directories(data() / "patches");
    for (const auto& p : patches) {
        std::ofstream out(data() / "patches" / p.file);
        out << R"({"format": "vireon-patch", "format_version": 1, "name": ")" << p.file
            << R"(", "nodes": [)";
        for (int id = 0; id < p.modules; ++id) {
            if (id > 0) out << ',';
            if (p.spacious)
                out << R"(
    {"device": "vireon.mod.vca", "id": )"
                    << id << R"(, "label": "Stage", "parameters": {"gain": 1.0}})";
            else
                out << R"({"id":)" << id << R"(,"device":"vireon.mod.vca"})";
        }
        out << R"(], "connections": [], "output": 0})" << '\n';
    }
    ASSERT_GT(fs::file_size(data() / "patches" / "many.virpatch"), std::uintmax_t{16} << 20);
    ASSERT_LT(fs::file_size(data() / "patches" / "dense.virpatch"), std::uintmax_t{8} << 20);
    const fs::path shot = folder.path() / "shot.png";
    ProgramRun& once = run({"--data-dir", dataArg(), "--screenshot", shot.string()}, 30000);
    EXPECT_EQ(once.code(), 0) << once.err();
    EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull());
    for (const auto& p : patches)
        EXPECT_NE(log().find("patch file skipped: " + std::string(p.file) + ": " + p.reason),
                  std::string::npos)
            << p.file << "\n"
            << log();
    EXPECT_NE(log().find("keymap file could not be read (the file is too large)"),
              std::string::npos);
}

TEST_F(ProgramRunTest, ScreenshotToAnUnwritablePathEndsWithTwo) {
    const fs::path shot = folder.path() / "no-such-folder" / "shot.png";
    ProgramRun& once = run({"--data-dir", dataArg(), "--screenshot", shot.string()});
    EXPECT_EQ(once.code(), 2);
    EXPECT_NE(log().find("screenshot FAILED for " + shot.string()), std::string::npos) << log();
    EXPECT_NE(log().find("Vireon Sound System closed"), std::string::npos);
}

// Unsaved demo edits never hold a scripted run at the save question.
TEST_F(ProgramRunTest, ScriptedQuitWithUnsavedChangesNeverAsks) {
    ProgramRun& once = run({"--data-dir", dataArg(), "--demo-mixer", "--quit-after-ms", "1500"});
    EXPECT_EQ(once.code(), 0) << once.err();
    EXPECT_NE(log().find("Vireon Sound System closed"), std::string::npos);
}

// A signal quits without asking about the demo's unsaved work: its copy is
// offered at the next start, as after a crash (the SIGINT run is the
// SIGTERM run's next start).
TEST_F(ProgramRunTest, TermAndIntQuitCleanlyAndTheNextStartOffersTheUnsavedWork) {
    for (const int signal : {SIGTERM, SIGINT}) {
        ProgramRun running(folder.path(), {"--data-dir", dataArg(), "--demo-mixer",
                                           "--quit-after-ms", "120000"});
        ASSERT_TRUE(ProgramRun::until([&] { return log().find("first frame after") != std::string::npos; }))
            << log();
        EXPECT_TRUE(fs::exists(data() / "projects" / ".session-running"));
        EXPECT_EQ(log().find("can be recovered") != std::string::npos, signal == SIGINT) << log();
        running.signal(signal);
        ASSERT_TRUE(running.wait(60000));
        EXPECT_TRUE(running.exited()) << signal;
        EXPECT_EQ(running.code(), 0) << signal;
        EXPECT_NE(log().find("auto-saved a recovery copy"), std::string::npos) << signal;
        EXPECT_TRUE(fs::exists(data() / "projects" / ".session-running")) << signal;
        EXPECT_NE(log().rfind("Vireon Sound System closed"), std::string::npos);
        fs::remove(data() / "logs" / "vireon.log");
    }
}

// A second program on a data folder runs apart from the first's recovery
// files: it neither takes the first's live session for an interrupted one
// nor removes its marker or copy when it quits. The first, quit by a signal
// with work unsaved, is offered at the next start after both have quit.
TEST_F(ProgramRunTest, ASecondProgramOnTheDataFolderLeavesTheFirstsRecoveryAlone) {
    const fs::path copy = data() / "projects" / ".recovery" / "recovery.virproj";
    const auto logHas = [&](const std::string& text) {
        return log().find(text) != std::string::npos;
    };
    ProgramRun first(folder.path(),
                     {"--data-dir", dataArg(), "--demo-mixer", "--quit-after-ms", "120000"});
    ASSERT_TRUE(ProgramRun::until([&] { return fs::exists(copy); })) << log();
    ASSERT_TRUE(ProgramRun::until([&] { return logHas("first frame after"); })) << log();
    ProgramRun second(folder.path(), {"--data-dir", dataArg(), "--quit-after-ms", "120000"});
    ASSERT_TRUE(ProgramRun::until([&] {
        const std::string text = log();
        return text.find("first frame after", text.find("first frame after") + 1) !=
               std::string::npos;
    })) << log();
    EXPECT_TRUE(logHas("another Vireon Sound System (process " + std::to_string(first.pid()) +
                       ") is using the data folder " + dataArg()))
        << log();

    first.signal(SIGTERM);
    ASSERT_TRUE(first.wait());
    second.signal(SIGTERM);
    ASSERT_TRUE(second.wait());
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(data() / "projects" / ".session-running"));
    EXPECT_FALSE(fs::exists(data() / "projects" / ".recovery" / "interrupted-session.virproj"));

    fs::remove(data() / "logs" / "vireon.log");
    ProgramRun& next = run({"--data-dir", dataArg(), "--quit-after-ms", "0"});
    EXPECT_EQ(next.code(), 0);
    EXPECT_TRUE(logHas("unsaved work of an interrupted run can be recovered")) << log();
    EXPECT_FALSE(logHas("is using the data folder")) << log();
}

// Whatever lies under the lock's name, and when two data folders share one
// projects folder, a second program still sees the first and keeps away from
// its recovery files: the first one's unsaved work is offered at the next
// start.
TEST_F(ProgramRunTest, TheFirstsUnsavedWorkIsKeptWhateverTheLockFileIs) {
    const struct {
        const char* name;
        std::function<void(const fs::path& lock)> plant;
        bool sharedProjects; // two data folders, one projects folder
    } cases[] = {
        {"a folder", [](const fs::path& lock) { fs::create_directories(lock / "inside"); }, false},
        {"a FIFO", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
         false},
        {"unreadable",
         [](const fs::path& lock) {
             std::ofstream(lock) << "1\n";
             ::chmod(lock.c_str(), 0);
             // Not even for the superuser: immutable where the file system allows it.
             const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
             int flags = 0;
             if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                 flags |= FS_IMMUTABLE_FL;
                 ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
             }
             if (fd >= 0) ::close(fd);
         },
         false},
        {"two data folders, one projects folder", [](const fs::path&) {}, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = folder.path() / ("case" + std::to_string(++round));
        const fs::path home = base / "home";
        const fs::path firstData = c.sharedProjects ? base / "a1" / "Vireon" / "Vireon Sound System"
                                                    : base / "data";
        const fs::path secondData = c.sharedProjects
                                        ? base / "a2" / "Vireon" / "Vireon Sound System"
                                        : firstData;
        const fs::path projects =
            c.sharedProjects ? home / "Documents" / "Vireon" / "Projects" : firstData / "projects";
        for (const fs::path& data : {firstData, secondData}) {
            fs::create_directories(data);
            std::ofstream(data / "settings.json")
                << R"({"format_version": 1, "values": {"audio.engine": "quiet"}})" << "\n";
        }
        c.plant(firstData / "vireon.lock");
        const auto args = [&](const fs::path& data, const char* quitMs) {
            std::vector<std::string> list{"--quit-after-ms", quitMs};
            if (!c.sharedProjects) list.insert(list.begin(), {"--data-dir", data.string()});
            return list;
        };
        const auto env = [&](const char* appData) {
            return std::vector<std::string>{"HOME=" + home.string(),
                                            "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                            "APPDATA=" + (base / appData).string()};
        };
        const auto logOf = [](const fs::path& data) {
            return read_text(data / "logs" / "vireon.log");
        };
        const fs::path copy = projects / ".recovery" / "recovery.virproj";
        std::vector<std::string> firstArgs = args(firstData, "120000");
        firstArgs.push_back("--demo-mixer");
        ProgramRun first(base, firstArgs, env("a1"));
        ASSERT_TRUE(ProgramRun::until([&] { return fs::exists(copy); })) << logOf(firstData);
        ASSERT_TRUE(ProgramRun::until([&] {
            return logOf(firstData).find("first frame after") != std::string::npos;
        }));
        fs::remove(secondData / "logs" / "vireon.log");
        ProgramRun second(base, args(secondData, "120000"), env("a2"));
        ASSERT_TRUE(ProgramRun::until([&] {
            return logOf(secondData).find("first frame after") != std::string::npos;
        })) << logOf(secondData);
        EXPECT_NE(logOf(secondData).find("keeps no recovery copy"), std::string::npos)
            << logOf(secondData);

        first.signal(SIGTERM);
        ASSERT_TRUE(first.wait());
        second.signal(SIGTERM);
        ASSERT_TRUE(second.wait());
        EXPECT_TRUE(fs::exists(copy));
        EXPECT_TRUE(fs::exists(projects / ".session-running"));

        fs::remove(firstData / "logs" / "vireon.log");
        ProgramRun next(base, args(firstData, "0"), env("a1"));
        ASSERT_TRUE(next.wait());
        EXPECT_EQ(next.code(), 0);
        EXPECT_NE(logOf(firstData).find("unsaved work of an interrupted run can be recovered"),
                  std::string::npos)
            << logOf(firstData);

        // Clear the immutable flag again, so that the folder can be removed.
        const fs::path lock = firstData / "vireon.lock";
        const int fd = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
    }
}

// What killed runs left behind (the temporaries of an export, a save, an
// auto-save, a version and a settings save) goes at the next start, which
// says how much room it freed. A temporary whose writer still runs, one
// written after the start began and files of other names stay.
TEST_F(ProgramRunTest, TheStartRemovesTheTemporariesKilledRunsLeft) {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const pid_t writing = ::fork(); // a writer still at work
    if (writing == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string dead = "-" + std::to_string(ended) + "-0123456789ab";
    const std::string live = "-" + std::to_string(writing) + "-0123456789ab";
    const fs::path projects = data() / "projects";
    const struct {
        fs::path path;
        int age; // seconds before now
        bool removed;
    } cases[] = {
        {data() / "exports" / ("Song.wav.tmp" + dead), 600, true},
        {projects / ("Song.virproj.tmp" + dead), 600, true},
        {projects / ".recovery" / ("recovery.virproj.tmp" + dead), 600, true},
        {projects / "Song.versions" / ("Song 2026-01-01 10-00-00.virproj.tmp" + dead), 600, true},
        {data() / ("settings.json.tmp" + dead), 600, true},
        {data() / "exports" / ("Live.wav.tmp" + live), 0, false},
        // A writer the start cannot see by its id (another PID namespace)
        // holds its lock: the export goes on.
        {data() / "exports" / ("BSong.wav.tmp" + dead.substr(0, dead.size() - 1) + "c"), 600,
         false},
        {data() / "exports" / ("Later.wav.tmp" + dead), -3600, false},
        {data() / "exports" / "notes.tmp-mine", 600, false},
    };
    for (const auto& c : cases) {
        fs::create_directories(c.path.parent_path());
        std::ofstream(c.path) << std::string(1000000, 'x');
        const timespec times[2] = {{std::time(nullptr) - c.age, 0},
                                   {std::time(nullptr) - c.age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, c.path.c_str(), times, 0), 0);
    }
    const fs::path held = data() / "exports" / ("BSong.wav.tmp" + dead.substr(0, dead.size() - 1) + "c");
    const int writer = ::open(held.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    // The run begins in a later second than every write before it.
    const std::time_t written = std::time(nullptr);
    while (std::time(nullptr) <= written + 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ProgramRun& once = run({"--data-dir", dataArg(), "--quit-after-ms", "0"});
    ::kill(writing, SIGKILL);
    ::waitpid(writing, nullptr, 0);
    EXPECT_EQ(once.code(), 0) << once.err();
    for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
    // The writer finishes its file and puts it in place, whole.
    EXPECT_EQ(::pwrite(writer, "RIFF", 4, 0), 4);
    EXPECT_EQ(::rename(held.c_str(), (data() / "exports" / "BSong.wav").c_str()), 0);
    ::close(writer);
    EXPECT_EQ(fs::file_size(data() / "exports" / "BSong.wav"), 1000000u);
    EXPECT_NE(log().find("removed 5 temporary file(s) that earlier runs left, 5.0 MB freed"),
              std::string::npos)
        << log();
}

// A killed run leaves its marker and its auto-saved copy; the next start
// offers to recover it.
TEST_F(ProgramRunTest, KilledRunIsOfferedForRecoveryNextTime) {
    const fs::path copy = data() / "projects" / ".recovery" / "recovery.virproj";
    {
        ProgramRun running(folder.path(), {"--data-dir", dataArg(), "--demo-mixer",
                                           "--quit-after-ms", "120000"});
        ASSERT_TRUE(ProgramRun::until([&] { return fs::exists(copy); }, 60000)) << log();
        running.signal(SIGKILL);
        running.wait();
    }
    EXPECT_TRUE(fs::exists(data() / "projects" / ".session-running"));
    fs::remove(data() / "logs" / "vireon.log");
    ProgramRun& next = run({"--data-dir", dataArg(), "--quit-after-ms", "0"});
    EXPECT_EQ(next.code(), 0);
    EXPECT_NE(log().find("unsaved work of an interrupted run can be recovered"), std::string::npos)
        << log();

    // A clean run before: nothing is offered.
    fs::remove(data() / "logs" / "vireon.log");
    ProgramRun& after = run({"--data-dir", dataArg(), "--quit-after-ms", "0"});
    EXPECT_EQ(after.code(), 0);
    EXPECT_EQ(log().find("can be recovered"), std::string::npos) << log();
}

} // namespace
} // namespace vireon::testing
