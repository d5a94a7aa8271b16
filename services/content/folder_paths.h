#pragma once

#include <filesystem>
#include <string_view>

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

} // namespace vireon::services
