#include "app/project_controller.h"

#include "core/logger.h"
#include "core/settings.h"
#include "model/project_file.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app {

namespace {

constexpr const char* kVersionsCategory = "project";

} // namespace

QString ProjectController::versionStamp(const QString& versionPath) const {
    const QString prefix = QFileInfo(filePath_).completeBaseName() + QLatin1Char(' ');
    QString stamp = QFileInfo(versionPath).completeBaseName();
    if (stamp.startsWith(prefix)) stamp.remove(0, prefix.size());
    return stamp;
}

bool ProjectController::saveVersion() {
    if (filePath_.isEmpty() && !save()) return false;
    std::string error;
    const std::filesystem::path made =
        model::save_project_version(filePath_.toStdString(), std::string(), &error);
    if (made.empty()) {
        setMessage(tr("Could not save a version: %1").arg(QString::fromStdString(error)), true);
        return false;
    }
    const auto limit = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(settings_->intValue("project.version_count"), 0, 200));
    const std::int32_t removed = model::prune_project_versions(filePath_.toStdString(), limit);
    const QString label = versionStamp(QString::fromStdString(made.string()));
    QString text = removed > 0 ? tr("Saved version %1 (removed %2 older one(s) — the limit is %3).")
                                     .arg(label)
                                     .arg(removed)
                                     .arg(settings_->intValue("project.version_count"))
                               : tr("Saved version %1").arg(label);
    if (dirty())
        text += QLatin1Char(' ') + tr("It holds the file as last saved, without the unsaved "
                                      "changes.");
    setMessage(text, false);
    Q_EMIT fileChanged();
    return true;
}

QVariantList ProjectController::projectVersions() const {
    QVariantList rows;
    if (filePath_.isEmpty()) return rows;
    for (const model::ProjectVersion& version :
         model::list_project_versions(filePath_.toStdString())) {
        const double kilobytes = static_cast<double>(version.bytes) / 1024.0;
        const QString size = kilobytes < 1024.0
                                 ? QStringLiteral("%1 KB").arg(kilobytes, 0, 'f', 1)
                                 : QStringLiteral("%1 MB").arg(kilobytes / 1024.0, 0, 'f', 1);
        rows.push_back(QVariantMap{
            {QStringLiteral("stamp"), QString::fromStdString(version.stamp)},
            {QStringLiteral("bytes"), QVariant::fromValue<qulonglong>(version.bytes)},
            {QStringLiteral("size"), size},
        });
    }
    return rows;
}

bool ProjectController::restoreVersion(const QString& stamp) {
    if (filePath_.isEmpty()) {
        setMessage(tr("This project has no saved versions yet."), true);
        return false;
    }
    const std::string file = filePath_.toStdString();
    const std::vector<model::ProjectVersion> versions = model::list_project_versions(file);
    const auto chosen =
        std::find_if(versions.begin(), versions.end(), [&](const model::ProjectVersion& v) {
            return v.stamp == stamp.toStdString();
        });
    if (chosen == versions.end()) {
        setMessage(tr("There is no version saved at %1.").arg(stamp), true);
        return false;
    }

    // The state left is kept: the unsaved document when it has edits, else
    // the file (which then holds the same).
    std::string error;
    const std::filesystem::path kept =
        dirty()
            ? model::save_project_version_text(
                  file, std::string(),
                  model::project_to_json(project_, collectEmbeddedSamples(model::SampleForm::Bytes),
                                         model::SampleForm::Bytes),
                  &error)
            : model::save_project_version(file, std::string(), &error);
    if (kept.empty()) {
        // Without the safety copy the state left would be lost for good.
        logger_->warn(kVersionsCategory, "could not keep the pre-restore state: " + error);
        setMessage(tr("Could not keep the current state as a version, so nothing was restored: %1")
                       .arg(QString::fromStdString(error)),
                   true);
        return false;
    }
    logger_->info(kVersionsCategory, "kept the pre-restore state as a version");

    model::Project loaded;
    std::vector<std::string> notes;
    error.clear();
    if (!readProjectFile(QString::fromStdString(chosen->path.string()), loaded, error, notes,
                         notes)) {
        setMessage(
            tr("Could not read the version from %1: %2").arg(stamp, QString::fromStdString(error)),
            true);
        return false;
    }
    for (const std::string& note : notes)
        logger_->warn(kVersionsCategory, chosen->path.string() + ": " + note);

    // The file still holds the state left, so the restored one is unsaved.
    model::Project fileState = std::move(savedCopy_);
    resetDocument(std::move(loaded), filePath_);
    savedCopy_ = std::move(fileState);
    setMessage(tr("Restored the version from %1.").arg(stamp), false);
    Q_EMIT projectChanged();
    return true;
}

void ProjectController::openVersionsFolder() {
    if (filePath_.isEmpty()) {
        setMessage(tr("This project has no versions folder yet — save a version first."), true);
        return;
    }
    const QString folder =
        QString::fromStdString(model::project_versions_folder(filePath_.toStdString()).string());
    QDir().mkpath(folder);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        setMessage(tr("Could not open %1").arg(folder), true);
}

} // namespace vireon::app
