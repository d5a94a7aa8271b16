#pragma once

#include "model/project_json.h"
#include "model/records.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::model {

// One saved version of a project, as listed from its versions folder.
struct ProjectVersion {
    std::filesystem::path path;
    std::string stamp; // between "<stem> " and ".virproj", a " (n)" suffix included
    std::uint64_t bytes = 0;
};

// Reads the file and hands it to project_from_json; "cannot open <path>" when
// it cannot be opened.
bool load_project_file(const std::filesystem::path& file, Project& out, std::string* error,
                       std::vector<std::string>* warnings, SampleMap* samples);

// Writes project_to_json through write_file_atomically. Saves of one target
// run one at a time. Backups are the caller's business (rotate first).
bool save_project_file(const std::filesystem::path& file, const Project& project,
                       std::string* error, const SampleMap& samples,
                       SampleForm form = SampleForm::Base64);

// The same with the sounds read from their files while the file is written
// (see write_project_json); a sound that cannot be read whole fails the save
// and leaves the file as it was.
bool save_project_file(const std::filesystem::path& file, const Project& project,
                       std::string* error, const CarriedSoundFiles& sounds, std::uint64_t limit);

// The same keeping `backups` older copies (rotate_project_backups): the
// backups turn only once the new file is whole on the disk, so a save that
// fails (a full disk, a quota) leaves every backup as it was. A rotation that
// fails goes to backupError and the save goes on.
bool save_project_file(const std::filesystem::path& file, const Project& project,
                       std::string* error, const CarriedSoundFiles& sounds, std::uint64_t limit,
                       std::int32_t backups, std::string* backupError);

// Shifts "<file>.bak1" ... "<file>.bak<count>" up by one (dropping the
// oldest, passing over gaps) and copies the file to "<file>.bak1". The copy
// is written whole before anything is shifted and renamed into place last, so
// a failure or a kill leaves every good backup whole; an empty file is not
// backed up.
bool rotate_project_backups(const std::filesystem::path& file, std::int32_t count,
                            std::string* error);

// "<stem>.versions" beside the project file.
std::filesystem::path project_versions_folder(const std::filesystem::path& file);

// Copies the saved project file into its versions folder as
// "<stem> <stamp>.virproj" (" (2)" ... " (999)" when taken). An empty stamp
// means the local time as "%Y-%m-%d %H-%M-%S". Returns the new file's path,
// or an empty path with a message.
std::filesystem::path save_project_version(const std::filesystem::path& file,
                                           const std::string& stamp, std::string* error);

// The same for a project file's text (a document not saved yet).
std::filesystem::path save_project_version_text(const std::filesystem::path& file,
                                                const std::string& stamp, std::string_view content,
                                                std::string* error);

// The versions of the project file, newest first: by stamp, then by the
// number within one second ("(10)" after "(9)").
std::vector<ProjectVersion> list_project_versions(const std::filesystem::path& file);

// Removes all but the newest `keep` versions (none when keep < 1); returns how
// many were removed.
std::int32_t prune_project_versions(const std::filesystem::path& file, std::int32_t keep);

} // namespace vireon::model
