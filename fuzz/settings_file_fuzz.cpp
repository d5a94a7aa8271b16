#include "core/settings.h"
#include "core/settings_registry.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vireon;

// settings.json as the program reads it at start: what it keeps, it writes
// back the same way, and that reads again to the same values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzFolder folder;
    static const core::SettingsRegistry registry;
    const auto file = folder.put("settings.json", data, size);
    core::Settings settings(registry);
    const core::LoadReport report = settings.load(file);
    FUZZ_CHECK(report.status != core::LoadStatus::Missing);
    if (report.status == core::LoadStatus::Unreadable) FUZZ_CHECK(!report.messages.empty());
    const std::string kept = settings.toJson();
    FUZZ_CHECK(settings.save(file));
    core::Settings again(registry);
    FUZZ_CHECK(again.load(file).status == core::LoadStatus::Loaded);
    FUZZ_CHECK(again.toJson() == kept);
    return 0;
}
