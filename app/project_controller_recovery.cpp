#include "app/project_controller.h"

#include "core/logger.h"
#include "core/settings.h"
#include "model/project_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vireon::app {

namespace {

constexpr const char* kRecoveryCategory = "project";
const QString kRecoveryFolder = QStringLiteral(".recovery");
constexpr std::int64_t kQuietMs = 3000;        // after the last change
constexpr std::int64_t kLongestWaitMs = 30000; // after the oldest unsaved change

bool removeQuietly(const QString& path) {
    std::error_code ec;
    return std::filesystem::remove(path.toStdString(), ec) && !ec;
}

} // namespace

QString ProjectController::recoveryPath() const {
    return QDir(projectsDir_).filePath(kRecoveryFolder + QStringLiteral("/recovery.virproj"));
}

QString ProjectController::setAsideRecoveryPath() const {
    return QDir(projectsDir_)
        .filePath(kRecoveryFolder + QStringLiteral("/interrupted-session.virproj"));
}

QString ProjectController::sessionMarkerPath() const {
    return QDir(projectsDir_).filePath(QStringLiteral(".session-running"));
}

bool ProjectController::recoveryAvailable() const {
    return QFileInfo::exists(setAsideRecoveryPath()) || QFileInfo::exists(recoveryPath());
}

// Auto-save

void ProjectController::restartAutoSaveTimer() {
    if (!settings_->boolValue("project.auto_save")) return;
    const std::int64_t now = discardClock_();
    if (!dirty())
        oldestUnsavedChangeMs_.reset();
    else if (!oldestUnsavedChangeMs_)
        oldestUnsavedChangeMs_ = now;
    // Edits that never pause for 3 s still get a copy every 30 s.
    std::int64_t due = now + kQuietMs;
    if (oldestUnsavedChangeMs_) due = std::min(due, *oldestUnsavedChangeMs_ + kLongestWaitMs);
    autoSaveDueMs_ = due;
    if (QCoreApplication::instance() != nullptr)
        autoSaveTimer_.start(static_cast<int>(std::max<std::int64_t>(due - now, 0)));
}

void ProjectController::onAutoSaveTimer() {
    if (!autoSaveDueMs_) return;
    const std::int64_t now = discardClock_();
    if (now < *autoSaveDueMs_) {
        // A coarse timer may fire a little early.
        if (QCoreApplication::instance() != nullptr)
            autoSaveTimer_.start(static_cast<int>(*autoSaveDueMs_ - now));
        return;
    }
    autoSaveDueMs_.reset();
    autoSave();
}

void ProjectController::autoSave() {
    if (!dirty() || recording_) return;
    std::string error;
    if (!writeProjectFile(recoveryPath().toStdString(), &error)) {
        logger_->warn(kRecoveryCategory, "auto-save (recovery) failed: " + error);
        return;
    }
    oldestUnsavedChangeMs_.reset();
    logger_->info(kRecoveryCategory, "auto-saved a recovery copy");
    Q_EMIT recoverySaved();
}

void ProjectController::removeRecoveryCopy() {
    removeQuietly(recoveryPath());
}

// The session marker

void ProjectController::beginSession() {
    QDir().mkpath(projectsDir_);
    // The marker of a run that never ended: its copy waits for the user's
    // choice, out of reach of this run's auto-saves.
    if (QFileInfo::exists(sessionMarkerPath()) && QFileInfo::exists(recoveryPath())) {
        std::error_code ec;
        std::filesystem::rename(recoveryPath().toStdString(), setAsideRecoveryPath().toStdString(),
                                ec);
        if (ec)
            logger_->warn(kRecoveryCategory, "could not set the interrupted session's recovery copy "
                                     "aside: " +
                                         ec.message());
    }
    QFile marker(sessionMarkerPath());
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    marker.write(QByteArray::number(QDateTime::currentSecsSinceEpoch()));
}

void ProjectController::endSession() {
    removeQuietly(sessionMarkerPath());
    if (!dirty()) removeRecoveryCopy();
}

// Restore and discard

bool ProjectController::restoreRecovery() {
    const bool setAside = QFileInfo::exists(setAsideRecoveryPath());
    const QString path = setAside ? setAsideRecoveryPath() : recoveryPath();
    if (!QFileInfo::exists(path)) return false;
    core::ActionScope scope("Project > restore recovery copy", *logger_);

    model::Project loaded;
    std::string error;
    std::vector<std::string> notes;
    if (!readProjectFile(path, loaded, error, notes, notes)) {
        logger_->error(kRecoveryCategory, error);
        setMessage(tr("The recovery copy could not be read: %1").arg(QString::fromStdString(error)),
                   true);
        return false;
    }
    for (const std::string& note : notes) logger_->warn(kRecoveryCategory, "recovery: " + note);
    resetDocument(std::move(loaded), QString());
    savedCopy_ = model::Project();
    // Decided: the set-aside copy is the recovery copy again, until the
    // restored work is auto-saved or saved.
    if (setAside) {
        std::error_code ec;
        std::filesystem::rename(path.toStdString(), recoveryPath().toStdString(), ec);
    }
    logger_->info(kRecoveryCategory, "restored the auto-saved recovery copy");
    setMessage(tr("Recovered your unsaved work from the last session. Use Save to keep it."),
               false);
    Q_EMIT projectChanged();
    return true;
}

void ProjectController::discardRecovery() {
    const QString path =
        QFileInfo::exists(setAsideRecoveryPath()) ? setAsideRecoveryPath() : recoveryPath();
    if (QFileInfo::exists(path) && removeQuietly(path))
        logger_->info(kRecoveryCategory, "discarded the recovery copy");
    Q_EMIT recoveryAvailabilityChanged();
}

} // namespace vireon::app
