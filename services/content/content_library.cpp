/*
 * Reads a folder's index.json into a sorted list of content items. The text is parsed, each known
 * category's object is walked, and its entries become items whose file names are checked against
 * the folder. Damage to the document as a whole fails the call with a sentence in the error, while
 * missing or mistyped parts inside it are skipped or left empty. The caller's list is emptied at
 * the start and filled only on success, so a failure leaves it empty.
 */
#include "services/content/content_library.h"

#include "core/fail_with.h"
#include "core/file_read.h"
#include "model/document_io.h"
#include "services/content/folder_paths.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace vireon::services {

namespace {

using nlohmann::json;
namespace doc_io = model::document_io;

// A category missing here would not be read at all. The order does not matter, since the items are
// sorted by the enum's values afterwards.
constexpr ContentCategory kCategories[] = {ContentCategory::Presets, ContentCategory::Kits,
                                           ContentCategory::OneShots, ContentCategory::Loops,
                                           ContentCategory::DemoProjects};

using core::fail_with;

std::vector<std::string> strings_of(const json& entry, const char* key) {
    std::vector<std::string> out;
    const json* list = doc_io::member(entry, key);
    if (!list || !list->is_array()) return out;
    // Elements that are not strings are passed over: ["a", 3, "b"] gives "a" and "b".
    for (const auto& element : *list)
        if (element.is_string()) out.push_back(element.get<std::string>());
    return out;
}

std::string string_of(const json& entry, const char* key) {
    const json* value = doc_io::member(entry, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Byte-wise after the C library's tolower; a prefix sorts first.
bool less_without_case(const std::string& a, const std::string& b) {
    // The casts matter: tolower is undefined for a negative char, which bytes above 0x7F are where
    // char is signed.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

const char* content_category_name(ContentCategory category) {
    // These names are also the members looked up in index.json, so changing one changes which
    // entries are found.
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
    const auto document = doc_io::parse_json_value(text, &description);
    if (!document)
        return fail_with(error, "the Content Library index.json is not valid JSON: " + description);
    if (!document->is_object())
        return fail_with(error,
                         "the Content Library index.json is not a JSON object at its top level");

    // An empty folder means the current one. Left empty, it would make the check's path prefix "/"
    // and its full resolution refuse every name.
    const std::filesystem::path base = folder.empty() ? std::filesystem::path(".") : folder;
    std::vector<ContentItem> found;
    // One check serves all items, because it remembers its answer for each folder it has resolved.
    InsideFolderCheck inside(base);
    for (const auto category : kCategories) {
        const json* members = doc_io::member(*document, content_category_name(category));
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
            // A refused name costs the item only that file; the item stays, even with none left. A
            // file that does not exist can pass, as only its place is judged.
            for (auto& file : strings_of(entry, "files"))
                if (inside(file)) item.files.push_back(std::move(file));
            found.push_back(std::move(item));
        }
    }
    // Two kits named "Bass" and "bass" tie in both directions, so their keys decide.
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
