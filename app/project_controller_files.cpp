#include "app/project_controller.h"

#include "app/project/files.h"
#include "app/transport_controller.h"
#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/file_read.h"
#include "core/logger.h"
#include "core/settings.h"
#include "model/project_file.h"
#include "services/content/folder_paths.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app {

namespace {

constexpr const char* kFilesCategory = "project";
constexpr std::uint64_t kAnySize = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kDiscardConfirmMs = 6000;
constexpr int kBaseNameLength = 60;
constexpr int kNumberedBaseLength = 56;
constexpr int kLastNumber = 999;
const QString kProjectSuffix = QStringLiteral(".virproj");

} // namespace

QString ProjectController::fileBaseName(const QString& name) {
    QString base = name.trimmed();
    for (QChar& c : base) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                          (u >= u'0' && u <= u'9') || u == u' ' || u == u'_' || u == u'-';
        if (!kept) c = QLatin1Char('_');
    }
    if (base.isEmpty()) base = QStringLiteral("Untitled");
    return base.left(kBaseNameLength);
}

// The unsaved-changes guard

bool ProjectController::discardAllowed(const char* action, std::int64_t min_gap_ms) {
    if (!dirty()) return true;
    const std::int64_t now = discardClock_();
    const QString name = QString::fromLatin1(action);
    const auto ask = [this] {
        setMessage(tr("There are unsaved changes. Press the button again to discard them, or "
                      "press Save first."),
                   true);
        return false;
    };
    if (name == discardAction_ && discardStartedMs_) {
        const std::int64_t waited = now - *discardStartedMs_;
        // Too soon to be an answer: the second click of a double-click.
        if (waited < min_gap_ms) return ask();
        if (waited < kDiscardConfirmMs) {
            discardAction_.clear();
            return true;
        }
    }
    discardAction_ = name;
    discardStartedMs_ = now;
    return ask();
}

// New and open

void ProjectController::newProject() {
    if (!discardAllowed("new")) return;
    model::Project fresh(model::generate_uuid(), "Untitled", transport_->tempo(), {},
                         nlohmann::json::object(), false, 0.0, 16.0, 1.0, {}, {}, {}, 0.0, 0.0, 0.0,
                         0);
    resetDocument(std::move(fresh), QString());
    setMessage(tr("New project."), false);
}

bool ProjectController::openProject(const QString& file_name) {
    if (!project::is_folder_entry_name(file_name.toStdString())) {
        setMessage(tr("That is not a file in the projects folder."), true);
        return false;
    }
    const QString path = QDir(projectsDir_).filePath(file_name);
    if (const QString refusal = checkPath(path, {PathUse::Read, {kProjectSuffix}, {}});
        !refusal.isEmpty()) {
        setMessage(refusal, true);
        return false;
    }
    if (!discardAllowed("open")) return false;
    core::ActionScope scope("Project > open " + path.toStdString(), *logger_);

    model::Project loaded;
    std::string error;
    std::vector<std::string> notes;
    std::vector<std::string> renames;
    if (!readProjectFile(path, loaded, error, notes, renames)) {
        logger_->error(kFilesCategory, error);
        setMessage(tr("Could not open %1: %2").arg(file_name, QString::fromStdString(error)), true);
        return false;
    }
    for (const std::string& note : notes)
        logger_->warn(kFilesCategory, file_name.toStdString() + ": " + note);
    for (const std::string& note : renames)
        logger_->warn(kFilesCategory, file_name.toStdString() + ": " + note);
    resetDocument(std::move(loaded), path);

    QString text = notes.empty() ? tr("Opened %1").arg(file_name)
                                 : tr("Opened %1 (%2 note(s) about newer parts of the file)")
                                       .arg(file_name)
                                       .arg(notes.size());
    if (!renames.empty())
        text += QLatin1Char(' ') + tr("%1 carried sound(s) differ from the samples folder's "
                                      "files of the same name and were imported under new names.")
                                       .arg(renames.size());
    setMessage(text, false);
    return true;
}

// Save

std::optional<QString> ProjectController::freeFilePath(const QString& folder_path,
                                                       const QString& name, const QString& suffix) {
    const QString base = fileBaseName(name);
    const QDir folder(folder_path);
    const QString plain = folder.filePath(base + suffix);
    if (!QFileInfo::exists(plain)) return plain;
    const QString numberedBase = base.left(kNumberedBaseLength);
    for (int n = 2; n <= kLastNumber; ++n) {
        const QString numbered =
            folder.filePath(QStringLiteral("%1 %2").arg(numberedBase).arg(n) + suffix);
        if (!QFileInfo::exists(numbered)) return numbered;
    }
    return std::nullopt;
}

std::optional<QString> ProjectController::newProjectFile() {
    const QString name = QString::fromStdString(project_.name);
    if (std::optional<QString> free = freeFilePath(projectsDir_, name, kProjectSuffix)) return free;
    // Every name is another project's: replace none of them.
    const QString base = fileBaseName(name);
    setMessage(tr("Could not save: the projects folder already holds %1.virproj and every "
                  "numbered name up to %2 %3.virproj. Give the project another name.")
                   .arg(base, base.left(kNumberedBaseLength))
                   .arg(kLastNumber),
               true);
    return std::nullopt;
}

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
    renameProject(trimmed);
    // The document moves to the new file only once it is written there; a
    // failed save leaves it with the file it had.
    const std::optional<QString> target = newProjectFile();
    return target && saveTo(*target);
}

bool ProjectController::saveTo(const QString& target) {
    if (!QDir().mkpath(projectsDir_)) {
        setMessage(tr("Vireon could not create the projects folder."), true);
        return false;
    }
    core::ActionScope scope("Project > save " + target.toStdString(), *logger_);
    const std::string path = target.toStdString();
    std::string error;
    std::string backupError;
    const auto backups = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(settings_->intValue("project.backup_count"), 0, 10));
    // The backups turn only once the new file is whole, so failed saves never
    // push the older versions out.
    const bool written = model::save_project_file(
        path, project_, &error,
        project::carried_sound_files(project_, samplesDir_.toStdString(),
                                     project::kCarriedSoundLimit, *logger_),
        project::kCarriedSoundLimit, backups, &backupError);
    if (!backupError.empty()) logger_->warn(kFilesCategory, "backup: " + backupError);
    if (!written) {
        logger_->error(kFilesCategory, error);
        setMessage(tr("Could not save: %1").arg(QString::fromStdString(error)), true);
        return false;
    }
    savedCopy_ = project_;
    filePath_ = target;
    // The auto-saved copy holds nothing the file lacks now.
    removeRecoveryCopy();
    refreshProjects();
    Q_EMIT projectChanged();
    Q_EMIT fileChanged();
    setMessage(tr("Saved %1").arg(QDir::toNativeSeparators(target)), false);
    return true;
}

// The projects folder

void ProjectController::refreshProjects() {
    QStringList list;
    const QDir folder(projectsDir_);
    if (folder.exists())
        list = folder.entryList({QStringLiteral("*.virproj")}, QDir::Files, QDir::Name);
    if (list == projectFiles_) return;
    projectFiles_ = list;
    Q_EMIT projectFilesChanged();
}

void ProjectController::openProjectsFolder() {
    QDir().mkpath(projectsDir_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(projectsDir_));
}

// Carried sounds

bool ProjectController::readProjectFile(const QString& path, model::Project& out,
                                        std::string& error, std::vector<std::string>& notes,
                                        std::vector<std::string>& renames) {
    const project::Result<project::ProjectFileRead> read =
        project::read_project_file(path.toStdString(), samplesDir_.toStdString(), *logger_);
    if (!read) {
        error = read.message();
        return false;
    }
    report(read);
    out = read.value().project;
    notes.insert(notes.end(), read.value().notes.begin(), read.value().notes.end());
    renames.insert(renames.end(), read.value().renames.begin(), read.value().renames.end());
    return true;
}

bool ProjectController::writeProjectFile(const std::string& path, std::string* error) const {
    return project::write_project_file(project_, path, samplesDir_.toStdString(), *logger_, error);
}

model::SampleMap ProjectController::collectEmbeddedSamples(model::SampleForm form) const {
    return project::carried_sounds(project_, samplesDir_.toStdString(),
                                   project::kCarriedSoundLimit, form, *logger_);
}

model::SampleMap ProjectController::collectBundleSamples() const {
    return project::carried_sounds(project_, samplesDir_.toStdString(), kAnySize,
                                   model::SampleForm::Bytes, *logger_);
}

std::vector<std::string>
ProjectController::materializeEmbeddedSamples(const model::SampleMap& samples,
                                              model::Project& project) {
    return report(project::materialize_carried_sounds(samples, project, samplesDir_.toStdString(),
                                                      *logger_))
        .value();
}

} // namespace vireon::app
