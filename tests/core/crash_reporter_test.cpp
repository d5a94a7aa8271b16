/*
 * Checks crash reports from two sides. The first tests run the helper program in a crash folder
 * through run_child, then look at how it ended and at the .txt and .dmp files it left;
 * expect_usual_report holds the text shared by the crashes that have a logger. The CrashTextTest
 * cases format reports inside the test process and compare the ordinary formatter with the one
 * that fills a fixed buffer. A sink that blocks on latches keeps a logger busy for one of them,
 * and the last test covers counting reports in a folder.
 */
#include "core/crash_reporter.h"
#include "core/logger.h"

#include "temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <latch>
#include <thread>

namespace vireon::core {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

// The status is the raw value from waitpid, to be taken apart with WIFSIGNALED, WIFEXITED and the
// like; the output is what the child wrote to stdout.
struct ChildResult {
    int status = 0;
    std::string output;
};

// Runs the crash helper. The address sanitizer would take the fatal signals
// for itself, so the helper runs with its signal handling off: the reporter's
// own handler then runs, still instrumented.
ChildResult run_child(const fs::path& folder, const char* mode) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        // The crash must leave our reports only, no core file.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // A named string, because args points into its characters until execve has copied them.
        const std::string folderText = folder.string();
        char* const args[] = {const_cast<char*>(VIREON_CRASH_CHILD),
                              const_cast<char*>(folderText.c_str()), const_cast<char*>(mode),
                              nullptr};
        // This list replaces the whole environment, so sanitizer options set for the test run do
        // not reach the child.
        char* const env[] = {
            const_cast<char*>("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigill=0:"
                              "handle_sigfpe=0:handle_abort=0:detect_leaks=0"),
            const_cast<char*>("UBSAN_OPTIONS=halt_on_error=1"), nullptr};
        ::execve(VIREON_CRASH_CHILD, args, env);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent's write end is closed by now; while it was open, the read loop would wait for an
    // end of file that could not come. Reading comes before waitpid, so a child that fills the
    // pipe is not left blocked while the parent waits for it to exit.
    ChildResult result;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    ::waitpid(child, &result.status, 0);
    return result;
}

// The extension includes its dot and must match exactly. The order of directory entries is
// unspecified, so callers check that there is one match before they index it. A missing folder
// makes the iterator throw, which fails the test.
std::vector<fs::path> reports_in(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension) found.push_back(entry.path());
    return found;
}

// Splits at line feeds and drops whatever follows the last one: "a\nb" gives just "a", and "a\n\n"
// gives "a" and an empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

using ::testing::ContainsRegex;
using ::testing::MatchesRegex;

// POSIX extended expressions.
const std::string kClock = "[0-9]{2}:[0-9]{2}:[0-9]{2}";

// The report text of the helper's usual crash, with the reason line left open.
void expect_usual_report(const std::string& text, const std::string& reasonPattern) {
    // A final line without a line feed would be dropped by lines_of, so the ending is checked
    // first. A failed ASSERT here leaves this helper, not the calling test.
    ASSERT_EQ(text.back(), '\n');
    const auto lines = lines_of(text);
    // Title, underline, version, reason, action and steps heading make six lines, and the four
    // steps make ten.
    ASSERT_EQ(lines.size(), 10u) << text;
    EXPECT_EQ(lines[0], "Vireon crash report");
    EXPECT_EQ(lines[1], "===================");
    EXPECT_EQ(lines[2], "version: 0.3.0-alpha.272+abcdef0");
    EXPECT_THAT(lines[3], MatchesRegex("reason:  " + reasonPattern));
    EXPECT_EQ(lines[4], "action:  Project > save song > Export");
    EXPECT_EQ(lines[5], "recent steps (oldest first):");
    const char* const steps[] = {"project\\] opened song", "action\\] begin: Project > save song",
                                 "action\\] begin: Export", "ui\\] clicked export"};
    // The steps come oldest first, in the order the helper logged them; the scopes add their begin
    // steps between the two explicit ones. The clock is matched by shape, since the time of the
    // run is unknown.
    for (int i = 0; i < 4; ++i)
        EXPECT_THAT(lines[6 + i], MatchesRegex("  " + kClock + " \\[" + steps[i]));
}

// The most detailed of the child tests: it checks the file names, the report text and the contents
// of the dump.
TEST(CrashReporter, SegmentationFaultLeavesAReportAndADump) {
    TempFolder folder;
    // Neither folder exists yet. The helper writes its fault-address file here before it crashes,
    // and an ofstream creates no folders, so installing the handler has to create the path.
    const fs::path crashes = folder / "data/crashes";
    const ChildResult result = run_child(crashes, "segv");
    // The process must still die from the signal after reporting, so that its parent sees a crash
    // and not an ordinary exit.
    ASSERT_TRUE(WIFSIGNALED(result.status)) << result.status;
    EXPECT_EQ(WTERMSIG(result.status), SIGSEGV);

    const auto texts = reports_in(crashes, ".txt");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(texts[0].filename().string(), MatchesRegex("crash-[0-9]{8}-[0-9]{6}\\.txt"));
    // 0x0000000B is 11, SIGSEGV. The address is given as an offset in the program, so it is that
    // of the faulting code; the address of the protected page is looked for in the dump.
    expect_usual_report(read_file(texts[0]),
                        "exception 0x0000000B at address 0x[0-9a-f]+ in core_crash_child \\+ "
                        "0x[0-9A-F]+");
    EXPECT_EQ(count_crash_reports(crashes), 1);

    // Report and dump share a name up to the extension, which lets a pair be matched.
    fs::path dump = texts[0];
    dump.replace_extension(".dmp");
    ASSERT_TRUE(fs::exists(dump));
    const std::string dumpText = read_file(dump);
    // A search backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(dumpText.rfind("Vireon crash dump 1\nsignal: 11 SIGSEGV\n", 0), 0u);
    // The helper noted the page's address before writing to it, which gives an independent value
    // to compare with.
    EXPECT_NE(dumpText.find("fault address: " + read_file(crashes / "fault-address") + "\n"),
              std::string::npos);
    // rip is the x86-64 instruction pointer, so this expectation holds on that architecture alone.
    EXPECT_THAT(dumpText, ContainsRegex("\n  rip 0x[0-9a-f]{16}\n"));
    EXPECT_THAT(dumpText, ContainsRegex("\nstack from 0x[0-9a-f]{16} \\([1-9]"));
    EXPECT_THAT(dumpText, ContainsRegex("\n[0-9a-f]{16}: [0-9a-f]{16}"));
    // The search for the program's name starts at the maps heading, so a mention earlier in the
    // dump cannot satisfy it.
    const std::size_t maps = dumpText.find("\nmaps:\n");
    ASSERT_NE(maps, std::string::npos);
    EXPECT_NE(dumpText.find("core_crash_child\n", maps), std::string::npos);
}

// With the thread's stack used up, a handler running on it would fault again at once and leave no
// files. A complete report therefore shows that the handler ran on a stack of its own.
TEST(CrashReporter, StackOverflowIsReportedFromTheAlternateStack) {
    TempFolder folder;
    const ChildResult result = run_child(folder.path(), "overflow");
    ASSERT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), SIGSEGV);
    const auto texts = reports_in(folder.path(), ".txt");
    ASSERT_EQ(texts.size(), 1u);
    expect_usual_report(read_file(texts[0]), "exception 0x0000000B at address 0x[0-9a-f]+ in "
                                             "core_crash_child \\+ 0x[0-9A-F]+");
    EXPECT_EQ(reports_in(folder.path(), ".dmp").size(), 1u);
}

// The reason names libc.so.6, because abort raises the signal from inside the C library;
// 0x00000006 is SIGABRT.
TEST(CrashReporter, AbortLeavesAReport) {
    TempFolder folder;
    const ChildResult result = run_child(folder.path(), "abort");
    ASSERT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), SIGABRT);
    const auto texts = reports_in(folder.path(), ".txt");
    ASSERT_EQ(texts.size(), 1u);
    expect_usual_report(read_file(texts[0]), "exception 0x00000006 at address 0x[0-9a-f]+ in "
                                             "libc\\.so\\.6 \\+ 0x[0-9A-F]+");
    EXPECT_EQ(reports_in(folder.path(), ".dmp").size(), 1u);
}

// The reason line carries the exception's what() text instead of a signal number. The process
// still dies from SIGABRT, yet the dump says signal 0: the report is written for the exception,
// and the abort that follows must not add a second one.
TEST(CrashReporter, UncaughtExceptionLeavesAReport) {
    TempFolder folder;
    const ChildResult result = run_child(folder.path(), "throw");
    ASSERT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), SIGABRT);
    const auto texts = reports_in(folder.path(), ".txt");
    ASSERT_EQ(texts.size(), 1u);
    expect_usual_report(read_file(texts[0]), "uncaught exception: boom");
    const auto dumps = reports_in(folder.path(), ".dmp");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(read_file(dumps[0]).rfind("Vireon crash dump 1\nsignal: 0 none\n", 0), 0u);
}

// With no logger the report has seven lines: the six fixed ones and a single line in place of the
// steps.
TEST(CrashReporter, CrashWithoutLoggerOrActions) {
    TempFolder folder;
    const ChildResult result = run_child(folder.path(), "quiet");
    ASSERT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), SIGSEGV);
    const auto texts = reports_in(folder.path(), ".txt");
    ASSERT_EQ(texts.size(), 1u);
    const auto lines = lines_of(read_file(texts[0]));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4], "action:  (none)");
    EXPECT_EQ(lines[6], "  (unavailable: the logger was busy at the time of the crash)");
}

// The helper calls the filter twice and exits with 0 if the first call handled the fault and the
// second declined. One report must exist, and the null signal information shows up as code 0 and
// address (nil).
TEST(CrashReporter, OnlyTheFirstFaultIsHandled) {
    TempFolder folder;
    const ChildResult result = run_child(folder.path(), "twice");
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    const auto texts = reports_in(folder.path(), ".txt");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(lines_of(read_file(texts[0]))[3], "reason:  exception 0x00000000 at address (nil)");
}

// The helper passes just a reason, so folder, version and logger must come from the options given
// at installation.
TEST(CrashReporter, WriteCrashReportUsesTheKeptOptions) {
    TempFolder folder;
    const ChildResult result = run_child(folder.path(), "write");
    ASSERT_TRUE(WIFEXITED(result.status));
    ASSERT_EQ(WEXITSTATUS(result.status), 0);
    // Removes the line feed that the helper prints after the path.
    const fs::path path = result.output.substr(0, result.output.size() - 1);
    EXPECT_EQ(path.parent_path(), folder.path());
    expect_usual_report(read_file(path), "manual reason");
}

// Formats reports in this process, with a fresh logger for each test.
struct CrashTextTest : ::testing::Test {
    Logger logger;

    // Gives the UTC time of day for a time in units of 100 ns since 1970, as the report prints it.
    // For example, 17726007670891234 / 10,000,000 is 1772600767 seconds, which is 05:06:07.
    static std::string clock_of(std::int64_t time) {
        const std::time_t seconds = time / 10'000'000;
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
        return text;
    }
};

TEST_F(CrashTextTest, ReportText) {
    logger.info("project", "opened");
    ActionScope outer("Project > record", logger);
    ActionScope inner("Audio > record microphone", logger);
    std::vector<RecentStep> steps;
    // The times cannot be known in advance, so they are read back from the logger to build the
    // expected text. The three steps are the info record and one begin step for each scope.
    ASSERT_TRUE(logger.snapshotSteps(steps));
    ASSERT_EQ(steps.size(), 3u);

    const std::string text = format_crash_report("1.2.3", "exception 0x0000000B", &logger);
    EXPECT_EQ(text, "Vireon crash report\n"
                    "===================\n"
                    "version: 1.2.3\n"
                    "reason:  exception 0x0000000B\n"
                    "action:  Project > record > Audio > record microphone\n"
                    "recent steps (oldest first):\n"
                    "  " +
                        clock_of(steps[0].time) +
                        " [project] opened\n"
                        "  " +
                        clock_of(steps[1].time) +
                        " [action] begin: Project > record\n"
                        "  " +
                        clock_of(steps[2].time) + " [action] begin: Audio > record microphone\n");

    // The buffer is far larger than the report, so nothing is cut off and both formatters must
    // agree byte for byte. The length is taken from the return value, not from a terminator.
    static char buffer[64 * 1024];
    const std::size_t length = format_crash_report_signal_safe(buffer, sizeof buffer, "1.2.3",
                                                               "exception 0x0000000B", &logger);
    EXPECT_EQ(std::string(buffer, length), text);
}

// An idle logger with no steps says "(none recorded)", while a null logger gives the same line as
// a busy one.
TEST_F(CrashTextTest, NoStepsNoActionsNoLogger) {
    const std::string empty = format_crash_report("v", "r", &logger);
    EXPECT_EQ(empty, "Vireon crash report\n===================\nversion: v\nreason:  r\n"
                     "action:  (none)\nrecent steps (oldest first):\n  (none recorded)\n");
    static char buffer[4096];
    EXPECT_EQ(std::string(buffer, format_crash_report_signal_safe(buffer, sizeof buffer, "v", "r",
                                                                  &logger)),
              empty);
    EXPECT_EQ(lines_of(format_crash_report("v", "r", nullptr))[6],
              "  (unavailable: the logger was busy at the time of the crash)");
}

// Holds a logging thread inside write until the test lets it go. Each latch counts down from one,
// so a sink serves a single record: a second write would count entered below zero.
class BlockingSink : public LogSink {
public:
    void write(const LogRecord&) override {
        // Announces the arrival before blocking, so the test knows that the logger is in use.
        entered.count_down();
        release.wait();
    }
    std::latch entered{1};
    std::latch release{1};
};

// Formatting must return while another thread is still inside the logger; if it waited for that
// thread, the test would hang, because the release comes afterwards.
TEST_F(CrashTextTest, BusyLoggerGivesTheUnavailableLine) {
    logger.info("project", "opened");
    auto sink = std::make_shared<BlockingSink>();
    logger.addSink(sink);
    std::thread writer([&] { logger.info("project", "held"); });
    // Without this wait, the report could be formatted before the writer thread had reached the
    // sink.
    sink->entered.wait();
    const std::string text = format_crash_report("v", "r", &logger);
    // Must come before the join, as the writer cannot finish until it is released.
    sink->release.count_down();
    writer.join();
    EXPECT_EQ(lines_of(text)[6], "  (unavailable: the logger was busy at the time of the crash)");
}

// Two of the five names count, crash-one.txt and crash-20260101-101010.txt: the name must start
// with "crash-" and end in lower-case ".txt", with no check for a date. A missing folder, or a
// file in place of one, counts as 0.
TEST(CrashReports, CountsOnlyCrashTextFiles) {
    TempFolder folder;
    for (const char* name : {"crash-one.txt", "crash-one.dmp", "crash-two.TXT", "notes.txt",
                             "crash-20260101-101010.txt"})
        write_file(folder / name, "x");
    EXPECT_EQ(count_crash_reports(folder.path()), 2);
    EXPECT_EQ(count_crash_reports(folder / "missing"), 0);
    EXPECT_EQ(count_crash_reports(folder / "notes.txt"), 0);
}

} // namespace
} // namespace vireon::core
