/*
 * Exercises AppController with real files and a logger whose records land in a capturing sink.
 * Each fixture test gets a controller pointed at a log path inside its own temporary folder; the
 * tests write that file themselves, call the controller or set its Qt properties, and then read
 * back the tail, the signal counts, the captured records and the step trail. The last test builds
 * a controller with a null logger and an empty path, so the same calls are also covered with
 * nowhere to record.
 */
#include "app/app_controller.h"

#include "core/build_info.h"
#include "tests/app/qt_printers.h"
#include "tests/app/url_catcher.h"
#include "tests/core/log_capture.h"
#include "tests/core/temp_folder.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace vireon::app {
namespace {

using core::testing::CaptureSink;
using core::testing::TempFolder;
using core::testing::write_file;

class AppControllerTest : public ::testing::Test {
protected:
    // Runs after all members are built, so the sink declared below already exists. The controller
    // was handed the logger before the sink was attached, which works because it holds the same
    // logger object.
    AppControllerTest() { logger.addSink(sink); }

    // Declaration order matters: logFile is computed from folder, and app takes the address of
    // logger and the text of logFile. Destruction runs backwards, so the controller is gone before
    // the logger it points to.
    TempFolder folder;
    // The logs folder is not created here, so a test that needs a file has to create the parent
    // folder first.
    std::filesystem::path logFile = folder / "logs" / "vireon.log";
    core::Logger logger;
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
    AppController app{&logger, QString::fromStdString(logFile.string())};
};

TEST_F(AppControllerTest, LogTailIsTheLast6000Bytes) {
    EXPECT_EQ(app.logTail(), "(the log file does not exist yet)");
    std::filesystem::create_directories(logFile.parent_path());

    std::string text;
    // 5000 bytes stay under the limit, so the text must come back whole.
    for (int i = 0; i < 5000; ++i) text += static_cast<char>('a' + i % 26);
    write_file(logFile, text);
    EXPECT_EQ(app.logTail(), QString::fromStdString(text));

    // 1 + 5999 + 1 = 6001 bytes, one over the limit: only the X may go, and the Y shows that the
    // end is kept.
    text = "X" + std::string(5999, 'b') + "Y";
    write_file(logFile, text);
    EXPECT_EQ(app.logTail().toStdString(), text.substr(1));

    // A character cut in two decodes as a replacement character.
    text = "\xC3\xA9" + std::string(5999, 'c');
    // 2 + 5999 = 6001 bytes again, so the cut falls inside the two-byte character. Its second byte
    // is left alone and becomes one replacement character, which with the 5999 letters makes 6000.
    write_file(logFile, text);
    const QString tail = app.logTail();
    EXPECT_EQ(tail.size(), 6000);
    EXPECT_EQ(tail[0], QChar(QChar::ReplacementCharacter));
}

// A FIFO (or a link to one) in the log's place is refused without waiting for
// a writer. Should the read block, a writer comes after a while and the
// test fails on the empty tail instead of hanging.
TEST_F(AppControllerTest, LogTailOfAFifoNeverWaits) {
    std::filesystem::create_directories(logFile.parent_path());
    const std::filesystem::path fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool throughLink : {false, true}) {
        // Removes the FIFO or link itself, never a link's target, so the pipe survives. On the
        // first pass there is nothing to remove, which is not an error.
        std::filesystem::remove(logFile);
        if (throughLink)
            std::filesystem::create_symlink(fifo, logFile);
        else
            ASSERT_EQ(::mkfifo(logFile.c_str(), 0600), 0);
        std::promise<void> returned;
        // The thread sleeps until the promise is set. If 60 seconds pass first, opening the log
        // for writing releases a blocked reader, and closing it at once gives that reader end of
        // file.
        std::thread rescue([&, done = returned.get_future()] {
            if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
            ::close(::open(logFile.c_str(), O_WRONLY));
        });
        const QString tail = app.logTail();
        // Must come before the join, or the join would sit out the full 60 seconds.
        returned.set_value();
        rescue.join();
        EXPECT_EQ(tail, "(the log file cannot be read: not a regular file)") << throughLink;
    }
}

TEST_F(AppControllerTest, HelpTextAndStartupSignals) {
    QSignalSpy help(&app, &AppController::helpTextChanged);
    app.setHelpText("");
    EXPECT_EQ(help.count(), 0);
    // Goes through Qt's property system, so this also proves that the property is writable by
    // name. The equal text set next adds no signal, which leaves the count at one.
    app.setProperty("helpText", "Plays the song.");
    app.setHelpText("Plays the song.");
    EXPECT_EQ(help.count(), 1);
    EXPECT_EQ(app.helpText(), "Plays the song.");

    QSignalSpy startup(&app, &AppController::startupMsChanged);
    EXPECT_EQ(app.startupMs(), -1);
    app.setStartupMs(812);
    app.setStartupMs(812);
    // Unlike the help text, an unchanged startup time is signalled again.
    EXPECT_EQ(startup.count(), 2);
    EXPECT_EQ(app.property("startupMs").toInt(), 812);

    EXPECT_FALSE(app.demoMode());
    EXPECT_FALSE(app.scriptedQuit());
    app.setProperty("scriptedQuit", true);
    EXPECT_TRUE(app.scriptedQuit());
}

TEST_F(AppControllerTest, DebugLogBelowTheLevelStillSignals) {
    QSignalSpy log(&app, &AppController::logChanged);
    app.debugLog("first");
    logger.setLevel(core::LogLevel::Warn);
    app.debugLog("second");
    app.refreshLog();
    // Two debugLog calls and one refreshLog make three signals, although the Warn level kept the
    // second Info record out of the sink.
    EXPECT_EQ(log.count(), 3);
    ASSERT_EQ(sink->records.size(), 1u);
    EXPECT_EQ(sink->records[0].level, core::LogLevel::Info);
    EXPECT_EQ(sink->records[0].category, "ui.debug");
    EXPECT_EQ(sink->records[0].message, "first");
}

TEST_F(AppControllerTest, WriteTestErrorCarriesTheTrailAndTheStep) {
    QSignalSpy log(&app, &AppController::logChanged);
    app.noteStep(QString::fromUtf8("opened the mixer \xE2\x9C\x93"));
    app.writeTestError();
    EXPECT_EQ(log.count(), 1);
    ASSERT_EQ(sink->records.size(), 1u);
    const core::LogRecord& record = sink->records[0];
    EXPECT_EQ(record.level, core::LogLevel::Error);
    EXPECT_EQ(record.category, "test");
    EXPECT_EQ(record.message,
              "This is a test error, created on purpose to show the flight recorder.");
    EXPECT_EQ(record.actions, std::vector<std::string>{"Main window > Write test error button"});
    std::vector<std::string> steps;
    // The record holds the trail as it was when the error was logged, so the action has begun but
    // not ended. The closing step is therefore looked up in the logger further down.
    for (const auto& step : record.steps) steps.push_back(step.category + ": " + step.text);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"ui: opened the mixer \xE2\x9C\x93",
                                        "action: begin: Main window > Write test error button",
                                        "ui: clicked 'Write test error'"}));
    EXPECT_TRUE(core::current_actions().empty());
    EXPECT_EQ(core::testing::step_texts(logger).back(),
              "end: Main window > Write test error button");
}

TEST_F(AppControllerTest, OpenLogFolderOpensTheFolderOfTheLog) {
    // Has to exist before the folder is opened, so that it is there to receive the URL.
    testing::UrlCatcher catcher;
    app.openLogFolder();
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0],
              QUrl::fromLocalFile(QString::fromStdString((folder / "logs").string())));
    EXPECT_EQ(core::testing::step_texts(logger).back(), "opened the log folder");
}

TEST(AppControllerBuild, VersionAndChannel) {
    AppController app(nullptr, QString());
    EXPECT_EQ(app.versionString(), QString::fromStdString(core::version_string()));
    EXPECT_EQ(app.channel(), release_channel(core::build_info().prerelease));
    EXPECT_EQ(app.property("logFilePath").toString(), QString());

    // The channel is the part of the tag before the first dot, so "alpha.1.3" gives "alpha". Only
    // an empty tag means "stable": ".5" has an empty first part and gives an empty channel.
    const std::pair<const char*, const char*> channels[] = {
        {"", "stable"}, {"beta.2", "beta"}, {"rc", "rc"}, {"alpha.1.3", "alpha"}, {".5", ""}};
    for (const auto& [tag, channel] : channels) EXPECT_EQ(release_channel(tag), channel) << tag;

    // Without a logger nothing is recorded, and nothing breaks.
    QSignalSpy log(&app, &AppController::logChanged);
    app.noteStep("x");
    app.debugLog("x");
    app.writeTestError();
    // One signal each from debugLog and writeTestError; noteStep sends none.
    EXPECT_EQ(log.count(), 2);
}

} // namespace
} // namespace vireon::app
