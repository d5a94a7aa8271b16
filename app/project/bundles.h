#pragma once

#include "app/project/result.h"
#include "model/records.h"

#include <string>
#include <vector>

namespace vireon::core {
class Logger;
} // namespace vireon::core

namespace vireon::app::project {

// Bundles (".virz"): the project and every sound it plays in one file of the
// exports folder.

// Packs `project` and its sounds of `samples_dir` into "<base>.virz" in
// `exports_dir`, else the first numbered "<base> N.virz" (N = 2..999, the
// base cut to 56 characters) that is free or holds this project's own
// bundle. The bundle's path; a problem when sounds were left out.
Result<std::string> pack_project(const model::Project& project, const std::string& base,
                                 const std::string& exports_dir, const std::string& samples_dir,
                                 core::Logger& logger);

// What a bundle holds, from its manifest, its project and the archive's
// directory: no sound is unpacked, so a sound damaged inside shows only when
// the bundle is opened. Changes nothing.
struct BundleContents {
    std::string projectName; // "" when the project cannot be read
    std::vector<std::string> sounds;
    std::vector<std::string> unread; // one note per sound that is left out
};
Result<BundleContents> inspect_bundle(const std::string& path);

// Reads the bundle at `path` (`shown_name` in sentences): the project first,
// then each sound written into `samples_dir` as it is read, so one sound at a
// time is in memory. A bundle whose project cannot be read writes no sound.
// `wrote_sounds` tells whether the samples folder changed, even when refused.
Result<model::Project> open_bundle(const std::string& path, const std::string& shown_name,
                                   const std::string& samples_dir, core::Logger& logger,
                                   bool& wrote_sounds);

} // namespace vireon::app::project
