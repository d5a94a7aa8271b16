#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vireon::services {

// A name that can only ever mean a file directly in its folder: 1 to 255
// bytes, not "." or "..", no "..", "/", "\", ":" and no control characters.
bool is_plain_file_name(std::string_view name);

// Whether `name`, taken relative to `folder`, stays inside the folder once
// "..", symbolic links (of the parts that exist) and absolute names are
// resolved. An empty name, or one that names the folder itself, does not.
bool path_stays_inside(const std::filesystem::path& folder, const std::filesystem::path& name);
// The same for `name` taken relative to `base`, which may lie elsewhere.
bool path_resolves_inside(const std::filesystem::path& folder, const std::filesystem::path& base,
                          const std::filesystem::path& name);

// Whether `path` lies inside `folder` (the folder itself does not) once both
// are resolved: made absolute, "." and ".." removed and the symbolic links of
// their existing parts followed. False when either cannot be resolved.
bool path_lies_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

// path_stays_inside for many names in one folder, at the cost of one lstat
// for most names: each folder on the way is resolved once for all names. A
// name with ".." is resolved lexically first (refused when it climbs above
// the folder); each folder a ".." leaves is asked once whether it is a link,
// and only then is the name resolved whole, as is one ending in a separator
// or "." and one whose last part is a link.
class InsideFolderCheck {
public:
    explicit InsideFolderCheck(std::filesystem::path folder);

    bool operator()(const std::string& name);

    // How many names or folders were resolved whole so far.
    std::size_t wholeResolutions() const { return wholeResolutions_; }

private:
    bool resolve(const std::string& name);
    bool check_plain(const std::string& name);
    bool leavable(const std::string& folder);

    std::filesystem::path folder_;
    std::string prefix_;
    std::unordered_map<std::string, bool> folders_;
    std::unordered_map<std::string, bool> leavable_;
    std::size_t wholeResolutions_ = 0;
};

} // namespace vireon::services
