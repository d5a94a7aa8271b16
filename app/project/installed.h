#pragma once

#include "app/project/result.h"

#include <string>
#include <vector>

namespace vireon::app::project {

// Installed custom instruments: the readable ".zano" files of the
// instruments folder.

// Copies the readable ZANO instrument at `path` into `instruments_dir` under
// its own name, never replacing one; its file name.
Result<std::string> install_zano(const std::string& path, const std::string& instruments_dir);

struct InstalledInstrument {
    std::string file;
    std::string name; // the panel's name, else the patch's, else the file's stem
    std::string kind; // the patch's category, "synth" without one
};
// By file name; unreadable files are passed over.
std::vector<InstalledInstrument> installed_zano(const std::string& instruments_dir);

// Deletes the installed file (or a link standing in its place) `file_name`.
Result<> uninstall_zano(const std::string& instruments_dir, const std::string& file_name);

} // namespace vireon::app::project
