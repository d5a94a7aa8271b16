// Project files (app/project/files.h): new, open and save, the unsaved-changes
// guard, the projects folder, and the sounds a project file carries.
#include "app/project_controller.h"

#include "app/project/files.h"
#include "app/project/recovery.h"
#include "app/transport_controller.h"
#include "core/settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app {

namespace {

// Used by the path rule in openProject. The file pattern in refreshProjects spells the same suffix
// out, so the two have to change together.
const QString kProjectSuffix = QStringLiteral(".virproj");

} // namespace

// Surrounding blanks are removed before the name is turned into a file name, so " Song " and
// "Song" lead to the same base.
QString ProjectController::fileBaseName(const QString& name) {
    return QString::fromStdString(project::file_base_name(name.trimmed().toStdString()));
}

// The unsaved-changes guard

bool ProjectController::discardAllowed(const char* action, std::int64_t min_gap_ms) {
    // True lets the caller go on and drop the document. A refusal has already been shown through
    // report, so callers simply return. The clock is a stored callable, which lets the time come
    // from outside this class.
    return report(discardGuard_.ask(action, dirty(), discardClock_(), min_gap_ms)).ok();
}

// New and open

void ProjectController::newProject() {
    if (!discardAllowed("new")) return;
    // The new document takes over the tempo the transport has now. The empty path stands for a
    // document without a file, the case save() tests for.
    resetDocument(project::new_document(transport_->tempo()), QString());
    setMessage(tr("New project."), false);
}

// Replaces the document with one read from the projects folder. The name is resolved and checked
// first, then the guard is asked, then the file is read; the current document is given up only
// after all of these succeed.
bool ProjectController::openProject(const QString& file_name) {
    const project::Result<std::string> path =
        report(project::project_file_path(projectsDir_.toStdString(), file_name.toStdString()));
    if (!path) return false;
    const QString file = QString::fromStdString(path.value());
    if (const QString refusal =
            checkPath(file, {project::PathUse::Read, {kProjectSuffix.toStdString()}, {}});
        !refusal.isEmpty()) {
        setMessage(refusal, true);
        return false;
    }
    // Asked after the path checks, so a name that could not be opened anyway does not trouble the
    // user about unsaved changes.
    if (!discardAllowed("open")) return false;
    const project::Result<project::ProjectFileRead> opened = project::open_project_file(
        path.value(), file_name.toStdString(), samplesDir_.toStdString(), *logger_);
    // A file that cannot be read ends here, with the current document and its path untouched.
    if (!opened) {
        report(opened);
        return false;
    }
    resetDocument(opened.value().project, file);
    report(opened);
    return true;
}

// Save

std::optional<QString> ProjectController::freeFilePath(const QString& folder_path,
                                                       const QString& name, const QString& suffix) {
    // The name is cleaned to a file base name before the search. Callers must test the result,
    // which is empty when no free path was found.
    const std::optional<std::string> free = project::free_file_path(
        folder_path.toStdString(), fileBaseName(name).toStdString(), suffix.toStdString());
    if (!free) return std::nullopt;
    return QString::fromStdString(*free);
}

// Picks the file for a first save or a "save as" from the project's present name. Failure is
// reported here, so callers can stop on an empty result without a message of their own.
std::optional<QString> ProjectController::newProjectFile() {
    const project::Result<std::string> file = report(project::new_project_file(
        projectsDir_.toStdString(),
        fileBaseName(QString::fromStdString(project_.name)).toStdString()));
    if (!file) return std::nullopt;
    return QString::fromStdString(file.value());
}

// A document that already has a file is written back to it; otherwise a new file is chosen first,
// and without one nothing is written.
bool ProjectController::save() {
    if (!filePath_.isEmpty()) return saveTo(filePath_);
    const std::optional<QString> target = newProjectFile();
    return target && saveTo(*target);
}

bool ProjectController::saveAs(const QString& new_name) {
    const QString trimmed = new_name.trimmed();
    if (trimmed.isEmpty()) {
        setMessage(tr("The project name must not be empty."), true);
        return false;
    }
    // The rename has to come before newProjectFile, which derives the file name from the project's
    // name.
    renameProject(trimmed);
    // The document moves to the new file only once it is written there; a
    // failed save leaves it with the file it had.
    const std::optional<QString> target = newProjectFile();
    return target && saveTo(*target);
}

// The common end of save and saveAs. All bookkeeping waits for a successful write: after a failure
// the saved mark, the file path and the recovery copy are what they were.
bool ProjectController::saveTo(const QString& target) {
    const project::Result<> saved = project::save_project(
        project_, target.toStdString(), projectsDir_.toStdString(), samplesDir_.toStdString(),
        settings_->intValue("project.backup_count"), *logger_);
    if (!saved) {
        report(saved);
        return false;
    }
    // The mark is taken from the project and its history together, right after the write, so it
    // describes exactly the state that is now in the file.
    saved_ = project::saved_mark(project_, *history_);
    filePath_ = target;
    // The auto-saved copy holds nothing the file lacks now.
    project::remove_recovery_copy(projectsDir_.toStdString());
    refreshProjects();
    Q_EMIT projectChanged();
    Q_EMIT fileChanged();
    report(saved);
    return true;
}

// The projects folder

void ProjectController::refreshProjects() {
    // A missing folder gives an empty list. The names come sorted, so the comparison below sees a
    // difference only when the set of files changed, and repeated calls stay silent.
    QStringList list;
    const QDir folder(projectsDir_);
    if (folder.exists())
        list = folder.entryList({QStringLiteral("*.virproj")}, QDir::Files, QDir::Name);
    if (list == projectFiles_) return;
    projectFiles_ = list;
    Q_EMIT projectFilesChanged();
}

void ProjectController::openProjectsFolder() {
    // Makes the folder if needed, since it may not exist before the first save.
    QDir().mkpath(projectsDir_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(projectsDir_));
}

} // namespace vireon::app
