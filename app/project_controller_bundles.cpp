// Bundles (app/project/bundles.h): the project and every sound it plays in one
// .virz file of the exports folder.
#include "app/project_controller.h"

#include "app/project/bundles.h"
#include "app/project/files.h"
#include "app/qt_texts.h"
#include "core/logger.h"

#include <QDir>
#include <QFileInfo>

#include <string>

namespace vireon::app {

namespace {

// Used both to filter the folder listing and as the only suffix checkPath is given for reading.
const QString kBundleSuffix = QStringLiteral(".virz");

} // namespace

bool ProjectController::packProject(const QString& file_name) {
    const QString given = file_name.trimmed();
    // A name of blanks only counts as empty after trimming, so "   " packs under the project's own
    // name.
    const QString base =
        fileBaseName(given.isEmpty() ? QString::fromStdString(project_.name) : given);
    if (!report(project::pack_project(project_, base.toStdString(), exportsDir_.toStdString(),
                                      samplesDir_.toStdString(), *logger_)))
        return false;
    Q_EMIT fileChanged();
    return true;
}

QStringList ProjectController::bundleFiles() const {
    const QDir folder(exportsDir_);
    if (!folder.exists()) return {};
    // Gives bare file names, newest first, in the form openBundle takes. A missing folder gives an
    // empty list.
    return folder.entryList({QStringLiteral("*") + kBundleSuffix}, QDir::Files, QDir::Time);
}

// The row starts as a failure and turns ok only at the end, so each early return is already valid.
// The notes key exists only on success.
QVariantMap ProjectController::inspectBundle(const QString& path) const {
    QVariantMap row{{"ok", false}, {"name", QString()}, {"count", 0}, {"samples", QStringList()}};
    // A relative path is taken from the exports folder, an absolute one as it stands; both then
    // pass through checkPath.
    const QString file = QFileInfo(path).isAbsolute() ? path : QDir(exportsDir_).filePath(path);
    if (const QString refusal =
            checkPath(file, {project::PathUse::Read, {kBundleSuffix.toStdString()}, {}});
        !refusal.isEmpty()) {
        row.insert("message", refusal);
        return row;
    }
    const project::Result<project::BundleContents> contents =
        project::inspect_bundle(file.toStdString());
    // Set before the success test, so a failed read still brings its reason to the view.
    row.insert("message", QString::fromStdString(contents.message()));
    if (!contents) return row;
    const QStringList sounds = qtTexts(contents.value().sounds);
    row.insert("name", QString::fromStdString(contents.value().projectName));
    row.insert("ok", true);
    row.insert("count", static_cast<int>(sounds.size()));
    row.insert("samples", sounds);
    row.insert("notes", qtTexts(contents.value().unread));
    return row;
}

// Stricter than inspectBundle: only a plain entry name of the exports folder is accepted. Name and
// path are checked before discardAllowed, and the open document is replaced only after the bundle
// was read successfully.
bool ProjectController::openBundle(const QString& file_name) {
    if (!project::is_folder_entry_name(file_name.toStdString())) {
        setMessage(tr("That is not a file in the exports folder."), true);
        return false;
    }
    const QString path = QDir(exportsDir_).filePath(file_name);
    if (const QString refusal =
            checkPath(path, {project::PathUse::Read, {kBundleSuffix.toStdString()}, {}});
        !refusal.isEmpty()) {
        setMessage(refusal, true);
        return false;
    }
    if (!discardAllowed("open")) return false;
    core::ActionScope scope("Project > open bundle " + path.toStdString(), *logger_);
    bool wroteSounds = false;
    const project::Result<model::Project> opened =
        project::open_bundle(path.toStdString(), file_name.toStdString(), samplesDir_.toStdString(),
                             *logger_, wroteSounds);
    // Comes before the failure test because sounds may already be in the samples folder when
    // opening fails, and the list has to show them.
    if (wroteSounds) refreshSamples();
    if (!opened) {
        report(opened);
        return false;
    }
    resetDocument(opened.value(), QString());
    report(opened);
    return true;
}

} // namespace vireon::app
