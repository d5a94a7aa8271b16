/*
 * Checks how log records become text and how the file sink stores them. The format tests pass
 * hand-made records with fixed times to format_log_record and compare whole strings. The sink
 * tests write to a temporary folder, directly or through a Logger, and read the files back. For
 * rotation, the log itself is the newest file and the suffixes .1 to .3 hold older ones, so each
 * test sets up sizes and contents and then checks which text ended up under which name.
 */
#include "core/file_sink.h"

#include "temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vireon::core {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Counted in units of 100 ns since 1970. The last seven digits, 0891234, are the fraction of a
// second: 089 milliseconds are printed and the 1234 units left over are dropped.
constexpr std::int64_t k2026_03_04 = 17726007670891234; // 2026-03-04T05:06:07.089 + 1234 units

// A record with fixed time, category and thread, so the formatted line is known exactly; tests
// change single fields as they need.
LogRecord info_record(std::string message) {
    LogRecord record;
    record.time = k2026_03_04;
    record.level = LogLevel::Info;
    record.category = "project";
    record.message = std::move(message);
    record.thread = "0a1f";
    return record;
}

TEST(FileSinkFormat, InfoRecordIsOneLine) {
    EXPECT_EQ(format_log_record(info_record("saved song.virproj")),
              "2026-03-04T05:06:07.089Z INFO [project] saved song.virproj  (thread 0a1f)\n");
}

TEST(FileSinkFormat, TimesSplitIntoSecondsAndMilliseconds) {
    struct Case {
        std::int64_t time;
        const char* stamp;
    };
    // Fractions are cut, not rounded: 5000 units are half a millisecond and print as .000, and a
    // fraction of .9999999 prints as .999 without moving on to the next second. The last case is a
    // leap day.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {5000, "1970-01-01T00:00:00.000Z"},
        {17987615989999999, "2026-12-31T23:59:58.999Z"},
        {9517824000000000, "2000-02-29T00:00:00.000Z"},
    };
    for (const Case& c : cases) {
        LogRecord record = info_record("x");
        record.time = c.time;
        // The stamp, from the year to the Z, is 24 characters long.
        EXPECT_EQ(format_log_record(record).substr(0, 24), c.stamp) << c.time;
    }
}

TEST(FileSinkFormat, ErrorRecordCarriesActionsAndSteps) {
    // The line feed in the message is written as it is, so the second part starts a line without a
    // stamp.
    LogRecord record = info_record("cannot write\nsecond line");
    record.level = LogLevel::Error;
    record.actions = {"Project > save /tmp/a.virproj", "Export"};
    // Step times relative to the record: 10,000,000 units earlier is one second, giving
    // 05:06:06.089. 5000 units earlier turns the fraction 0891234 into 0886234, giving .088.
    // 36,000,000,000 units later is one hour, giving 06:06:07.089. The empty text leaves a space
    // at the end of its line.
    record.steps = {{k2026_03_04 - 10'000'000, "action", "begin: Export"},
                    {k2026_03_04 - 5000, "export", "started"},
                    {k2026_03_04 + 36'000'000'000, "ui", ""}};
    EXPECT_EQ(format_log_record(record),
              "2026-03-04T05:06:07.089Z ERROR [project] cannot write\nsecond line  (thread 0a1f)\n"
              "    action: Project > save /tmp/a.virproj > Export\n"
              "    recent steps (oldest first):\n"
              "      05:06:06.089 [action] begin: Export\n"
              "      05:06:07.088 [export] started\n"
              "      06:06:07.089 [ui] \n");
}

// The action and steps sections depend on the record having entries for them; the level alone does
// not add empty headings.
TEST(FileSinkFormat, ErrorWithoutContextIsOneLine) {
    LogRecord record = info_record("boom");
    record.level = LogLevel::Fatal;
    EXPECT_EQ(format_log_record(record),
              "2026-03-04T05:06:07.089Z FATAL [project] boom  (thread 0a1f)\n");
}

// Neither logs nor deeper exists, so the sink has to create both. The file is read while the
// logger still holds the sink, so records must have reached the file by then.
TEST(FileSink, LoggerWritesErrorsWithTrailAndSteps) {
    TempFolder folder;
    const auto path = folder / "logs/deeper/vireon.log";
    Logger logger;
    logger.addSink(std::make_shared<FileSink>(path, 5 * 1024 * 1024, 3));
    logger.info("project", "opened");
    {
        ActionScope scope("Project > save song", logger);
        logger.error("project", "disk full");
    }
    const std::string text = read_file(path);
    // POSIX extended expressions; the line feeds are real ones.
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z";
    const std::string clock = "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";
    const std::string thread = " \\(thread [0-9a-f]{4}\\)\n";
    // The pattern must match the whole file: two records, with the scope's begin step appearing
    // only in the error's list. The error itself is not among its own recent steps.
    EXPECT_THAT(text,
                ::testing::MatchesRegex(stamp + " INFO \\[project\\] opened " + thread + stamp +
                                        " ERROR \\[project\\] disk full " + thread +
                                        "    action: Project > save song\n"
                                        "    recent steps \\(oldest first\\):\n"
                                        "      " +
                                        clock +
                                        " \\[project\\] opened\n"
                                        "      " +
                                        clock + " \\[action\\] begin: Project > save song\n"));
}

// Sets up a log path in a fresh folder and the exact line that a "next" record produces.
struct RotationTest : ::testing::Test {
    TempFolder folder;
    // Built from folder, which must therefore stay declared before it.
    std::filesystem::path log = folder / "vireon.log";
    std::string line = format_log_record(info_record("next"));

    // Reads the log for 0 and the older file with suffix .n otherwise. A missing file gives a
    // marker text, so it cannot be confused with an empty one.
    std::string at(int n) const {
        const auto path =
            n == 0 ? log : std::filesystem::path(log.string() + "." + std::to_string(n));
        return std::filesystem::exists(path) ? read_file(path) : "<missing>";
    }
};

// The file holds exactly 100 bytes, the limit, so it is moved aside before the new record is
// written.
TEST_F(RotationTest, RotatesWhenTheFileHasReachedTheLimit) {
    write_file(log, std::string(100, 'a'));
    FileSink(log, 100, 3).write(info_record("next"));
    EXPECT_EQ(at(0), line);
    EXPECT_EQ(at(1), std::string(100, 'a'));
    EXPECT_EQ(at(2), "<missing>");
}

// The size before the write decides, not the size after it: 99 is below 100, so the record is
// appended and the file ends up over the limit.
TEST_F(RotationTest, OneByteBelowTheLimitTheFileGrowsPastIt) {
    write_file(log, std::string(99, 'a'));
    FileSink(log, 100, 3).write(info_record("next"));
    EXPECT_EQ(at(0), std::string(99, 'a') + line);
    EXPECT_EQ(at(1), "<missing>");
}

// The limit of 4 equals the length of "main", so one write rotates. Every file moves up one
// suffix, "three" falls out, and no .4 appears.
TEST_F(RotationTest, KeepsThreeOlderFilesAndDropsTheOldest) {
    write_file(log, "main");
    write_file(log.string() + ".1", "one");
    write_file(log.string() + ".2", "two");
    write_file(log.string() + ".3", "three");
    FileSink(log, 4, 3).write(info_record("next"));
    EXPECT_EQ(at(0), line);
    EXPECT_EQ(at(1), "main");
    EXPECT_EQ(at(2), "one");
    EXPECT_EQ(at(3), "two");
    EXPECT_EQ(at(4), "<missing>");
}

// With a limit of one byte, any earlier record triggers a rotation, so each record has a file to
// itself. After six records, the log and three older files hold 6, 5, 4 and 3.
TEST_F(RotationTest, RepeatedRotationsThroughTheLogger) {
    Logger logger;
    logger.addSink(std::make_shared<FileSink>(log, 1, 3));
    for (int i = 1; i <= 6; ++i) logger.info("test", "record " + std::to_string(i));
    EXPECT_NE(at(0).find("record 6"), std::string::npos);
    EXPECT_NE(at(1).find("record 5"), std::string::npos);
    EXPECT_NE(at(2).find("record 4"), std::string::npos);
    EXPECT_NE(at(3).find("record 3"), std::string::npos);
    EXPECT_EQ(at(4), "<missing>");
}

TEST_F(RotationTest, OlderFilesSurviveWhenTheLogFileCannotBeRenamed) {
    write_file(log, "main");
    write_file(log.string() + ".1", "one");
    write_file(log.string() + ".2", "two");
    write_file(log.string() + ".3", "three");
    // A non-empty folder under the sink's staging name makes renaming the log fail.
    std::filesystem::create_directories(log.string() + ".rotating/blocker");

    FileSink sink(log, 4, 3);
    // Several writes, because a sink that shifted the older files before noticing the failure
    // would lose one more of them each time. The records must go on being appended to the log that
    // could not be moved.
    for (int i = 0; i < 5; ++i) sink.write(info_record("next"));
    std::string grown = "main";
    for (int i = 0; i < 5; ++i) grown += line;
    EXPECT_EQ(at(0), grown);
    EXPECT_EQ(at(1), "one");
    EXPECT_EQ(at(2), "two");
    EXPECT_EQ(at(3), "three");
}

// A regular file occupies the folder's name, so the log cannot be opened. Neither the constructor
// nor write may throw; the record is simply lost.
TEST(FileSink, UncreatableFolderFailsSilently) {
    TempFolder folder;
    write_file(folder / "logs", "a file where the folder should be");
    FileSink sink(folder / "logs/vireon.log", 100, 3);
    sink.write(info_record("lost"));
    EXPECT_FALSE(std::filesystem::exists(folder / "logs/vireon.log"));
}

} // namespace
} // namespace vireon::core
