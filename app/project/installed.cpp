/*
 * Manages a folder of ".zano" instrument files: copies one in, lists the ones that load, and
 * deletes one by name. The folder is the only state, with nothing cached, so each call looks at
 * the disk again and sees files added or removed by hand. A bare file name, not a path, stands for
 * an instrument between calls. Disk operations report through an error_code, so a failure ends in
 * a refused result or a shorter list.
 */
#include "app/project/installed.h"

#include "engine/instruments/graph_document.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vireon::app::project {

namespace {

constexpr const char* kZanoSuffix = ".zano";

// Loads the whole document just to learn whether it loads; the result is dropped.
bool readsAsZano(const std::string& path) {
    engine::GraphDocument document;
    return engine::load_graph_document(path, document, nullptr, nullptr);
}

bool endsWithZano(const std::string& name, bool ignore_case) {
    const std::string suffix = kZanoSuffix;
    // A shorter name must stop here, as the unsigned subtraction below would wrap around.
    if (name.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = name[name.size() - suffix.size() + i];
        // tolower needs the unsigned char cast, since a negative char is undefined for it.
        // "Lead.ZANO" passes only with `ignore_case`.
        const char lowered =
            ignore_case ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
        if (lowered != suffix[i]) return false;
    }
    return true;
}

// Not empty, ending in ".zano" exactly, no folder part and no "..".
bool validInstalledName(const std::string& name) {
    // The name is later joined to the folder, so a separator could lead elsewhere. The ".." test
    // looks at the whole text, so "a..b.zano" is refused too.
    return endsWithZano(name, false) && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

std::string installedPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return (std::filesystem::path(folder) / name).string();
}

} // namespace

Result<std::string> install_zano(const std::string& path, const std::string& instruments_dir) {
    // Comes before the folder is made, so a file that doesn't load leaves nothing behind.
    if (!readsAsZano(path)) return refused("“" + path + "” is not a readable ZANO instrument.");
    const std::string fileName = std::filesystem::path(path).filename().string();
    if (!endsWithZano(fileName, false)) return refused("The instrument file must be a .zano file.");
    std::error_code ec;
    std::filesystem::create_directories(instruments_dir, ec);
    // The error of create_directories isn't consulted; what counts is that a folder stands there
    // now.
    if (instruments_dir.empty() || !std::filesystem::is_directory(instruments_dir, ec))
        return refused("cannot create the instruments folder");
    const std::string target = installedPath(instruments_dir, fileName);
    // exists() follows links and is false for a link to nothing, so is_symlink() is needed to see
    // that the name is taken.
    if (std::filesystem::exists(target, ec) || std::filesystem::is_symlink(target, ec))
        return refused("“" + fileName + "” is already installed.");
    // Without options copy_file fails on an existing target, so a file that appears after the
    // check above is not overwritten.
    if (!std::filesystem::copy_file(path, target, ec) || ec)
        return refused("could not copy “" + fileName + "” into the instruments folder");
    return fileName;
}

std::vector<InstalledInstrument> installed_zano(const std::string& instruments_dir) {
    std::vector<InstalledInstrument> rows;
    std::error_code ec;
    std::filesystem::create_directories(instruments_dir, ec);
    std::vector<std::string> files;
    // An error ends the walk: a folder that can't be opened gives no rows, and a failure midway
    // keeps the names found so far.
    for (std::filesystem::directory_iterator it(instruments_dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Hidden files, folders and links to nothing are not instruments.
        std::error_code kindError;
        if (name.starts_with(".") || !endsWithZano(name, true) ||
            !std::filesystem::is_regular_file(it->path(), kindError))
            continue;
        files.push_back(name);
    }
    // Directory order is unspecified; sorting gives a stable list, by character code, so capitals
    // come before small letters.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        engine::GraphDocument document;
        if (!engine::load_graph_document(installedPath(instruments_dir, file), document, nullptr,
                                         nullptr))
            continue;
        std::string name = document.ui.panel_name;
        if (name.empty()) name = document.patch.name;
        // Cuts at the first dot: "bass.v2.zano" is shown as "bass".
        if (name.empty()) name = file.substr(0, file.find('.'));
        const std::string& kind = document.patch.category;
        rows.push_back({file, name, kind.empty() ? "synth" : kind});
    }
    return rows;
}

Result<> uninstall_zano(const std::string& instruments_dir, const std::string& file_name) {
    if (!validInstalledName(file_name)) return refused("not a valid instrument file name");
    const std::string target = installedPath(instruments_dir, file_name);
    std::error_code ec;
    // The link test also admits links to nothing, which is_regular_file() reports as no file.
    if (!std::filesystem::is_regular_file(target, ec) && !std::filesystem::is_symlink(target, ec))
        return refused("“" + file_name + "” is not installed.");
    // remove() deletes a link itself, not its target, and returns false without an error when the
    // file has already gone.
    if (!std::filesystem::remove(target, ec) || ec)
        return refused("could not remove “" + file_name + "”");
    return done();
}

} // namespace vireon::app::project
