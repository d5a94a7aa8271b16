/*
 * Feeds arbitrary text to the project reader: a failed read must report an error and leave the
 * project equal to its earlier copy, and a successful one must survive a write and a second read.
 */
#include "fuzz/fuzz_check.h"
#include "model/project_json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vireon::model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Project project;
    const Project before = project;
    std::string error;
    std::vector<std::string> warnings;
    SampleMap samples;
    if (!project_from_json(text, project, &error, &warnings, &samples)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(project == before);
        return 0;
    }
    // What was read writes a document that reads back to the same text.
    const std::string written = project_to_json(project, samples);
    Project again;
    SampleMap samplesAgain;
    // The sample map travels beside the project, so it is compared on its own before both go into
    // the second text.
    FUZZ_CHECK(project_from_json(written, again, &error, nullptr, &samplesAgain));
    FUZZ_CHECK(samplesAgain == samples);
    FUZZ_CHECK(project_to_json(again, samplesAgain) == written);
    return 0;
}
