#include "services/content/content_library.h"

#include "core/fail_with.h"
#include "core/file_read.h"
#include "model/file_support.h"
#include "services/content/folder_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <string_view>
#include <utility>

namespace vireon::services {

namespace {

using nlohmann::json;
namespace fd = model::file_detail;

constexpr ContentCategory kCategories[] = {ContentCategory::Presets, ContentCategory::Kits,
                                           ContentCategory::OneShots, ContentCategory::Loops,
                                           ContentCategory::DemoProjects};

using core::fail_with;

std::vector<std::string> strings_of(const json& entry, const char* key) {
    std::vector<std::string> out;
    const json* list = fd::member(entry, key);
    if (!list || !list->is_array()) return out;
    for (const auto& element : *list)
        if (element.is_string()) out.push_back(element.get<std::string>());
    return out;
}

std::string string_of(const json& entry, const char* key) {
    const json* value = fd::member(entry, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Byte-wise after the C library's tolower; a prefix sorts first.
bool less_without_case(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Whether a file the index names stays inside the library folder, at the
// cost of one lstat for most names: each folder on the way is resolved once
// for the whole index, and only a name with ".." or a final link is resolved
// whole.
class InsideCheck {
public:
    explicit InsideCheck(std::filesystem::path base)
        : base_(std::move(base)), prefix_(base_.native() + "/") {}

    bool operator()(const std::string& file) {
        if (file.empty() || file.front() == '/') return false;
        // Folder by folder: a ".." (or a name ending in a separator or ".")
        // is resolved whole, as is a final link.
        const std::size_t slash = file.rfind('/');
        const std::string_view last =
            slash == std::string::npos ? std::string_view(file)
                                       : std::string_view(file).substr(slash + 1);
        if (last.empty() || last == "." || has_dot_dot(file)) return path_stays_inside(base_, file);
        if (slash != std::string::npos) {
            const auto [known, fresh] = folders_.try_emplace(file.substr(0, slash), false);
            if (fresh) known->second = path_stays_inside(base_, known->first);
            if (!known->second) return false;
        }
        struct stat info {};
        if (::lstat((prefix_ + file).c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return path_stays_inside(base_, file);
        return true;
    }

private:
    static bool has_dot_dot(std::string_view file) {
        for (std::size_t at = file.find(".."); at != std::string_view::npos;
             at = file.find("..", at + 1)) {
            const bool starts = at == 0 || file[at - 1] == '/';
            const bool ends = at + 2 == file.size() || file[at + 2] == '/';
            if (starts && ends) return true;
        }
        return false;
    }

    std::filesystem::path base_;
    std::string prefix_;
    std::unordered_map<std::string, bool> folders_;
};

} // namespace

const char* content_category_name(ContentCategory category) {
    switch (category) {
    case ContentCategory::Presets:
        return "presets";
    case ContentCategory::Kits:
        return "kits";
    case ContentCategory::OneShots:
        return "one-shots";
    case ContentCategory::Loops:
        return "loops";
    case ContentCategory::DemoProjects:
        return "demo-projects";
    }
    return "unknown";
}

bool read_content_library(const std::filesystem::path& folder, std::vector<ContentItem>& items,
                          std::string* error) {
    items.clear();
    const std::filesystem::path index = folder / "index.json";
    std::string text;
    if (!core::read_regular_file(index, core::kMaxDocumentBytes, text))
        return fail_with(error,
                         "the Content Library folder has no index.json (" + index.string() + ")");
    std::string description;
    const auto document = fd::parse_json_value(text, &description);
    if (!document)
        return fail_with(error, "the Content Library index.json is not valid JSON: " + description);
    if (!document->is_object())
        return fail_with(error,
                         "the Content Library index.json is not a JSON object at its top level");

    const std::filesystem::path base = folder.empty() ? std::filesystem::path(".") : folder;
    std::vector<ContentItem> found;
    InsideCheck inside(base);
    for (const auto category : kCategories) {
        const json* members = fd::member(*document, content_category_name(category));
        if (!members || !members->is_object()) continue;
        for (const auto& [key, entry] : members->items()) {
            if (!entry.is_object()) continue;
            ContentItem item;
            item.category = category;
            item.key = key;
            item.name = string_of(entry, "name");
            if (item.name.empty()) item.name = key;
            item.license = string_of(entry, "license");
            item.tags = strings_of(entry, "tags");
            for (auto& file : strings_of(entry, "files"))
                if (inside(file)) item.files.push_back(std::move(file));
            found.push_back(std::move(item));
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const ContentItem& a, const ContentItem& b) {
        if (a.category != b.category) return a.category < b.category;
        if (less_without_case(a.name, b.name)) return true;
        if (less_without_case(b.name, a.name)) return false;
        return a.key < b.key;
    });
    items = std::move(found);
    return true;
}

} // namespace vireon::services
