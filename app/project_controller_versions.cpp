// Versions (app/project/versions.h): dated copies of the project file, listed,
// restored and shown in the file manager.
#include "app/project_controller.h"

#include "app/project/versions.h"
#include "core/settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <string>
#include <utility>

namespace vireon::app {

bool ProjectController::saveVersion() {
    // The version is made from the file on disk, so a project without a path has to be saved
    // first. If that save() fails, no version is made.
    if (filePath_.isEmpty() && !save()) return false;
    if (!report(project::save_version(filePath_.toStdString(),
                                      settings_->intValue("project.version_count"), dirty())))
        return false;
    // Reached only once the version was written, so a failed attempt sends no signal.
    Q_EMIT fileChanged();
    return true;
}

QVariantList ProjectController::projectVersions() const {
    QVariantList rows;
    for (const project::VersionRow& version : project::project_versions(filePath_.toStdString()))
        rows.push_back(QVariantMap{
            {QStringLiteral("stamp"), QString::fromStdString(version.stamp)},
            {QStringLiteral("bytes"), QVariant::fromValue<qulonglong>(version.bytes)},
            {QStringLiteral("size"), QString::fromStdString(version.size)},
        });
    return rows;
}

bool ProjectController::restoreVersion(const QString& stamp) {
    const project::Result<model::Project> restored =
        project::restore_version(filePath_.toStdString(), stamp.toStdString(), project_, dirty(),
                                 samplesDir_.toStdString(), *logger_);
    // The failure leaves before resetDocument(), so the swap below happens only with a restored
    // project in hand.
    if (!restored) {
        report(restored);
        return false;
    }
    // The file still holds the state left, so the restored one is unsaved.
    resetDocument(restored.value(), filePath_);
    saved_ = project::unreachable_mark();
    report(restored);
    Q_EMIT projectChanged();
    return true;
}

void ProjectController::openVersionsFolder() {
    // A failure has already been reported when the null check below returns.
    const project::Result<std::string> folder =
        report(project::versions_folder(filePath_.toStdString()));
    if (!folder) return;
    const QString path = QString::fromStdString(folder.value());
    // Creates the folder with its parents when missing and accepts one that exists, so there is
    // something to open even before a first version.
    QDir().mkpath(path);
    // fromLocalFile() is needed because a bare path would be parsed as a URL, where a "#" in a
    // folder name starts a fragment.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        setMessage(tr("Could not open %1").arg(path), true);
}

} // namespace vireon::app
