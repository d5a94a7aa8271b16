// Installed custom instruments (app/project/installed.h): the .zano files of
// the instruments folder.
#include "app/project_controller.h"

#include "app/project/installed.h"

#include <QString>

#include <string>

namespace vireon::app {

namespace {

const QString kZanoExtension = QStringLiteral(".zano");

// Always returns false, so a caller can store the reason and fail in one expression. A null error
// pointer is allowed and drops the reason.
bool installedRefusal(QString* error, const QString& reason) {
    if (error != nullptr) *error = reason;
    return false;
}

} // namespace

// Checks that the path may be read and ends in .zano before the installer touches it. On success
// *error keeps whatever it held, so callers should start with an empty text or look at the result
// first.
bool ProjectController::installZano(const QString& path, QString* error) {
    if (const QString refusal =
            checkPath(path, {project::PathUse::Read, {kZanoExtension.toStdString()}, {}});
        !refusal.isEmpty())
        return installedRefusal(error, refusal);
    const project::Result<std::string> installed =
        project::install_zano(path.toStdString(), instrumentsDir_.toStdString());
    return installed || installedRefusal(error, QString::fromStdString(installed.message()));
}

// For callers that need just success or failure; the reason is dropped, and no message is set here
// either.
bool ProjectController::installZano(const QString& path) {
    return installZano(path, nullptr);
}

// The folder is read again on each call, so installs and removals show up without any cache to
// reset.
QVariantList ProjectController::installedZano() {
    QVariantList rows;
    for (const project::InstalledInstrument& row :
         project::installed_zano(instrumentsDir_.toStdString()))
        rows.append(QVariantMap{{QStringLiteral("file"), QString::fromStdString(row.file)},
                                {QStringLiteral("name"), QString::fromStdString(row.name)},
                                {QStringLiteral("kind"), QString::fromStdString(row.kind)}});
    return rows;
}

// Takes a file name, which is looked up in the instruments folder, not a path. The reason is
// written only on failure, as in installZano.
bool ProjectController::uninstallZano(const QString& file_name, QString* error) {
    const project::Result<> removed =
        project::uninstall_zano(instrumentsDir_.toStdString(), file_name.toStdString());
    return removed || installedRefusal(error, QString::fromStdString(removed.message()));
}

bool ProjectController::uninstallZano(const QString& file_name) {
    return uninstallZano(file_name, nullptr);
}

// Turns the two-part result into one text: empty for success, otherwise the reason.
QString ProjectController::installZanoUrl(const QUrl& url) {
    // A non-local URL names no file here and is refused like an empty path.
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    QString reason;
    return installZano(path, &reason) ? QString() : reason;
}

// Answers in the same form as installZanoUrl: an empty text means the instrument was removed.
QString ProjectController::uninstallZanoFile(const QString& file_name) {
    QString reason;
    return uninstallZano(file_name, &reason) ? QString() : reason;
}

} // namespace vireon::app
