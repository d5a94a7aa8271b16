#include "app/project/paths.h"

#include "services/content/folder_paths.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace vireon::app::project {

namespace {

namespace fs = std::filesystem;

bool insideAnyFolder(const fs::path& path, const std::vector<fs::path>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
        return !folder.empty() && services::path_lies_inside(folder, path);
    });
}

// Whether the folder `parent` (resolved) is one of `folders` or inside one.
bool folderInsideAnyFolder(const fs::path& parent, const std::vector<fs::path>& folders) {
    if (insideAnyFolder(parent, folders)) return true;
    return std::any_of(folders.begin(), folders.end(), [&](const fs::path& folder) {
        std::error_code ec;
        const fs::path resolved = fs::weakly_canonical(fs::absolute(folder, ec), ec);
        return !folder.empty() && !ec && resolved == parent;
    });
}

// Whether a folder on the way to `path` is a link to nothing.
bool danglingLinkOnTheWay(const fs::path& path) {
    fs::path prefix;
    for (const fs::path& part : path.parent_path()) {
        prefix /= part;
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(prefix, ec))) continue;
        if (!fs::exists(fs::status(prefix, ec))) return true;
    }
    return false;
}

// Whether a Control API caller may use `target`: what the name leads to,
// and for a write also where the name itself lies (a write replaces a link,
// not what it points at).
bool reachableByControlApi(const fs::path& target, PathUse use,
                           const std::vector<fs::path>& folders) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(target, ec);
    if (ec || !absolute.has_filename() || absolute.filename() == "." ||
        absolute.filename() == ".." || !insideAnyFolder(absolute, folders))
        return false;
    if (use == PathUse::Read) return true;
    const fs::path parent = fs::weakly_canonical(absolute.parent_path(), ec);
    if (ec || !folderInsideAnyFolder(parent, folders)) return false;
    // A name that is a link, or a link on the way that leads nowhere yet,
    // would take the write (and the folders made for it) elsewhere.
    return !fs::is_symlink(fs::symlink_status(absolute, ec)) && !danglingLinkOnTheWay(absolute);
}

bool hasAnExtension(const std::string& name, const std::vector<std::string>& extensions) {
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& extension) {
        return name.size() > extension.size() && name.ends_with(extension);
    });
}

std::string joinedExtensions(const std::vector<std::string>& extensions) {
    std::string text;
    for (const std::string& extension : extensions)
        text += (text.empty() ? "" : " or ") + extension;
    return text;
}

} // namespace

fs::path path_of_text(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string text_of_path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

PathVerdict check_path(const fs::path& path, const PathRule& rule, const PathAccess& access) {
    if (path.empty()) return PathVerdict::Empty;
    if (access.caller == PathCaller::ControlApi &&
        !reachableByControlApi(path, rule.use, access.folders))
        return PathVerdict::Outside;

    const bool needsExtension =
        rule.use == PathUse::Write || access.caller == PathCaller::ControlApi;
    if (needsExtension && !rule.extensions.empty() &&
        !hasAnExtension(text_of_path(path.filename()), rule.extensions))
        return PathVerdict::WrongExtension;

    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (rule.use == PathUse::Write && fs::exists(status)) {
        if (fs::is_directory(status)) return PathVerdict::Folder;
        if (rule.readable && !rule.readable(path)) return PathVerdict::Foreign;
    }
    return PathVerdict::Allowed;
}

std::string path_refusal(const std::string& path, const PathRule& rule, const PathAccess& access) {
    const fs::path target = path_of_text(path);
    switch (check_path(target, rule, access)) {
    case PathVerdict::Allowed:
        return "";
    case PathVerdict::Empty:
        return "No file was given.";
    case PathVerdict::WrongExtension:
        return "“" + text_of_path(target.filename()) + "” is not a " +
               joinedExtensions(rule.extensions) + " file name.";
    case PathVerdict::Folder:
        return "“" + path + "” is a folder, not a file.";
    case PathVerdict::Foreign:
        return "“" + path + "” is not a " + joinedExtensions(rule.extensions) +
               " file; Vireon leaves it as it is.";
    case PathVerdict::Outside:
        return "“" + path + "” is outside Vireon's folders.";
    }
    return "No file was given.";
}

PathCheck path_check(PathRule rule, PathAccess access) {
    return [rule = std::move(rule), access = std::move(access)](const std::string& path) {
        return path_refusal(path, rule, access);
    };
}

fs::path file_inside_folder(const fs::path& folder, const fs::path& name) {
    if (folder.empty() || name.empty()) return {};
    // Joined as text: an absolute name stays below the folder.
    fs::path joined = folder;
    joined += "/";
    joined += name;
    if (!services::path_lies_inside(folder, joined)) return {};
    return joined;
}

} // namespace vireon::app::project
