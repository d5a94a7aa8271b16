/*
 * Keeps a second copy of unsaved work on disk and tells, from which files exist, whether an
 * earlier run ended properly. A run calls begin_session before its first write_recovery_copy: it
 * looks for a leftover marker and copy, moves that copy aside and only then writes its own marker.
 * AutoSaveSchedule touches no file; it only answers when the next copy is due. The marker's text
 * is not read back here, its existence is the signal. Restoring and discarding both take the
 * set-aside copy before the current one.
 */
#include "app/project/recovery.h"

#include "app/project/files.h"
#include "core/atomic_file.h"
#include "core/logger.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vireon::app::project {

namespace {

constexpr const char* kRecoveryCategory = "project";
constexpr std::int64_t kQuietMs = 3000;        // after the last change
constexpr std::int64_t kLongestWaitMs = 30000; // after the oldest unsaved change

std::string recoveryFile(const std::string& projects_dir, const std::string& name) {
    return (std::filesystem::path(projects_dir) / name).string();
}

bool recoveryExists(const std::string& path) {
    // The error_code form keeps a failing query from throwing; a path that cannot be examined
    // counts as absent.
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

// "interrupted-session-2.virproj" and on: the first name not taken.
std::string free_set_aside_path(const std::string& projects_dir) {
    for (int n = 2; n < 1000; ++n) {
        const std::string path = recoveryFile(projects_dir, ".recovery/interrupted-session-" +
                                                                std::to_string(n) + ".virproj");
        if (!recoveryExists(path)) return path;
    }
    // Empty when 2 to 999 are all taken; begin_session turns that into a file_exists error and
    // leaves the copy where it is.
    return {};
}

bool removeRecoveryFile(const std::string& path) {
    std::error_code ec;
    // remove gives false for a file that was not there, so true means that something was really
    // deleted.
    return std::filesystem::remove(path, ec) && !ec;
}

} // namespace

std::string recovery_path(const std::string& projects_dir) {
    return recoveryFile(projects_dir, ".recovery/recovery.virproj");
}

std::string set_aside_recovery_path(const std::string& projects_dir) {
    return recoveryFile(projects_dir, ".recovery/interrupted-session.virproj");
}

std::string session_marker_path(const std::string& projects_dir) {
    return recoveryFile(projects_dir, ".session-running");
}

bool recovery_available(const std::string& projects_dir) {
    return recoveryExists(set_aside_recovery_path(projects_dir)) ||
           recoveryExists(recovery_path(projects_dir));
}

// Auto-save

std::int64_t AutoSaveSchedule::changed(bool dirty, std::int64_t now) {
    // A change that leaves nothing unsaved still sets a due time 3 s on, but no longer carries the
    // 30 s limit.
    if (!dirty)
        oldestUnsavedChange_.reset();
    else if (!oldestUnsavedChange_)
        oldestUnsavedChange_ = now;
    // Edits that never pause for 3 s still get a copy every 30 s.
    std::int64_t due = now + kQuietMs;
    // With the oldest change at 1000 and a new one at 29500, the pause alone would give 32500; the
    // limit gives 31000, so the caller waits 1500.
    if (oldestUnsavedChange_) due = std::min(due, *oldestUnsavedChange_ + kLongestWaitMs);
    due_ = due;
    // The limit can lie in the past when saved() has not been called for over 30 s; the wait is
    // then 0, not negative.
    return std::max<std::int64_t>(due - now, 0);
}

bool AutoSaveSchedule::due(std::int64_t now, std::optional<std::int64_t>& wait) {
    // Cleared first, so an empty wait together with false means that nothing is pending.
    wait.reset();
    if (!due_) return false;
    if (now < *due_) {
        // A coarse timer may fire a little early.
        wait = *due_ - now;
        return false;
    }
    // Only the due time goes. The oldest unsaved change stays until saved() or a clean change, so
    // after a failed copy the 30 s still count from that same change.
    due_.reset();
    return true;
}

bool write_recovery_copy(const model::Project& project, const std::string& projects_dir,
                         const std::string& samples_dir, core::Logger& logger,
                         std::string* reason) {
    std::string error;
    // The schedule is not told of the outcome here; saved() is left to the caller once this
    // returns true.
    if (!write_project_file(project, recovery_path(projects_dir), samples_dir, logger, &error)) {
        logger.warn(kRecoveryCategory, "auto-save (recovery) failed: " + error);
        if (reason) *reason = error;
        return false;
    }
    logger.info(kRecoveryCategory, "auto-saved a recovery copy");
    return true;
}

void remove_recovery_copy(const std::string& projects_dir) {
    removeRecoveryFile(recovery_path(projects_dir));
}

// The session marker

void begin_session(const std::string& projects_dir, std::int64_t now_seconds,
                   core::Logger& logger) {
    std::error_code ignored;
    std::filesystem::create_directories(projects_dir, ignored);
    // The marker of a run that never ended: its copy waits for the user's
    // choice, out of reach of this run's auto-saves. A copy already set aside
    // by an earlier interruption is never replaced: this one goes beside it.
    if (recoveryExists(session_marker_path(projects_dir)) &&
        recoveryExists(recovery_path(projects_dir))) {
        std::string target = set_aside_recovery_path(projects_dir);
        if (recoveryExists(target)) target = free_set_aside_path(projects_dir);
        std::error_code ec;
        // An empty target must not reach rename; it takes the same warning path as a rename that
        // failed.
        if (target.empty())
            ec = std::make_error_code(std::errc::file_exists);
        else
            std::filesystem::rename(recovery_path(projects_dir), target, ec);
        if (ec)
            logger.warn(kRecoveryCategory,
                        "could not set the interrupted session's recovery copy aside: " +
                            ec.message());
        else if (target != set_aside_recovery_path(projects_dir))
            logger.warn(kRecoveryCategory,
                        "an earlier interrupted session's copy is still on offer; this "
                        "session's copy is kept as " +
                            target);
    }
    // The marker is written after the check above, which would otherwise take this run's own
    // marker for one left behind.
    std::string refused;
    if (!core::write_file_atomically(session_marker_path(projects_dir), std::to_string(now_seconds),
                                     &refused))
        logger.warn(kRecoveryCategory, "could not mark the session: " + refused);
}

void end_session(const std::string& projects_dir, bool unsaved_changes, bool quit_unasked) {
    // Quit by a signal, nobody was asked about the unsaved work: the next
    // start offers its copy as after a crash.
    if (unsaved_changes && quit_unasked) return;
    removeRecoveryFile(session_marker_path(projects_dir));
    // With work unsaved the copy stays without a marker: the next begin_session leaves it in
    // place, where recovery_available finds it until an auto-save replaces it.
    if (!unsaved_changes) remove_recovery_copy(projects_dir);
}

// Restore and discard

Result<model::Project> restore_recovery(const std::string& projects_dir,
                                        const std::string& samples_dir, core::Logger& logger) {
    const bool setAside = recoveryExists(set_aside_recovery_path(projects_dir));
    const std::string path =
        setAside ? set_aside_recovery_path(projects_dir) : recovery_path(projects_dir);
    // Refused without a sentence, so the problem flag is false and the status line stays as it is.
    if (!recoveryExists(path)) return refused();
    core::ActionScope scope("Project > restore recovery copy", logger);

    Result<ProjectFileRead> read = read_project_file(path, samples_dir, logger);
    // A failed read returns before the rename below, so a set-aside copy stays where it was and
    // can be tried again.
    if (!read) {
        logger.error(kRecoveryCategory, read.message());
        return refused("The recovery copy could not be read: " + read.message());
    }
    for (const auto* notes : {&read.value().notes, &read.value().renames})
        for (const std::string& note : *notes) logger.warn(kRecoveryCategory, "recovery: " + note);
    // Decided: the set-aside copy is the recovery copy again, until the
    // restored work is auto-saved or saved.
    if (setAside) {
        // From here the file is under the rules of the current copy: auto-saves write over it and
        // end_session may delete it. The rename replaces a current copy already there.
        std::error_code ec;
        std::filesystem::rename(path, recovery_path(projects_dir), ec);
    }
    logger.info(kRecoveryCategory, "restored the auto-saved recovery copy");
    return {read.value().project,
            "Recovered your unsaved work from the last session. Use Save to keep it."};
}

void discard_recovery(const std::string& projects_dir, core::Logger& logger) {
    // One copy goes per call: with both present the set-aside one is deleted and the current one
    // remains on offer.
    const std::string path = recoveryExists(set_aside_recovery_path(projects_dir))
                                 ? set_aside_recovery_path(projects_dir)
                                 : recovery_path(projects_dir);
    if (recoveryExists(path) && removeRecoveryFile(path))
        logger.info(kRecoveryCategory, "discarded the recovery copy");
}

} // namespace vireon::app::project
