/*
 * Checks how unsaved work survives an interrupted run. A schedule, fed with times in milliseconds
 * by its caller, decides when a recovery copy is due; the copy is written under the projects
 * folder and carries its sounds with it. A session marker is written at the start and removed by a
 * normal end, so a marker found at the next start means the run was interrupted, and its copy is
 * set aside before new ones are written. Restoring prefers the set-aside copy over the current
 * one.
 */
#include "app/project/recovery.h"

#include "app/project/files.h"
#include "model/project_file.h"
#include "tests/app/project/feature_fixture.h"
#include "tests/app/project/file_documents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vireon::app::project {
namespace {

using testing::FeatureFolder;
using testing::fileBytes;
using testing::fileSong;
using testing::writeFileBytes;

class RecoveryFeatureTest : public ::testing::Test {
protected:
    std::string projects() const { return folder.file("projects"); }
    std::string samples() const { return folder.file("samples"); }
    // The recovery copy of `song`.
    void writeCopy(const model::Project& song) {
        // A failed assert returns from this helper only, so the test that called it carries on to
        // its own checks.
        ASSERT_TRUE(write_recovery_copy(song, projects(), samples(), logger));
    }
    std::int64_t nowSeconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    FeatureFolder folder;
    core::Logger logger;
};

// The timer's ticks every 100 ms, with the document changed at `edits`.
std::vector<std::int64_t> recoveryWrites(const std::set<std::int64_t>& edits, std::int64_t until) {
    // The clock is simulated, so 50 seconds of editing take no real time. An edit is reported
    // before due() is asked on the same tick, so a write on that tick includes it. Edits must fall
    // on multiples of 100 to be seen at all.
    AutoSaveSchedule schedule;
    std::vector<std::int64_t> writes;
    for (std::int64_t t = 0; t <= until; t += 100) {
        if (edits.count(t)) schedule.changed(true, t);
        std::optional<std::int64_t> wait;
        if (schedule.due(t, wait)) {
            writes.push_back(t);
            schedule.saved();
        }
    }
    return writes;
}

TEST(AutoSaveScheduleTest, DueAfterAPauseOrWhenTheOldestChangeIsThirtySecondsOld) {
    struct Case {
        const char* what;
        std::int64_t every;
        std::int64_t count;
        std::int64_t until;
        std::vector<std::int64_t> written;
    };
    // A write comes after 3 s without edits, or once the oldest unsaved edit is 30 s old. Ten
    // edits end at 4500, giving 7500. Edits every 2 s never leave a 3 s pause, so the age limit
    // writes at 30000; the next edits run from 32000 to 40000, and the pause after the last one
    // gives 43000.
    const Case cases[] = {
        {"one edit", 1000, 1, 10000, {3000}},
        {"ten edits 500 ms apart", 500, 10, 12000, {7500}},
        {"edits 2 s apart for 40 s", 2000, 21, 50000, {30000, 43000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::int64_t> edits;
        for (std::int64_t i = 0; i < c.count; ++i) edits.insert(i * c.every);
        EXPECT_EQ(recoveryWrites(edits, c.until), c.written);
    }
}

TEST(AutoSaveScheduleTest, TheTimerIsToldHowLongToWait) {
    AutoSaveSchedule schedule;
    std::optional<std::int64_t> wait;
    // With nothing pending no wait is set, so the timer has no reason to be started again.
    EXPECT_FALSE(schedule.due(0, wait));
    EXPECT_FALSE(wait.has_value()) << "nothing pending";
    // The returned value is how long to wait from now: changed at 1000, due at 4000, so asking at
    // 3900 leaves 100.
    EXPECT_EQ(schedule.changed(true, 1000), 3000);
    // Early: the rest of the wait.
    EXPECT_FALSE(schedule.due(3900, wait));
    EXPECT_EQ(wait, std::optional<std::int64_t>(100));
    EXPECT_TRUE(schedule.due(4000, wait));
    // saved() has not been called in between, so due() itself stops the same change from being
    // reported twice.
    EXPECT_FALSE(schedule.due(4100, wait)) << "written once";
    // A change that makes the document clean forgets the oldest change.
    EXPECT_EQ(schedule.changed(true, 20000), 3000);
    EXPECT_EQ(schedule.changed(false, 21000), 3000);
    // If the change at 20000 were still the oldest, the 30 s limit would fall at 50000 and the
    // wait would be 1000. The full 3000 shows that becoming clean at 21000 reset it.
    EXPECT_EQ(schedule.changed(true, 49000), 3000);
}

TEST_F(RecoveryFeatureTest, TheCopySitsInAHiddenFolderOfTheProjects) {
    EXPECT_EQ(recovery_path(projects()), projects() + "/.recovery/recovery.virproj");
    EXPECT_EQ(set_aside_recovery_path(projects()),
              projects() + "/.recovery/interrupted-session.virproj");
    EXPECT_EQ(session_marker_path(projects()), projects() + "/.session-running");
    EXPECT_FALSE(recovery_available(projects()));
    writeCopy(fileSong("Work", {}));
    EXPECT_TRUE(recovery_available(projects()));
}

// A run quit by a signal with work unsaved left no marker: the next start
// offered nothing, and the copy on disk was out of the user's reach.
TEST_F(RecoveryFeatureTest, TheMarkerHoldsTheStartTimeAndANormalEndRemovesIt) {
    // The copy survives whenever work was unsaved. The marker stays only if a signal also ended
    // the run, because then the user was never asked about that work and the next start must offer
    // it.
    struct Case {
        const char* what;
        bool unsavedAtEnd;
        bool quitUnasked;
        bool copyKept;
        bool markerKept;
    };
    const Case cases[] = {{"clean at the end", false, false, false, false},
                          {"unsaved at the end", true, false, true, false},
                          {"clean when a signal quits", false, true, false, false},
                          {"unsaved when a signal quits", true, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t now = nowSeconds();
        begin_session(projects(), now, logger);
        EXPECT_EQ(fileBytes(session_marker_path(projects())), std::to_string(now));
        // Written after begin_session, which would otherwise treat an earlier copy as something
        // left behind by the previous run.
        writeCopy(fileSong("Work", {}));
        end_session(projects(), c.unsavedAtEnd, c.quitUnasked);
        EXPECT_EQ(std::filesystem::exists(session_marker_path(projects())), c.markerKept);
        EXPECT_EQ(recovery_available(projects()), c.copyKept);
        // Both are cleared so that the next case does not start as if this one had been
        // interrupted.
        remove_recovery_copy(projects());
        std::filesystem::remove(session_marker_path(projects()));
    }
}

// The first interruption's copy waited, unanswered, while the next run
// auto-saved and was interrupted too: its start renamed the new copy over
// the first one.
TEST_F(RecoveryFeatureTest, ASecondInterruptionNeverReplacesTheSetAsideCopy) {
    begin_session(projects(), 1, logger);
    const model::Project firstRun = fileSong("First run", {});
    writeCopy(firstRun);
    begin_session(projects(), 2, logger); // interrupted: set aside
    const model::Project secondRun = fileSong("Second run", {});
    writeCopy(secondRun);
    begin_session(projects(), 3, logger); // interrupted again

    // The first set-aside copy keeps the plain name, and a later one gets a number instead of
    // replacing it.
    const std::string beside = projects() + "/.recovery/interrupted-session-2.virproj";
    EXPECT_FALSE(std::filesystem::exists(recovery_path(projects())));
    ASSERT_TRUE(std::filesystem::exists(beside));
    // Restoring offers the oldest interrupted work first; the newer copy is read straight from its
    // numbered file to show that it is intact.
    EXPECT_EQ(restore_recovery(projects(), samples(), logger).value(), firstRun);
    EXPECT_EQ(read_project_file(beside, samples(), logger).value().project, secondRun);
}

// The copy of a run that never ended is set aside at the next start, offered
// before the current copy, and becomes the current copy once restored.
TEST_F(RecoveryFeatureTest, AnInterruptedRunsCopyIsSetAsideUntilRestored) {
    begin_session(projects(), 1, logger);
    const model::Project firstRun = fileSong("First run", {});
    writeCopy(firstRun);

    begin_session(projects(), 2, logger); // no end_session: the run was interrupted
    EXPECT_TRUE(std::filesystem::exists(set_aside_recovery_path(projects())));
    EXPECT_FALSE(std::filesystem::exists(recovery_path(projects())));
    // Now a set-aside copy and a current one exist side by side, so the restore below shows which
    // of them wins.
    writeCopy(fileSong("Second run", {}));

    const Result<model::Project> restored = restore_recovery(projects(), samples(), logger);
    ASSERT_TRUE(restored.ok()) << restored.message();
    EXPECT_EQ(restored.value(), firstRun);
    EXPECT_EQ(restored.message(),
              "Recovered your unsaved work from the last session. Use Save to keep it.");
    EXPECT_FALSE(std::filesystem::exists(set_aside_recovery_path(projects())));
    // A second restore loads it again, now from the current copy.
    EXPECT_EQ(restore_recovery(projects(), samples(), logger).value(), firstRun);

    discard_recovery(projects(), logger);
    EXPECT_FALSE(recovery_available(projects()));
    EXPECT_FALSE(restore_recovery(projects(), samples(), logger).ok());
    // Having nothing to restore is not ok, but it carries no message either.
    EXPECT_EQ(restore_recovery(projects(), samples(), logger).message(), "");
}

TEST_F(RecoveryFeatureTest, AnUnreadableCopyIsRefusedWithTheReason) {
    std::filesystem::create_directories(projects() + "/.recovery");
    // No copy has been written in this test, so the folder is made by hand and the broken text is
    // put directly at the copy's path.
    ASSERT_TRUE(writeFileBytes(recovery_path(projects()), "{ not a project"));
    const Result<model::Project> restored = restore_recovery(projects(), samples(), logger);
    EXPECT_FALSE(restored.ok());
    EXPECT_TRUE(restored.problem());
    EXPECT_TRUE(restored.message().starts_with("The recovery copy could not be read: "))
        << restored.message();
    // A failed restore must leave the file in place, since it may be the last trace of the user's
    // work.
    EXPECT_TRUE(std::filesystem::exists(recovery_path(projects())));
}

TEST_F(RecoveryFeatureTest, TheCopyCarriesItsSounds) {
    const std::string kick = testing::patternedBytes(3000, 3);
    std::filesystem::create_directories(samples());
    const std::string kickPath = (std::filesystem::path(samples()) / "kick.wav").string();
    ASSERT_TRUE(writeFileBytes(kickPath, kick));
    const model::Project song = fileSong("Work", {"kick.wav"});
    writeCopy(song);
    // The sound has to exist when the copy is written and be gone before the restore; only then do
    // the matching bytes show that it came back out of the copy.
    std::filesystem::remove(kickPath);
    const Result<model::Project> restored = restore_recovery(projects(), samples(), logger);
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(restored.value(), song);
    EXPECT_EQ(fileBytes(kickPath), kick);
}

} // namespace
} // namespace vireon::app::project
