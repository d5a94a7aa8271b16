// The live instrument's patch library: the built-in names and the user's own
// patch and SFZ files in the patches folder.
#include "app/instrument_controller.h"
#include "app/instrument_kinds.h"

#include "app/settings_bridge.h"
#include "core/logger.h"

#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch_file.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/playable_patch.h"
#include "engine/instruments/sfz_import.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <string>

namespace vireon::app {

namespace {

constexpr const char* kPatchesCategory = "instrument";

std::filesystem::path fs_path(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

// Callers choose how strict to be: refreshPatches compares exact case when loading files, while
// saveCurrentPatchAs ignores case for new names.
bool builtin_name_taken(const QString& name, Qt::CaseSensitivity cs) {
    for (const engine::Patch& patch : engine::shared_builtin_patches())
        if (QString::fromStdString(patch.name).compare(name, cs) == 0) return true;
    return false;
}

// Whether the patch builds into a graph; the reason when it does not. A
// patch without modules, or whose output names none, is told so: the level
// stage added for playing would otherwise be blamed.
bool trial_build(const engine::Patch& patch, std::string* error) {
    // The error pointer is written without a test here and below, so it must not be null.
    if (patch.nodes.empty()) {
        *error = "the patch has no modules";
        return false;
    }
    // An SFZ gives a module to each of its regions: one of tens of thousands
    // would hold the start for a minute in the build, as a patch file would.
    // The mixers that sum an SFZ's regions do not count: its regions do.
    const auto sources =
        std::count_if(patch.nodes.begin(), patch.nodes.end(), [](const engine::NodeSpec& node) {
            // Only mixers are left out of the count, whatever kind of file the patch came from.
            return node.device != "vireon.mod.mixer";
        });
    // A patch with exactly the maximum number of modules still passes.
    if (static_cast<std::size_t>(sources) > engine::kMaxPatchModules) {
        *error = "the patch has more than " + std::to_string(engine::kMaxPatchModules) + " modules";
        return false;
    }
    if (std::none_of(patch.nodes.begin(), patch.nodes.end(),
                     [&](const engine::NodeSpec& node) { return node.id == patch.output; })) {
        *error = "the patch has no valid output module";
        return false;
    }
    const engine::Patch playable = engine::make_playable_patch(patch, 0.7f, false, 1, nullptr);
    // Only whether a graph came out matters; it is discarded at once, and the builder puts its own
    // reason into error.
    return engine::build_patch_graph(playable, 48000.0, 512, 2, error, nullptr, {}).graph !=
           nullptr;
}

} // namespace

// Follows the order of userPatches_, which refreshPatches sorts by name without regard to case.
QStringList InstrumentController::userPatchNames() const {
    QStringList names;
    for (const UserPatch& patch : userPatches_) names.append(patch.name);
    return names;
}

// Empty for built-in names and the two sample instruments, as only the user's patches have a file
// here.
QString InstrumentController::userPatchFile(const QString& name) const {
    for (const UserPatch& patch : userPatches_)
        if (patch.name == name) return patch.path;
    return QString();
}

QVariantMap InstrumentController::patchCategories() const {
    QVariantMap categories;
    for (const engine::Patch& patch : engine::shared_builtin_patches())
        categories.insert(QString::fromStdString(patch.name),
                          QString::fromStdString(patch.category));
    // The two sample instruments are not among the built-in patches, so their categories are given
    // here.
    categories.insert(instrumentKindName(engine::InstrumentKind::Sampler),
                      QStringLiteral("sampler"));
    categories.insert(instrumentKindName(engine::InstrumentKind::DrumRack),
                      QStringLiteral("drums"));
    // A later insert would replace an earlier one with the same name, but refreshPatches has
    // already refused user patches whose names are taken.
    for (const UserPatch& user : userPatches_)
        categories.insert(user.name, QString::fromStdString(user.patch.category));
    return categories;
}

// "Sampler" and "Drum Rack" name the two sample instruments; a user patch of
// either name would hide them.
bool InstrumentController::isReservedPatchName(const QString& name) const {
    // Case is ignored, so "drum rack" is reserved as well.
    for (const engine::InstrumentKind kind :
         {engine::InstrumentKind::Sampler, engine::InstrumentKind::DrumRack})
        if (name.compare(instrumentKindName(kind), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Holds one message at a time: each call replaces the last. Callers that also refresh must set
// theirs afterwards.
void InstrumentController::setPatchFilesMessage(const QString& text, bool problem) {
    patchFilesMessage_ = text;
    patchFilesProblem_ = problem;
    Q_EMIT patchFilesMessageChanged();
}

// Rebuilds the user's patches and the full name list from the folder. A file that cannot be used
// is skipped with a reason and does not stop the others. Clearing userPatches_ invalidates
// iterators and references into it, so callers must copy what they need first.
void InstrumentController::refreshPatches() {
    userPatches_.clear();
    QStringList reasons;
    const QDir folder(patchesDirectory_);
    // With no folder set, or one that does not exist, the scan is skipped, and the list still gets
    // the built-in names.
    if (!patchesDirectory_.isEmpty() && folder.exists()) {
        // Sorting by file name decides which of two files with the same patch name is kept: the
        // first one. The filters ignore case by default, as does the .sfz test below.
        const QFileInfoList files =
            folder.entryInfoList({"*.virpatch", "*.sfz"}, QDir::Files, QDir::Name);
        for (const QFileInfo& file : files) {
            // Read the file.
            const QString fileName = file.fileName();
            engine::Patch patch;
            std::string error;
            if (fileName.endsWith(".sfz", Qt::CaseInsensitive)) {
                engine::SfzImportResult imported;
                // The importer fills error, which becomes the reason shown for this file.
                if (!engine::import_sfz(fs_path(file.filePath()), imported, &error)) {
                    reasons.append(QString("%1: %2").arg(fileName, QString::fromStdString(error)));
                    continue;
                }
                patch = std::move(imported.patch);
                // Warnings do not reject the file; each one is logged under the file's name and
                // the patch goes on to the checks below.
                for (const std::string& part : imported.warnings)
                    logger_.warn(kPatchesCategory, fileName.toStdString() + ": " + part);
                if (!imported.warnings.empty())
                    setPatchFilesMessage(
                        tr("%1 loaded, with %2 part(s) of it not supported (see the log).")
                            .arg(fileName)
                            .arg(imported.warnings.size()),
                        false);
            } else if (!engine::load_patch_file(fs_path(file.filePath()), patch, &error, nullptr)) {
                reasons.append(QString("%1: %2").arg(fileName, QString::fromStdString(error)));
                continue;
            }

            // Name it and keep names unique.
            if (patch.name.empty()) patch.name = file.completeBaseName().toStdString();
            const QString name = QString::fromStdString(patch.name);
            const bool taken =
                builtin_name_taken(name, Qt::CaseSensitive) || isReservedPatchName(name) ||
                std::any_of(userPatches_.begin(), userPatches_.end(),
                            [&](const UserPatch& user) { return user.name == name; });
            // Exact case counts against built-in and user names, so "Pad" and "pad" can both load,
            // while the reserved names are refused in any case.
            if (taken) {
                reasons.append(QString("%1: the name \"%2\" is already used").arg(fileName, name));
                continue;
            }

            // Keep it only when it builds.
            if (!trial_build(patch, &error)) {
                reasons.append(QString("%1: %2").arg(fileName, QString::fromStdString(error)));
                continue;
            }
            // The name was copied out earlier, so moving the patch here does not disturb it.
            userPatches_.push_back({name, file.filePath(), std::move(patch)});
        }
    }
    // Names that differ only in case compare equal here, and the stable sort keeps them in file
    // order.
    std::stable_sort(
        userPatches_.begin(), userPatches_.end(),
        [](const UserPatch& a, const UserPatch& b) { return a.name.toLower() < b.name.toLower(); });

    // The order is built-in patches, the two sample instruments, then the user's own.
    // removeUserPatch relies on the front entry as its fallback choice.
    patchNames_.clear();
    for (const engine::Patch& patch : engine::shared_builtin_patches())
        patchNames_.append(QString::fromStdString(patch.name));
    patchNames_.append(instrumentKindName(engine::InstrumentKind::Sampler));
    patchNames_.append(instrumentKindName(engine::InstrumentKind::DrumRack));
    patchNames_.append(userPatchNames());
    Q_EMIT patchListChanged();

    if (reasons.isEmpty()) {
        setPatchFilesMessage(userPatches_.empty()
                                 ? QString()
                                 : tr("%1 of your own patch(es) loaded.").arg(userPatches_.size()),
                             false);
        return;
    }
    // Each reason gets its own log line, while the user sees them joined in one message. It is
    // marked as a problem even when other files loaded.
    for (const QString& reason : reasons)
        logger_.warn(kPatchesCategory, "patch file skipped: " + reason.toStdString());
    setPatchFilesMessage(tr("Some patch files could not be used: %1").arg(reasons.join("; ")),
                         true);
}

bool InstrumentController::saveCurrentPatchAs(const QString& name) {
    // One letter or digit, then up to 39 more characters, makes at most 40. Slashes and dots are
    // excluded, so the name can serve directly as a file name: "Bass 2" passes, "-Bass" and "a/b"
    // do not.
    static const QRegularExpression kNameRule("^[A-Za-z0-9][A-Za-z0-9 _-]{0,39}$");
    const QString trimmed = name.trimmed();
    if (!kNameRule.match(trimmed).hasMatch()) {
        setPatchFilesMessage(tr("Use 1 to 40 letters, digits, spaces, - or _ for the name."), true);
        return false;
    }
    // Checked before anything is written. The user's own names are not refused, so saving again
    // under the same name goes to the same file.
    if (builtin_name_taken(trimmed, Qt::CaseInsensitive) || isReservedPatchName(trimmed)) {
        setPatchFilesMessage(
            tr("\"%1\" is the name of a built-in patch. Choose another name.").arg(trimmed), true);
        return false;
    }
    // mkpath creates missing parent folders too, and succeeds when the folder is already there.
    if (patchesDirectory_.isEmpty() || !QDir().mkpath(patchesDirectory_)) {
        setPatchFilesMessage(tr("Vireon could not create the patches folder."), true);
        return false;
    }

    // Works on a local copy, so the new name is not given to the live patch by this assignment.
    engine::Patch patch = host_.patch();
    patch.name = trimmed.toStdString();
    const QString path = QDir(patchesDirectory_).filePath(trimmed + ".virpatch");
    std::string error;
    if (!engine::save_patch_file(fs_path(path), patch, &error)) {
        setPatchFilesMessage(
            tr("Vireon could not save the patch: %1").arg(QString::fromStdString(error)), true);
        return false;
    }
    // The refresh must come first so that the new name is in the list when it is selected. The
    // message comes last, since refreshPatches sets its own.
    refreshPatches();
    selectPatch(trimmed);
    setPatchFilesMessage(
        tr("Saved “%1” to %2. Open it in a text editor to change it, then press Refresh.")
            .arg(trimmed, QDir::toNativeSeparators(path)),
        false);
    return true;
}

bool InstrumentController::removeUserPatch(const QString& name) {
    const auto found = std::find_if(userPatches_.begin(), userPatches_.end(),
                                    [&](const UserPatch& user) { return user.name == name; });
    // Built-in patches and the sample instruments are not in userPatches_, so they end here.
    if (found == userPatches_.end()) {
        setPatchFilesMessage(tr("Only your own patches can be removed."), true);
        return false;
    }
    // Both values are taken before refreshPatches, which clears the vector that found points into
    // and drops the name from the list.
    const bool wasCurrent = name == patchName();
    const QString path = found->path;
    // A file already gone counts as removed; one that stays is a failure.
    if (!QFile::remove(path) && QFileInfo::exists(path)) {
        setPatchFilesMessage(
            tr("Vireon could not remove the patch file %1.").arg(QDir::toNativeSeparators(path)),
            true);
        return false;
    }
    refreshPatches();
    // Moves to the first patch in the list when the one in use was removed; otherwise the
    // selection is left alone.
    if (wasCurrent && !patchNames_.isEmpty()) selectPatch(patchNames_.front());
    setPatchFilesMessage(tr("Removed the patch “%1”.").arg(name), false);
    return true;
}

void InstrumentController::openPatchesFolder() {
    if (patchesDirectory_.isEmpty()) return;
    // Creates the folder if needed, so there is something to open before the first patch is saved.
    QDir().mkpath(patchesDirectory_);
    QDesktopServices::openUrl(QUrl::fromLocalFile(patchesDirectory_));
}

void InstrumentController::setPatchesDirectory(const QString& folder) {
    patchesDirectory_ = folder;
    refreshPatches();
    if (settings_ == nullptr) return;
    // The stored choice may be one of the user's patches, which can be found only after the new
    // folder has been scanned. It is applied only when it differs from the current patch.
    const QString stored = settings_->value("instrument.patch").toString();
    if (stored != patchName()) applyPatch(stored, false);
}

} // namespace vireon::app
