// Bundles: the project and every sound it plays in one .virz file of the
// exports folder.
#include "app/project_controller.h"

#include "app/project_sounds.h"
#include "core/logger.h"
#include "model/project_json.h"
#include "services/content/project_bundle.h"

#include <QDir>
#include <QFileInfo>

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app {

namespace {

constexpr const char* kBundlesCategory = "project";
constexpr int kBundleBaseLength = 56;
constexpr int kLastBundleNumber = 999;
const QString kBundleSuffix = QStringLiteral(".virz");

// The id of the project a bundle holds, when it can be read.
std::optional<model::Uuid> bundledProjectId(const QString& path) {
    std::string text;
    std::vector<services::BundleSample> sounds;
    model::Project bundled;
    if (!services::open_bundle(path.toStdString(), text, sounds, nullptr, nullptr) ||
        !model::project_from_json(text, bundled, nullptr, nullptr, nullptr))
        return std::nullopt;
    return bundled.id;
}

} // namespace

std::optional<QString> ProjectController::bundleTarget(const QString& base) {
    const QDir folder(exportsDir_);
    // A bundle of another project keeps its name; this project's own is
    // replaced.
    auto usable = [&](const QString& path) {
        return !QFileInfo::exists(path) || bundledProjectId(path) == project_.id;
    };
    const QString plain = folder.filePath(base + kBundleSuffix);
    if (usable(plain)) return plain;
    const QString numberedBase = base.left(kBundleBaseLength);
    for (int n = 2; n <= kLastBundleNumber; ++n) {
        const QString numbered =
            folder.filePath(QStringLiteral("%1 %2").arg(numberedBase).arg(n) + kBundleSuffix);
        if (usable(numbered)) return numbered;
    }
    setMessage(tr("Could not pack the project: the exports folder already holds other projects' "
                  "bundles named %1.virz and %2 2.virz to %2 %3.virz. Give the bundle another "
                  "name.")
                   .arg(base, numberedBase)
                   .arg(kLastBundleNumber),
               true);
    return std::nullopt;
}

bool ProjectController::packProject(const QString& file_name) {
    if (!QDir().mkpath(exportsDir_)) {
        setMessage(tr("Vireon could not open the exports folder."), true);
        return false;
    }
    const QString given = file_name.trimmed();
    const QString base =
        fileBaseName(given.isEmpty() ? QString::fromStdString(project_.name) : given);
    const std::optional<QString> target = bundleTarget(base);
    if (!target) return false;
    core::ActionScope scope("Project > pack " + target->toStdString(), *logger_);

    std::vector<services::BundleSample> sounds;
    std::string error;
    std::vector<std::string> leftOut;
    bool packed = false;
    try {
        const std::string text = model::project_to_json(project_, {});
        for (auto& [name, bytes] : collectBundleSamples())
            sounds.push_back(services::BundleSample{name, std::move(bytes)});
        packed = services::pack_bundle(target->toStdString(), text, sounds, &error, &leftOut);
    } catch (const std::bad_alloc&) {
        // The sounds and the archive are held in memory while packing.
        error = "there is not enough memory to pack the project and its sounds";
    }
    if (!packed) {
        logger_->error(kBundlesCategory, error);
        setMessage(tr("Could not pack the project: %1").arg(QString::fromStdString(error)), true);
        return false;
    }
    for (const std::string& note : leftOut)
        logger_->warn(kBundlesCategory, target->toStdString() + ": " + note);
    const QString shown = QDir::toNativeSeparators(*target);
    if (leftOut.empty())
        setMessage(tr("Packed %1 sound(s) with the project into %2").arg(sounds.size()).arg(shown),
                   false);
    else
        setMessage(tr("Packed the project into %1 (%2 sound(s) left out — see the log).")
                       .arg(shown)
                       .arg(leftOut.size()),
                   true);
    Q_EMIT fileChanged();
    return true;
}

QStringList ProjectController::bundleFiles() const {
    const QDir folder(exportsDir_);
    if (!folder.exists()) return {};
    return folder.entryList({QStringLiteral("*") + kBundleSuffix}, QDir::Files, QDir::Time);
}

QVariantMap ProjectController::inspectBundle(const QString& path) const {
    QVariantMap row{{"ok", false}, {"name", QString()}, {"count", 0}, {"samples", QStringList()}};
    const QString file = QFileInfo(path).isAbsolute() ? path : QDir(exportsDir_).filePath(path);
    if (const QString refusal = checkPath(file, {PathUse::Read, {kBundleSuffix}, {}});
        !refusal.isEmpty()) {
        row.insert("message", refusal);
        return row;
    }
    // Each sound is read (so that a damaged one shows) and dropped at once.
    std::string projectText;
    QStringList names;
    std::string error;
    std::vector<std::string> notes;
    services::BundleReading reading;
    reading.project = [&](const std::string& text, const std::vector<std::string>&, std::string*) {
        projectText = text;
        return true;
    };
    reading.sound = [&](services::BundleSample&& sound) {
        names << QString::fromStdString(sound.name);
    };
    try {
        if (!services::read_bundle(file.toStdString(), reading, &error, &notes)) {
            row.insert("message", QString::fromStdString(error));
            return row;
        }
    } catch (const std::bad_alloc&) {
        row.insert("message", tr("There is not enough memory to read this bundle."));
        return row;
    }
    model::Project bundled;
    if (model::project_from_json(projectText, bundled, nullptr, nullptr, nullptr))
        row.insert("name", QString::fromStdString(bundled.name));
    row.insert("ok", true);
    row.insert("count", static_cast<int>(names.size()));
    row.insert("samples", names);
    // Sounds that could not be read are reported, not passed over.
    QStringList unread;
    for (const std::string& note : notes) unread << QString::fromStdString(note);
    row.insert("notes", unread);
    if (unread.isEmpty())
        row.insert("message", tr("%1 sound(s) inside.").arg(names.size()));
    else
        row.insert("message", tr("%1 sound(s) inside; %2 left out: %3")
                                  .arg(names.size())
                                  .arg(unread.size())
                                  .arg(unread.join(QStringLiteral("; "))));
    return row;
}

bool ProjectController::openBundle(const QString& file_name) {
    if (!is_folder_entry_name(file_name)) {
        setMessage(tr("That is not a file in the exports folder."), true);
        return false;
    }
    const QString path = QDir(exportsDir_).filePath(file_name);
    if (const QString refusal = checkPath(path, {PathUse::Read, {kBundleSuffix}, {}});
        !refusal.isEmpty()) {
        setMessage(refusal, true);
        return false;
    }
    if (!discardAllowed("open")) return false;
    core::ActionScope scope("Project > open bundle " + path.toStdString(), *logger_);

    // The project is read before any sound is written: a bundle whose
    // project cannot be opened leaves the samples folder as it was. Then each
    // sound is written as it is read, so one sound at a time is in memory.
    std::string error;
    std::vector<std::string> leftOut;
    model::Project bundled;
    std::vector<std::string> notes;
    std::vector<std::string> incomingNames;
    QString refusal;
    bool wroteSounds = false;
    services::BundleReading reading;
    reading.project = [&](const std::string& text, const std::vector<std::string>& names,
                          std::string* why) {
        if (!model::project_from_json(text, bundled, why, &notes, nullptr)) {
            refusal = tr("The bundle's project could not be read: %1")
                          .arg(QString::fromStdString(why ? *why : std::string()));
            return false;
        }
        if (!names.empty() && !QDir().mkpath(samplesDir_)) {
            refusal = tr("Vireon could not open the samples folder.");
            return false;
        }
        incomingNames = names;
        return true;
    };
    reading.sound = [&](services::BundleSample&& sound) {
        const QByteArray bytes =
            QByteArray::fromRawData(sound.data.data(), static_cast<qsizetype>(sound.data.size()));
        const ImportedSounds imported =
            importSounds({{sound.name, bytes}}, bundled, "bundled", incomingNames);
        for (const std::string& name : imported.failed)
            leftOut.push_back("could not write " + name + " into the samples folder");
        notes.insert(notes.end(), imported.renames.begin(), imported.renames.end());
        wroteSounds = true;
    };
    try {
        if (!services::read_bundle(path.toStdString(), reading, &error, &leftOut)) {
            if (!refusal.isEmpty()) {
                setMessage(refusal, true);
                return false;
            }
            logger_->error(kBundlesCategory, error);
            setMessage(tr("Could not open %1: %2").arg(file_name, QString::fromStdString(error)),
                       true);
            return false;
        }
    } catch (const std::bad_alloc&) {
        if (wroteSounds) refreshSamples();
        logger_->error(kBundlesCategory, "out of memory while opening " + path.toStdString());
        setMessage(tr("Could not open %1: there is not enough memory to unpack it.").arg(file_name),
                   true);
        return false;
    }
    if (wroteSounds) refreshSamples();
    for (const std::string& note : notes)
        logger_->warn(kBundlesCategory, file_name.toStdString() + ": " + note);
    for (const std::string& note : leftOut)
        logger_->warn(kBundlesCategory, file_name.toStdString() + ": " + note);
    resetDocument(std::move(bundled), QString());
    const std::size_t remarks = notes.size() + leftOut.size();
    if (remarks > 0)
        setMessage(tr("Opened %1 (%2 note(s) — see the log)").arg(file_name).arg(remarks), false);
    else
        setMessage(tr("Opened %1").arg(file_name), false);
    return true;
}

} // namespace vireon::app
