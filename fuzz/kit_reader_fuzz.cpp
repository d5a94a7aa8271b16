#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_file.h"
#include "services/content/folder_paths.h"
#include "services/content/kit_manifest.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace vireon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzFolder folder;
    const auto file = folder.put("kit.virkit", data, size);
    std::vector<services::KitPad> pads;
    std::string error;
    if (!services::read_kit(file, pads, &error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(pads.empty());
        return 0;
    }
    // A kit sound may lie in a subfolder of the kit's folder ("drums/kick.wav"):
    // its last part is a plain name and the whole stays inside the folder.
    for (const auto& pad : pads) {
        FUZZ_CHECK(
            services::is_plain_file_name(std::filesystem::path(pad.sample).filename().string()));
        FUZZ_CHECK(services::path_stays_inside(folder.path(), pad.sample));
    }
    // Every pad read is written and read back.
    if (pads.empty()) return 0;
    const auto again = folder.path() / "again.virkit";
    FUZZ_CHECK(services::write_kit(again, "k", pads, &error));
    std::vector<services::KitPad> back;
    FUZZ_CHECK(services::read_kit(again, back, &error));
    FUZZ_CHECK(back.size() == pads.size());
    return 0;
}
