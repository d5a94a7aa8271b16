// Recovery (app/project/recovery.h): the auto-saved copy of unsaved work, its
// timer, and the marker of a running session.
#include "app/project_controller.h"

#include "app/project/recovery.h"
#include "core/settings.h"

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vireon::app {

QString ProjectController::recoveryPath() const {
    return QString::fromStdString(project::recovery_path(projectsDir_.toStdString()));
}

QString ProjectController::sessionMarkerPath() const {
    return QString::fromStdString(project::session_marker_path(projectsDir_.toStdString()));
}

bool ProjectController::recoveryAvailable() const {
    // In a window kept apart the copy on disk belongs to the other running window, so it is not
    // offered here.
    return !recoveryApart_ && project::recovery_available(projectsDir_.toStdString());
}

// Auto-save

void ProjectController::restartAutoSaveTimer() {
    if (!settings_->boolValue("project.auto_save")) return;
    // The schedule is told whether there is unsaved work and what time it is, and answers with the
    // wait in milliseconds. Starting a running timer begins its wait anew.
    const std::int64_t wait = autoSaveSchedule_.changed(dirty(), discardClock_());
    autoSaveTimer_->start(std::chrono::milliseconds(wait));
}

void ProjectController::onAutoSaveTimer() {
    std::optional<std::int64_t> wait;
    // The timer firing does not by itself mean a save: the schedule may answer that it is too
    // early and give the time still to wait. Without such a time the timer is not started again
    // here.
    if (autoSaveSchedule_.due(discardClock_(), wait)) {
        autoSave();
        return;
    }
    if (wait) autoSaveTimer_->start(std::chrono::milliseconds(*wait));
}

void ProjectController::autoSave() {
    // Without unsaved work there is nothing to copy, a running recording is left undisturbed, and
    // a window kept apart must not overwrite the copy of the other window.
    if (!dirty() || recording_ || recoveryApart_) return;
    std::string reason;
    // On failure the schedule's saved() is not reached, so the work does not count as copied.
    if (!project::write_recovery_copy(project_, projectsDir_.toStdString(),
                                      samplesDir_.toStdString(), *logger_, &reason)) {
        // A full disk or a quota: the musician learns that the work has no
        // copy, not only the log. The next change tries again.
        if (!autoSaveFailed_) {
            // The flag and its signal change once for a row of failures, while the message below
            // is set at each one.
            autoSaveFailed_ = true;
            Q_EMIT autoSaveFailedChanged();
        }
        // The system's reason first: the writer's text names long paths
        // before it, and the side panel shows three lines.
        const QString whole = QString::fromStdString(reason);
        // The last ": " is taken as the start of the cause. "cannot write /a/b: No space left"
        // gives "No space left" in the brackets, and then the whole text. Without a ": " the index
        // is -1 and the whole text is shown once.
        const qsizetype cause = whole.lastIndexOf(QStringLiteral(": "));
        setMessage(cause < 0 ? tr("Auto-save failed, so unsaved work has no recovery copy: %1")
                                   .arg(whole)
                             : tr("Auto-save failed (%1), so unsaved work has no recovery copy: %2")
                                   .arg(whole.mid(cause + 2), whole),
                   true);
        return;
    }
    // Good news is told only after a failure; an ordinary save sets no message.
    if (autoSaveFailed_) {
        autoSaveFailed_ = false;
        Q_EMIT autoSaveFailedChanged();
        setMessage(tr("Auto-save works again."), false);
    }
    autoSaveSchedule_.saved();
    Q_EMIT recoverySaved();
}

void ProjectController::keepRecoveryApart() {
    // From here on this window leaves the shared recovery files alone: saving, restoring and
    // discarding the copy and both ends of the session marker test this flag.
    recoveryApart_ = true;
    recoveryQuestionOpen_ = false;
    setMessage(tr("Vireon is already running on this data folder, so this window keeps no "
                  "recovery copy of unsaved work. Save often, or close the other window."),
               true);
}

// The session marker

void ProjectController::beginSession() {
    // The marker on disk is that of the other window, which is still running.
    if (recoveryApart_) return;
    project::begin_session(projectsDir_.toStdString(), QDateTime::currentSecsSinceEpoch(),
                           *logger_);
}

void ProjectController::endSession(bool quitUnasked) {
    if (recoveryApart_) return;
    // Whether work is unsaved and whether the quit came without a question are both passed on;
    // what becomes of the marker and the copy is decided there.
    project::end_session(projectsDir_.toStdString(), dirty(), quitUnasked);
}

// Restore and discard

bool ProjectController::restoreRecovery() {
    // The question counts as answered even if the restore fails below.
    recoveryQuestionOpen_ = false;
    if (recoveryApart_) return false;
    const project::Result<model::Project> restored =
        project::restore_recovery(projectsDir_.toStdString(), samplesDir_.toStdString(), *logger_);
    if (!restored) {
        report(restored);
        return false;
    }
    // The document is replaced only once the copy has been read, so a failed restore leaves the
    // current work in place.
    resetDocument(restored.value(), QString());
    // Has to follow resetDocument, so that it is the mark that stands in the end. Restored work is
    // in no project file yet and must count as unsaved.
    saved_ = project::unreachable_mark();
    report(restored);
    Q_EMIT projectChanged();
    return true;
}

void ProjectController::discardRecovery() {
    recoveryQuestionOpen_ = false;
    // The copy of another window is not deleted, but the signal still goes out because the
    // question has been closed.
    if (!recoveryApart_) project::discard_recovery(projectsDir_.toStdString(), *logger_);
    Q_EMIT recoveryAvailabilityChanged();
}

} // namespace vireon::app
