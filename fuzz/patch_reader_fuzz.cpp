/*
 * Feeds arbitrary text to the patch reader: a failed read must report an error and leave the patch
 * unchanged, and a successful one must survive a write and a second read.
 */
#include "engine/instruments/patch_file.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vireon::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Patch patch;
    patch.name = "before";
    const std::string before = patch_to_json(patch);
    std::string error;
    std::vector<std::string> warnings;
    // The input's size picks the last flag: 3 bytes pass true, 4 bytes false.
    if (!patch_from_json(text, patch, &error, &warnings, size % 2 == 1)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(patch_to_json(patch) == before);
        return 0;
    }
    const std::string written = patch_to_json(patch);
    Patch again;
    FUZZ_CHECK(patch_from_json(written, again, &error, nullptr, false));
    FUZZ_CHECK(patch_to_json(again) == written);
    return 0;
}
