/*
 * Puts the input in a file and reads it as an export setup against a settings registry. A refusal
 * must give an error. An accepted setup must equal its written and reread copy, and is then
 * applied to settings.
 */
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_file.h"
#include "services/export/export_setup.h"

#include <string>

using namespace vireon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzFolder folder;
    static const core::SettingsRegistry registry;
    const auto file = folder.put("setup.virexport", data, size);
    services::ExportSetup setup;
    std::string error;
    if (!services::read_export_setup(file, setup, &error, &registry)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    // What was read writes a file that reads back the same.
    const auto again = folder.path() / "again.virexport";
    FUZZ_CHECK(services::write_export_setup(setup, again, &error));
    services::ExportSetup back;
    FUZZ_CHECK(services::read_export_setup(again, back, &error, &registry));
    FUZZ_CHECK(back == setup);
    // Fresh settings for each input, so values applied by one run cannot reach the next; the
    // result of applying is not checked.
    core::Settings settings(registry);
    (void)services::apply_export_setup(setup, settings, nullptr);
    return 0;
}
