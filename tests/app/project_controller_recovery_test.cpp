#include "app/project/recovery.h"
#include "app/project_controller.h"

#include "core/settings.h"
#include "model/project_file.h"
#include "model/records.h"
#include "tests/app/project_documents.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/signal_log.h"
#include "tests/support/write_fault.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vireon::app {
namespace {

using core::LogLevel;
using vireon::testing::OnManualScheduler;
using vireon::testing::ProjectFixture;
using vireon::testing::SignalLog;

using test_documents::readAll;
using test_documents::song;
using test_documents::writeAll;

// The auto-save timer runs on a manual scheduler: a copy is written when the
// timer falls due as the test moves time on, as in the program.
class ProjectRecoveryTest : public ::testing::Test,
                            protected OnManualScheduler,
                            protected ProjectFixture {
protected:
    ProjectRecoveryTest() : ProjectFixture(manual) { useClock(); }
    ~ProjectRecoveryTest() override { vireon::testing::clear_write_faults(); }

    void useClock() {
        project->setDiscardClock(manual.clock());
        QObject::connect(project.get(), &ProjectController::recoverySaved,
                         [this] { writes.push_back(manual.now() - origin); });
    }
    // A new run of the program on the same folders, its times counted from now.
    void restart() {
        writes.clear();
        restartProject();
        useClock();
        origin = manual.now();
    }
    // Moves the scheduler on to `t` ms after the origin, firing what falls due.
    void moveTo(std::int64_t t) {
        manual.advance(std::chrono::milliseconds(origin + t - manual.now()));
    }
    // Moves time from `from` to `until` in 100 ms steps, calling `at` at each
    // step after the timers due by then have run.
    void runClock(std::int64_t from, std::int64_t until,
                  const std::function<void(std::int64_t)>& at = {}) {
        for (std::int64_t t = from; t <= until; t += 100) {
            moveTo(t);
            if (at) at(t);
        }
    }
    void setAutoSave(bool on) {
        std::string error;
        ASSERT_TRUE(settings.setValue("project.auto_save", on, &error)) << error;
    }
    model::Project loadCopy(const QString& path) {
        model::Project loaded;
        std::string error;
        EXPECT_TRUE(model::load_project_file(path.toStdString(), loaded, &error, nullptr, nullptr))
            << error;
        return loaded;
    }
    QString projectPath(const QString& name) const {
        return QDir(data.folder("projects")).filePath(name);
    }

    std::int64_t origin = 0;          // the scheduler's time the test's times count from
    std::vector<std::int64_t> writes; // times of the recovery writes
};

TEST_F(ProjectRecoveryTest, TheCopyIsWrittenAfterAPauseOrWhenTheOldestChangeIsThirtySecondsOld) {
    struct Case {
        const char* what;
        std::int64_t every;
        std::int64_t count;
        std::int64_t until;
        std::vector<std::int64_t> written;
    };
    const Case cases[] = {
        {"one edit", 1000, 1, 10000, {3000}},
        {"ten edits 500 ms apart", 500, 10, 12000, {7500}},
        {"edits 2 s apart for 40 s", 2000, 21, 50000, {30000, 43000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        origin = manual.now();
        project->resetDocument(model::Project(), QString());
        writes.clear();
        std::set<std::int64_t> edits;
        for (std::int64_t i = 0; i < c.count; ++i) edits.insert(i * c.every);
        runClock(0, c.until, [&](std::int64_t t) {
            if (edits.count(t)) project->addTrack();
        });
        EXPECT_EQ(writes, c.written);
        EXPECT_EQ(loadCopy(project->recoveryPath()), project->document());
    }
}

TEST_F(ProjectRecoveryTest, NothingIsWrittenForACleanDocumentOrWithAutoSaveOff) {
    // Saved before the timer expires.
    project->addTrack();
    project->save();
    runClock(0, 10000);
    EXPECT_TRUE(writes.empty());

    // Switched off before the edits.
    setAutoSave(false);
    runClock(10000, 20000, [&](std::int64_t t) {
        if (t % 1000 == 0) project->addTrack();
    });
    EXPECT_TRUE(writes.empty());
    EXPECT_FALSE(project->recoveryAvailable());

    // Switched off after an edit: that edit's timer still writes.
    setAutoSave(true);
    moveTo(30000);
    project->addTrack();
    setAutoSave(false);
    runClock(30000, 40000);
    EXPECT_EQ(writes, std::vector<std::int64_t>{33000});
}

// A full disk: the previous copy stays, the log has the reason, and so does
// the status line in the window, until an auto-save works again.
TEST_F(ProjectRecoveryTest, AFailedAutoSaveIsLoggedShownAndKeepsThePreviousCopy) {
    project->addTrack();
    project->autoSave();
    const QByteArray previous = readAll(project->recoveryPath());
    project->addTrack();
    vireon::testing::fail_nth_write(1, ENOSPC);
    project->autoSave();
    EXPECT_EQ(readAll(project->recoveryPath()), previous);
    ASSERT_EQ(messages(LogLevel::Warn, "project").size(), 1u);
    EXPECT_EQ(messages(LogLevel::Warn, "project")[0].rfind("auto-save (recovery) failed: ", 0), 0u);
    // The reason comes first, before the long paths of the writer's text,
    // so that the side panel's three lines show it.
    EXPECT_TRUE(project->message().startsWith(
        "Auto-save failed (No space left on device), so unsaved work has no recovery copy: "))
        << project->message().toStdString();
    EXPECT_TRUE(project->message().contains("No space left on device"))
        << project->message().toStdString();
    EXPECT_TRUE(project->problem());
    EXPECT_TRUE(project->autoSaveFailed());
    EXPECT_EQ(writes.size(), 1u);

    project->autoSave();
    EXPECT_EQ(project->message(), "Auto-save works again.");
    EXPECT_FALSE(project->problem());
    EXPECT_FALSE(project->autoSaveFailed());
    EXPECT_EQ(writes.size(), 2u);
}

// Another program runs on the same folders and owns the marker and the copy:
// this run writes, offers, sets aside and removes none of them.
TEST_F(ProjectRecoveryTest, ARunBesideAnotherLeavesItsRecoveryFilesAlone) {
    project->beginSession();
    project->addTrack();
    project->autoSave();
    const QByteArray copy = readAll(project->recoveryPath());
    const QByteArray marker = readAll(project->sessionMarkerPath());

    restart(); // the other program runs on
    project->keepRecoveryApart();
    EXPECT_TRUE(project->problem());
    EXPECT_TRUE(project->message().startsWith("Vireon is already running on this data folder"));
    EXPECT_FALSE(project->recoveryAvailable());
    project->beginSession();
    runClock(0, 10000, [&](std::int64_t t) {
        if (t == 1000) project->addTrack();
    });
    project->autoSave();
    EXPECT_TRUE(writes.empty());
    EXPECT_FALSE(project->restoreRecovery());
    project->discardRecovery();
    project->endSession(true);
    project->endSession(false);
    EXPECT_EQ(readAll(project->recoveryPath()), copy);
    EXPECT_EQ(readAll(project->sessionMarkerPath()), marker);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(
        project::set_aside_recovery_path(data.folder("projects").toStdString()))));
}

// A project of the user's named "recovery" is neither the copy nor removed with it.
TEST_F(ProjectRecoveryTest, TheCopyStaysOutOfTheProjectList) {
    project->resetDocument(song("recovery", {}), QString());
    ASSERT_TRUE(project->save());
    const QString own = projectPath("recovery.virproj");
    ASSERT_EQ(project->filePath(), own);
    const QByteArray saved = readAll(own);

    project->beginSession();
    project->addTrack();
    project->autoSave();
    ASSERT_EQ(writes.size(), 1u);
    project->refreshProjects();
    EXPECT_EQ(project->projectFiles(), QStringList{"recovery.virproj"});
    EXPECT_EQ(readAll(own), saved);

    project->undo();
    ASSERT_FALSE(project->dirty());
    project->endSession();
    EXPECT_EQ(readAll(own), saved);
    EXPECT_FALSE(QFileInfo::exists(project->recoveryPath()));
}

TEST_F(ProjectRecoveryTest, RestoringGivesTheCopyAsAnUnsavedDocumentWithoutAFile) {
    project->resetDocument(song("Work", {}), projectPath("Work.virproj"));
    project->addTrack();
    project->renameProject("Work in progress");
    project->autoSave();
    const model::Project autoSaved = project->document();
    project->addTrack(); // after the copy: lost with the run

    for (int attempt = 0; attempt < 2; ++attempt) { // a second restore loads it again
        restart();
        EXPECT_TRUE(project->recoveryAvailable());
        ASSERT_TRUE(project->restoreRecovery());
        EXPECT_EQ(project->document(), autoSaved);
        EXPECT_TRUE(project->dirty());
        EXPECT_TRUE(project->filePath().isEmpty());
        EXPECT_FALSE(project->canUndo());
        EXPECT_EQ(project->message(),
                  "Recovered your unsaved work from the last session. Use Save to keep it.");
        EXPECT_FALSE(project->problem());
    }
    // Saved under its own name, beside the file it came from.
    ASSERT_TRUE(writeAll(projectPath("Work in progress.virproj"), "someone else's"));
    ASSERT_TRUE(project->save());
    EXPECT_EQ(project->filePath(), projectPath("Work in progress 2.virproj"));
}

TEST_F(ProjectRecoveryTest, ASuccessfulSaveDeletesTheStaleCopy) {
    project->addTrack();
    project->autoSave();
    ASSERT_TRUE(project->recoveryAvailable());
    ASSERT_TRUE(project->save());
    EXPECT_FALSE(project->recoveryAvailable());
    // The crash that follows offers nothing.
    restart();
    EXPECT_FALSE(project->restoreRecovery());
}

TEST_F(ProjectRecoveryTest, AnUnreadableCopyIsReportedAndChangesNothing) {
    project->resetDocument(song("Kept", {}), QString());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(project->recoveryPath()).path()));
    ASSERT_TRUE(writeAll(project->recoveryPath(), "{ not a project"));
    EXPECT_FALSE(project->restoreRecovery());
    EXPECT_TRUE(project->message().startsWith("The recovery copy could not be read: "))
        << project->message().toStdString();
    EXPECT_TRUE(project->problem());
    EXPECT_EQ(project->document(), song("Kept", {}));
    EXPECT_EQ(messages(LogLevel::Error, "project").size(), 1u);
}

TEST_F(ProjectRecoveryTest, DiscardDeletesTheCopyAndAlwaysSignals) {
    project->addTrack();
    project->autoSave();
    SignalLog log(project.get());
    project->discardRecovery();
    EXPECT_FALSE(project->recoveryAvailable());
    project->setMessage("unchanged", false);
    project->discardRecovery();
    EXPECT_EQ(log.count("recoveryAvailabilityChanged"), 2);
    EXPECT_FALSE(project->restoreRecovery());
    EXPECT_EQ(project->message(), "unchanged");
}

// The copy of a run that never ended survives the next run's auto-saves until
// the user recovers or discards it.
TEST_F(ProjectRecoveryTest, AnInterruptedRunsCopyWaitsForTheUsersChoice) {
    project->beginSession();
    project->resetDocument(song("First run", {}), QString());
    project->addTrack();
    project->autoSave();
    const model::Project firstRun = project->document();

    restart(); // no endSession: the run was interrupted
    const bool pending =
        QFileInfo::exists(project->sessionMarkerPath()) && project->recoveryAvailable();
    ASSERT_TRUE(pending);
    project->beginSession();
    // The dialog is closed; five seconds of edits are auto-saved.
    runClock(0, 9000, [&](std::int64_t t) {
        if (t % 1000 == 0 && t <= 5000) project->addTrack();
    });
    ASSERT_EQ(writes, std::vector<std::int64_t>{8000});
    EXPECT_TRUE(project->recoveryAvailable());

    ASSERT_TRUE(project->restoreRecovery());
    EXPECT_EQ(project->document(), firstRun);
    project->discardRecovery();
    EXPECT_FALSE(project->recoveryAvailable());
}

} // namespace
} // namespace vireon::app
