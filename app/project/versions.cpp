/*
 * Saves, lists and restores dated copies of a project file, leaving the copying and the folder
 * itself to the model functions. A version is known by its stamp, the part of its file name after
 * the project's base name, and a restore looks its version up by that text. A restore keeps the
 * state being left as one more version before it reads the chosen one, then hands back a document
 * for the caller to install. Failures come back as refusals with a sentence, and no state is held
 * between calls.
 */
#include "app/project/versions.h"

#include "app/project/files.h"
#include "core/logger.h"
#include "model/project_file.h"
#include "model/project_json.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vireon::app::project {

namespace {

constexpr const char* kVersionsCategory = "project";
constexpr std::int64_t kMostVersions = 200;

// The file name up to its last ".".
std::string versionBaseName(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    // With two dots only the last one cuts: "My.Song.virproj" gives "My.Song". A name without a
    // dot is kept whole.
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The unit is chosen before rounding: 12288 bytes are 12.0 KB, while 3565158 bytes are 3481.6 KB,
// past 1024, and so print as "3.4 MB".
std::string versionSizeText(std::uint64_t bytes) {
    const double kilobytes = static_cast<double>(bytes) / 1024.0;
    char text[64];
    if (kilobytes < 1024.0)
        std::snprintf(text, sizeof text, "%.1f KB", kilobytes);
    else
        std::snprintf(text, sizeof text, "%.1f MB", kilobytes / 1024.0);
    return text;
}

} // namespace

std::string version_stamp(const std::string& project_file, const std::string& version_path) {
    const std::string prefix = versionBaseName(project_file) + ' ';
    std::string stamp = versionBaseName(version_path);
    // For "Song.virproj" the prefix is "Song " with its space, so "Song A.virproj" gives "A". A
    // name without the prefix keeps its whole base name as the stamp.
    if (stamp.starts_with(prefix)) stamp.erase(0, prefix.size());
    return stamp;
}

Result<std::string> save_version(const std::string& project_file, std::int64_t version_count,
                                 bool unsaved_changes) {
    std::string error;
    const std::filesystem::path made =
        model::save_project_version(project_file, std::string(), &error);
    // Pruning waits until the new version exists, so a failed save removes no older one.
    if (made.empty()) return refused("Could not save a version: " + error);
    // Clamped while still 64 bits wide, so the narrowing cannot wrap: 5000 becomes 200, and -3
    // becomes 0, which keeps every version.
    const auto limit =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(version_count, 0, kMostVersions));
    const std::int32_t removed = model::prune_project_versions(project_file, limit);
    const std::string stamp = version_stamp(project_file, made.string());
    std::string text = removed > 0 ? "Saved version " + stamp + " (removed " +
                                         std::to_string(removed) + " older one(s) — the limit is " +
                                         std::to_string(version_count) + ")."
                                   : "Saved version " + stamp;
    if (unsaved_changes) text += " It holds the file as last saved, without the unsaved changes.";
    return {stamp, text};
}

Result<std::string> versions_folder(const std::string& project_file) {
    if (project_file.empty())
        return refused("This project has no versions folder yet — save a version first.");
    return model::project_versions_folder(project_file).string();
}

std::vector<VersionRow> project_versions(const std::string& project_file) {
    std::vector<VersionRow> rows;
    if (project_file.empty()) return rows;
    // Nothing is sorted here; the newest-first order rests on the model's list.
    for (const model::ProjectVersion& version : model::list_project_versions(project_file))
        rows.push_back({version.stamp, version.bytes, versionSizeText(version.bytes)});
    return rows;
}

Result<model::Project> restore_version(const std::string& project_file, const std::string& stamp,
                                       const model::Project& document, bool unsaved_changes,
                                       const std::string& samples_dir, core::Logger& logger) {
    if (project_file.empty()) return refused("This project has no saved versions yet.");
    // Listed before the safety copy is made, so that copy is not among the candidates. `chosen`
    // points into this vector, which must stay unchanged until the version has been read.
    const std::vector<model::ProjectVersion> versions = model::list_project_versions(project_file);
    const auto chosen =
        std::find_if(versions.begin(), versions.end(),
                     [&](const model::ProjectVersion& v) { return v.stamp == stamp; });
    // Refused before anything is written, so an unknown stamp leaves no extra version behind.
    if (chosen == versions.end()) return refused("There is no version saved at " + stamp + ".");

    // The state left is kept: the unsaved document when it has edits, else
    // the file (which then holds the same).
    std::string error;
    // Unsaved edits are in no file yet, so that branch writes the document as JSON with its sounds
    // carried as bytes. Older versions are not pruned here: doing so before the read below could
    // remove the very version chosen.
    const std::filesystem::path kept =
        unsaved_changes
            ? model::save_project_version_text(
                  project_file, std::string(),
                  model::project_to_json(document,
                                         carried_sounds(document, samples_dir, kCarriedSoundLimit,
                                                        model::SampleForm::Bytes, logger),
                                         model::SampleForm::Bytes),
                  &error)
            : model::save_project_version(project_file, std::string(), &error);
    if (kept.empty()) {
        // Without the safety copy the state left would be lost for good.
        logger.warn(kVersionsCategory, "could not keep the pre-restore state: " + error);
        return refused("Could not keep the current state as a version, so nothing was restored: " +
                       error);
    }
    logger.info(kVersionsCategory, "kept the pre-restore state as a version");

    Result<ProjectFileRead> read = read_project_file(chosen->path.string(), samples_dir, logger);
    // A failed read comes after the safety copy, which then stays as an ordinary version;
    // `document` itself is untouched.
    if (!read) return refused("Could not read the version from " + stamp + ": " + read.message());
    // Notes and renames from the reading do not stop the restore; they only reach the log, with
    // the version's path.
    for (const auto* notes : {&read.value().notes, &read.value().renames})
        for (const std::string& note : *notes)
            logger.warn(kVersionsCategory, chosen->path.string() + ": " + note);
    return {read.value().project, "Restored the version from " + stamp + "."};
}

} // namespace vireon::app::project
