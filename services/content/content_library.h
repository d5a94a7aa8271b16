#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::services {

enum class ContentCategory : std::int32_t {
    Presets = 0,
    Kits = 1,
    OneShots = 2,
    Loops = 3,
    DemoProjects = 4,
};

struct ContentItem {
    ContentCategory category = ContentCategory::Presets;
    std::string key;  // the entry's member name in its category
    std::string name; // the key when the entry gives none
    std::string license;
    std::vector<std::string> tags;
    std::vector<std::string> files; // relative to the library folder, inside it

    friend bool operator==(const ContentItem&, const ContentItem&) = default;
};

// "presets", "kits", "one-shots", "loops", "demo-projects"; "unknown" else.
const char* content_category_name(ContentCategory category);

// Reads <folder>/index.json into items sorted by category, then name without
// regard to case, then key. Files that would lead outside the folder are
// left out of their item.
bool read_content_library(const std::filesystem::path& folder, std::vector<ContentItem>& items,
                          std::string* error);

} // namespace vireon::services
