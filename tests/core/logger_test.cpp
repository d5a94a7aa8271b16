/*
 * Drives a logger from one thread and compares what reaches a capturing sink with what stays in
 * the logger's history of recent steps. The two are filtered differently: debug records go to
 * sinks without becoming steps, while noted steps enter the history without reaching a sink.
 * Errors additionally carry the earlier steps and the open action scopes. Level names, level
 * parsing and the fixed-size step mirror are checked as well.
 */
#include "core/logger.h"

#include "log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::core {
namespace {

using testing::CaptureSink;
using testing::step_texts;

// The leading colons are needed: inside vireon::core, a plain testing:: finds the project's own
// helper namespace first. GoogleTest builds a new fixture for each test, so no steps carry over.
struct LoggerTest : ::testing::Test {
    Logger logger;
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
    void SetUp() override { logger.addSink(sink); }
};

TEST_F(LoggerTest, BelowMinimumLevelReachesNoSinkAndAddsNoStep) {
    logger.setLevel(LogLevel::Warn);
    logger.info("project", "opened");
    EXPECT_TRUE(sink->records.empty());
    EXPECT_TRUE(step_texts(logger).empty());
    // noteStep ignores the minimum level: at Warn the step is still kept, though an info record
    // was just dropped.
    logger.noteStep("ui", "clicked play");
    EXPECT_EQ(step_texts(logger), std::vector<std::string>{"clicked play"});
    EXPECT_TRUE(sink->records.empty());
}

TEST_F(LoggerTest, DebugRecordsReachSinksButNeverBecomeSteps) {
    logger.setLevel(LogLevel::Debug);
    logger.log(LogLevel::Debug, "audio", "buffer 512");
    // Trace lies below the Debug minimum, so two records remain out of three calls.
    logger.log(LogLevel::Trace, "audio", "dropped");
    logger.info("audio", "started");
    ASSERT_EQ(sink->records.size(), 2u);
    EXPECT_EQ(sink->records[0].level, LogLevel::Debug);
    EXPECT_EQ(sink->records[1].message, "started");
    EXPECT_EQ(step_texts(logger), std::vector<std::string>{"started"});
}

TEST_F(LoggerTest, ErrorCarriesTheLast64StepsBeforeItself) {
    // The history holds 64 steps, so after 70 of them steps 1 to 6 are gone and 7 to 70 remain.
    for (int i = 1; i <= 70; ++i) logger.noteStep("test", "step " + std::to_string(i));
    logger.error("export", "disk full");

    ASSERT_EQ(sink->records.size(), 1u);
    const LogRecord& record = sink->records[0];
    ASSERT_EQ(record.steps.size(), 64u);
    EXPECT_EQ(record.steps.front().text, "step 7");
    EXPECT_EQ(record.steps.back().text, "step 70");

    // The error becomes a step itself, but after its record took the copy. It pushes out step 7,
    // so the history now runs from step 8 to "disk full".
    const auto after = step_texts(logger);
    ASSERT_EQ(after.size(), 64u);
    EXPECT_EQ(after.front(), "step 8");
    EXPECT_EQ(after.back(), "disk full");
}

TEST_F(LoggerTest, ErrorCarriesTheThreadsActionTrailOutermostFirst) {
    logger.error("project", "outside");
    {
        // Each scope adds a "begin" step when constructed and an "end" step when destroyed.
        // Destruction runs in reverse, so the inner scope ends first in the list below.
        ActionScope outer("Project > record", logger);
        ActionScope inner("Audio > record microphone", logger);
        EXPECT_EQ(current_actions(),
                  (std::vector<std::string>{"Project > record", "Audio > record microphone"}));
        logger.error("audio", "inside");
    }
    EXPECT_TRUE(current_actions().empty());

    ASSERT_EQ(sink->records.size(), 2u);
    EXPECT_TRUE(sink->records[0].actions.empty());
    // The first error has no steps because nothing came before it, and an error does not list
    // itself.
    EXPECT_TRUE(sink->records[0].steps.empty());
    EXPECT_EQ(sink->records[1].actions,
              (std::vector<std::string>{"Project > record", "Audio > record microphone"}));
    EXPECT_EQ(step_texts(logger),
              (std::vector<std::string>{
                  "outside", "begin: Project > record", "begin: Audio > record microphone",
                  "inside", "end: Audio > record microphone", "end: Project > record"}));
    std::vector<RecentStep> steps;
    ASSERT_TRUE(logger.snapshotSteps(steps));
    // Steps made by scopes carry the category "action", while a step made from a record keeps the
    // record's category.
    EXPECT_EQ(steps[1].category, "action");
    EXPECT_EQ(steps[0].category, "project");
}

TEST_F(LoggerTest, LowerRecordsCarryNoContext) {
    ActionScope scope("Transport > play", logger);
    logger.warn("transport", "late");
    ASSERT_EQ(sink->records.size(), 1u);
    // The open scope and its "begin" step both exist here, yet a warning carries neither; the
    // error tests above show them attached.
    EXPECT_TRUE(sink->records[0].actions.empty());
    EXPECT_TRUE(sink->records[0].steps.empty());
}

TEST_F(LoggerTest, ErrorBelowTheMinimumIsDropped) {
    // The minimum applies to errors too: with Fatal set, an error leaves neither a record nor a
    // step.
    logger.setLevel(LogLevel::Fatal);
    logger.error("project", "lost");
    EXPECT_TRUE(sink->records.empty());
    EXPECT_TRUE(step_texts(logger).empty());
    logger.log(LogLevel::Fatal, "project", "kept");
    EXPECT_EQ(sink->records.size(), 1u);
}

TEST_F(LoggerTest, RecordFieldsAreFilled) {
    // Taking the time on both sides of the call brackets the record's own time without assuming
    // how long logging takes.
    const std::int64_t before = now_time();
    logger.info("midi", "");
    const std::int64_t after = now_time();
    ASSERT_EQ(sink->records.size(), 1u);
    const LogRecord& record = sink->records[0];
    EXPECT_GE(record.time, before);
    EXPECT_LE(record.time, after);
    EXPECT_EQ(record.category, "midi");
    EXPECT_EQ(record.message, "");
    EXPECT_THAT(record.thread, ::testing::MatchesRegex("[0-9a-f]{4}"));
    // The tag is copied because the next record may make the vector reallocate, which would leave
    // the reference above dangling.
    const std::string tag = record.thread;
    logger.info("midi", "again");
    EXPECT_EQ(sink->records[1].thread, tag);
}

TEST(Logger, RecordsBeforeAnySinkStillBecomeSteps) {
    Logger logger;
    logger.info("project", "early");
    EXPECT_EQ(step_texts(logger), std::vector<std::string>{"early"});
}

TEST(Logger, InstanceIsOneLogger) {
    EXPECT_EQ(&Logger::instance(), &Logger::instance());
}

TEST(Logger, LevelNames) {
    EXPECT_EQ(level_name(LogLevel::Trace), "TRACE");
    EXPECT_EQ(level_name(LogLevel::Debug), "DEBUG");
    EXPECT_EQ(level_name(LogLevel::Info), "INFO");
    EXPECT_EQ(level_name(LogLevel::Warn), "WARN");
    EXPECT_EQ(level_name(LogLevel::Error), "ERROR");
    EXPECT_EQ(level_name(LogLevel::Fatal), "FATAL");
    // Values cast from outside the enumerators, on either side, give "?" and must not index past a
    // name table.
    EXPECT_EQ(level_name(static_cast<LogLevel>(6)), "?");
    EXPECT_EQ(level_name(static_cast<LogLevel>(-1)), "?");
}

TEST(Logger, ParseLevel) {
    struct Case {
        const char* text;
        bool ok;
        LogLevel level;
    };
    const Case cases[] = {
        {"warn", true, LogLevel::Warn},
        {"Warn", true, LogLevel::Warn},
        {"WARN", true, LogLevel::Warn},
        {"Info", true, LogLevel::Info},
        {"trace", true, LogLevel::Trace},
        {"fAtAl", true, LogLevel::Fatal},
        {"warning", false, {}},
        {"", false, {}},
        {" info", false, {}},
        {"information", false, {}},
        {"?", false, {}},
    };
    for (const Case& c : cases) {
        // Debug is the expected level of no case, so a failed parse that wrote to its output would
        // show up. Matching ignores case but takes the whole text: " info" and "information" both
        // fail.
        LogLevel out = LogLevel::Debug;
        EXPECT_EQ(parse_level(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.level : LogLevel::Debug) << c.text;
    }
}

TEST(Logger, StepMirrorHoldsTheSameStepsCutToSize) {
    Logger logger;
    // 66 short steps and a long one make 67. The newest 64 stay, so the oldest kept is "step 4".
    for (int i = 1; i <= 66; ++i) logger.noteStep("test", "step " + std::to_string(i));
    logger.noteStep(std::string(100, 'c'), std::string(1000, 't'));

    std::vector<RecentStep> steps;
    ASSERT_TRUE(logger.snapshotSteps(steps));
    static StepMirror::Step mirrored[StepMirror::kCapacity];
    std::size_t count = 0;
    ASSERT_TRUE(logger.stepMirror().read(mirrored, count));
    ASSERT_EQ(count, steps.size());
    // The loop stops before the last step, whose texts of 100 and 1000 characters are cut in the
    // mirror and so differ from the snapshot. Its lengths are checked separately below.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        EXPECT_EQ(mirrored[i].time, steps[i].time);
        EXPECT_EQ(std::string(mirrored[i].text, mirrored[i].textLength), steps[i].text);
        EXPECT_EQ(std::string(mirrored[i].category, mirrored[i].categoryLength), "test");
    }
    EXPECT_EQ(mirrored[0].textLength, std::string("step 4").size());
    EXPECT_EQ(mirrored[count - 1].textLength, StepMirror::kTextBytes);
    EXPECT_EQ(mirrored[count - 1].categoryLength, StepMirror::kCategoryBytes);
}

} // namespace
} // namespace vireon::core
