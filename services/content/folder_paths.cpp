#include "services/content/folder_paths.h"

#include <algorithm>
#include <system_error>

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

} // namespace vireon::services
