#include "services/content/folder_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace vireon::services {

namespace fs = std::filesystem;

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    if (name.find("..") != std::string_view::npos) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F;
    });
}

bool path_stays_inside(const fs::path& folder, const fs::path& name) {
    return path_resolves_inside(folder, folder, name);
}

bool path_resolves_inside(const fs::path& folder, const fs::path& from, const fs::path& name) {
    if (name.empty() || name.has_root_path()) return false;
    return path_lies_inside(folder, from / name);
}

bool path_lies_inside(const fs::path& folder, const fs::path& path) {
    if (folder.empty() || path.empty()) return false;
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) return false;
    const fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    // Component by component, so that "/a/bc" is not taken to be inside "/a/b".
    auto b = base.begin(), f = full.begin();
    for (; b != base.end(); ++b, ++f) {
        if (b->empty()) continue; // a trailing separator of the folder
        if (f == full.end() || *f != *b) return false;
    }
    for (; f != full.end(); ++f)
        if (!f->empty() && *f != ".") return true;
    return false;
}

namespace {

bool has_dot_dot(std::string_view name) {
    for (std::size_t at = name.find(".."); at != std::string_view::npos;
         at = name.find("..", at + 1)) {
        const bool starts = at == 0 || name[at - 1] == '/';
        const bool ends = at + 2 == name.size() || name[at + 2] == '/';
        if (starts && ends) return true;
    }
    return false;
}

} // namespace

InsideFolderCheck::InsideFolderCheck(fs::path folder)
    : folder_(std::move(folder)), prefix_(folder_.native() + "/") {}

bool InsideFolderCheck::resolve(const std::string& name) {
    ++wholeResolutions_;
    return path_stays_inside(folder_, name);
}

// A folder "P/c" that ".." leaves: when it is a real folder (no link) or does
// not exist, "P/c/.." is P and the ".." may be taken lexically. Asked once per
// folder.
bool InsideFolderCheck::leavable(const std::string& folder) {
    const auto [known, fresh] = leavable_.try_emplace(folder, false);
    if (fresh) {
        struct stat info {};
        known->second = ::lstat((prefix_ + folder).c_str(), &info) == 0 ? S_ISDIR(info.st_mode)
                                                                        : errno == ENOENT;
    }
    return known->second;
}

bool InsideFolderCheck::operator()(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    if (!has_dot_dot(name)) return check_plain(name);
    // Resolved lexically where that means the same as resolving the links:
    // each folder a ".." leaves is asked once for all names.
    std::string kept;
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        const std::string_view part(name.data() + at, end - at);
        if (part == "..") {
            // Above the folder: refused, whatever links might lead back.
            if (starts.empty()) return false;
            if (!leavable(kept)) return resolve(name);
            kept.resize(starts.back() == 0 ? 0 : starts.back() - 1);
            starts.pop_back();
        } else if (!part.empty() && part != ".") {
            if (!kept.empty()) kept += '/';
            starts.push_back(kept.size());
            kept += part;
        }
        at = end + 1;
    }
    // A name that ends in a separator or "." keeps the whole resolution.
    const char last = name.back();
    if (last == '/' || (last == '.' && (name.size() == 1 || name[name.size() - 2] == '/')))
        return resolve(name);
    return !kept.empty() && check_plain(kept);
}

bool InsideFolderCheck::check_plain(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string::npos
                                      ? std::string_view(name)
                                      : std::string_view(name).substr(slash + 1);
    if (last.empty() || last == ".") return resolve(name);
    if (slash != std::string::npos) {
        const auto [known, fresh] = folders_.try_emplace(name.substr(0, slash), false);
        if (fresh) known->second = resolve(known->first);
        if (!known->second) return false;
    }
    struct stat info {};
    if (::lstat((prefix_ + name).c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return resolve(name);
    return true;
}

} // namespace vireon::services
