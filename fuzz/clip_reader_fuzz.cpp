/*
 * Reads the input as a clip. A refusal must give an error and leave the target clip unchanged. An
 * accepted clip must survive a write and reread, and must also load as part of a project.
 */
#include "fuzz/fuzz_check.h"
#include "model/clip_file.h"
#include "model/project_json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vireon::model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Clip clip;
    clip.name = "before";
    const Clip before = clip;
    std::string error;
    std::vector<std::string> warnings;
    if (!clip_from_json(text, clip, &error, &warnings)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(clip == before);
        return 0;
    }
    const std::string written = clip_to_json(clip);
    Clip again;
    FUZZ_CHECK(clip_from_json(written, again, &error, nullptr));
    // The two texts are compared, not the input, which may be laid out differently from what the
    // writer makes.
    FUZZ_CHECK(clip_to_json(again) == written);
    // Placed into a project, the clip saves and opens again.
    Project project;
    project.tracks.emplace_back();
    project.tracks.back().clips.push_back(clip);
    Project reopened;
    // Only the reopening is checked here; the clip inside the reopened project is not compared.
    FUZZ_CHECK(project_from_json(project_to_json(project, {}), reopened, &error, nullptr, nullptr));
    return 0;
}
