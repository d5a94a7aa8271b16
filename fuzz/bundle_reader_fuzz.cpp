/*
 * Puts the input in a file and opens it as a project bundle. A refusal must come with an error and
 * leave both outputs empty. A success must give a project that is not empty and samples with plain
 * names.
 */
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_file.h"
#include "services/content/project_bundle.h"

#include <set>
#include <string>
#include <vector>

using namespace vireon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzFolder folder;
    const auto file = folder.put("bundle.virz", data, size);
    std::string project;
    std::vector<services::BundleSample> samples;
    std::vector<std::string> notes;
    std::string error;
    if (!services::open_bundle(file, project, samples, &error, &notes)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(project.empty() && samples.empty());
        return 0;
    }
    FUZZ_CHECK(!project.empty());
    std::set<std::string> names;
    for (const auto& sample : samples) {
        FUZZ_CHECK(services::is_plain_bundle_name(sample.name));
        // insert() reports false for a name already in the set, so two samples both named "a.wav"
        // stop the run.
        FUZZ_CHECK(names.insert(sample.name).second);
    }
    return 0;
}
