/*
 * Puts the input in a folder as its index and reads that folder as a content library. A refusal
 * must give an error and no items. In a success, each listed file must stay inside the folder.
 */
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_file.h"
#include "services/content/content_library.h"
#include "services/content/folder_paths.h"

#include <string>
#include <vector>

using namespace vireon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzFolder folder;
    folder.put("index.json", data, size);
    std::vector<services::ContentItem> items;
    std::string error;
    if (!services::read_content_library(folder.path(), items, &error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(items.empty());
        return 0;
    }
    for (const auto& item : items) {
        // An item with a key needs a name: key "x" with an empty name stops the run, both empty
        // passes.
        FUZZ_CHECK(!item.name.empty() || item.key.empty());
        for (const auto& file : item.files)
            FUZZ_CHECK(services::path_stays_inside(folder.path(), file));
    }
    return 0;
}
