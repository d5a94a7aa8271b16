#pragma once

#include "app/project/result.h"
#include "model/records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vireon::core {
class Logger;
} // namespace vireon::core

namespace vireon::app::project {

// The auto-saved copy of unsaved work and the marker of a running session.
// The copy sits in a hidden folder of the projects folder, so it is never
// listed, opened or overwritten as a project.

std::string recovery_path(const std::string& projects_dir);
// Where begin_session keeps an interrupted run's copy.
std::string set_aside_recovery_path(const std::string& projects_dir);
// Written at the start of a run, removed at a normal end.
std::string session_marker_path(const std::string& projects_dir);
// A copy to offer: an interrupted run's or the current one.
bool recovery_available(const std::string& projects_dir);

// When the copy is due: 3 s after the last change, or 30 s after the oldest
// change it lacks, whichever comes first. Times are milliseconds of the
// caller's clock.
class AutoSaveSchedule {
public:
    // A change of the document at `now`: the milliseconds until the copy is
    // due (the caller's timer), measured from `now`.
    std::int64_t changed(bool dirty, std::int64_t now);
    // The timer fired at `now`: true when the copy is due (and no longer
    // pending); else the milliseconds still to wait go to `wait`, when one
    // is pending.
    bool due(std::int64_t now, std::optional<std::int64_t>& wait);
    // The copy now holds every change.
    void saved() { oldestUnsavedChange_.reset(); }

private:
    std::optional<std::int64_t> due_;
    std::optional<std::int64_t> oldestUnsavedChange_; // the oldest change the copy lacks
};

// Writes the copy of `project` (its sounds carried); false with the reason
// logged and, when `reason` is given, kept there.
bool write_recovery_copy(const model::Project& project, const std::string& projects_dir,
                         const std::string& samples_dir, core::Logger& logger,
                         std::string* reason = nullptr);
// Deletes the copy (not a set-aside one).
void remove_recovery_copy(const std::string& projects_dir);

// The start of a run: a copy left by an interrupted run (its marker still
// there) is set aside until it is recovered or discarded, so this run's
// auto-saves cannot replace it; then the marker is written with the time
// (seconds since the epoch). A copy set aside earlier and still there is
// never replaced: the new one is kept as "interrupted-session-N.virproj".
void begin_session(const std::string& projects_dir, std::int64_t now_seconds, core::Logger& logger);
// The end of a run: the marker goes, and the copy too unless work is
// unsaved. A run that quit without asking the user (`quit_unasked`, a
// signal) with work unsaved keeps its marker, so that the next start offers
// the copy.
void end_session(const std::string& projects_dir, bool unsaved_changes, bool quit_unasked = false);

// The copy an interrupted run left (or else the current copy), its carried
// sounds written into `samples_dir`; a set-aside copy becomes the current
// copy again. Refused silently when there is none.
Result<model::Project> restore_recovery(const std::string& projects_dir,
                                        const std::string& samples_dir, core::Logger& logger);
// Deletes the copy on offer.
void discard_recovery(const std::string& projects_dir, core::Logger& logger);

} // namespace vireon::app::project
