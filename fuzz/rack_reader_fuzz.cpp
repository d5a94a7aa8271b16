/*
 * Feeds arbitrary text to the rack reader: a failed read must report an error and leave the rack
 * untouched, and a successful one must write a text that reads back to itself.
 */
#include "fuzz/fuzz_check.h"
#include "model/clip_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vireon::model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The preset name makes a rack cleared by a failed read differ from the copy.
    Rack rack{"before", {}};
    const Rack before = rack;
    std::string error;
    std::vector<std::string> warnings;
    if (!rack_from_json(text, rack, &error, &warnings)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(rack == before);
        return 0;
    }
    const std::string written = rack_to_json(rack);
    Rack again;
    FUZZ_CHECK(rack_from_json(written, again, &error, nullptr));
    FUZZ_CHECK(rack_to_json(again) == written);
    return 0;
}
