/*
 * Feeds the input to the preset bank reader as text. A refusal must give an error and leave the
 * bank as it was. Accepted text must write out to JSON that reads back and writes the same again.
 */
#include "engine/instruments/factory/presets/preset_bank_file.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vireon::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PresetBank bank;
    // The marker lets the comparison after a failed read catch a bank whose name was overwritten.
    bank.name = "before";
    const std::string before = bank_to_json(bank);
    std::string error;
    std::vector<std::string> warnings;
    if (!bank_from_json(text, bank, &error, &warnings)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(bank_to_json(bank) == before);
        return 0;
    }
    const std::string written = bank_to_json(bank);
    PresetBank again;
    std::vector<std::string> none;
    FUZZ_CHECK(bank_from_json(written, again, &error, &none));
    // The first read may warn about the input, but text the writer made must read without a
    // warning.
    FUZZ_CHECK(none.empty());
    FUZZ_CHECK(bank_to_json(again) == written);
    return 0;
}
