#pragma once

#include "app/project/result.h"
#include "model/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vireon::core {
class Logger;
} // namespace vireon::core

namespace vireon::app::project {

// Dated copies of a project file in "<stem>.versions" beside it. A version is
// the file as last saved; unsaved edits are never lost to a restore (they
// become the version kept of the state left). `project_file` is "" for a
// document without a file.

// The version file's stamp: its name less "<stem> " and ".virproj".
std::string version_stamp(const std::string& project_file, const std::string& version_path);

// Saves the file as a version, then keeps the newest `version_count` (held in
// 0..200; 0 keeps every one). The new version's stamp; the sentence says
// whether it lacks `unsaved_changes`.
Result<std::string> save_version(const std::string& project_file, std::int64_t version_count,
                                 bool unsaved_changes);

// The folder of the project file's versions; refused for a document without
// a file.
Result<std::string> versions_folder(const std::string& project_file);

struct VersionRow {
    std::string stamp;
    std::uint64_t bytes = 0;
    std::string size; // "12.0 KB", "3.4 MB"
};
// Newest first.
std::vector<VersionRow> project_versions(const std::string& project_file);

// The version of that stamp, read with its carried sounds written into
// `samples_dir`, once the state left is kept as a version: `document` itself
// when it has `unsaved_changes` (its sounds carried), else the file.
Result<model::Project> restore_version(const std::string& project_file, const std::string& stamp,
                                       const model::Project& document, bool unsaved_changes,
                                       const std::string& samples_dir, core::Logger& logger);

} // namespace vireon::app::project
