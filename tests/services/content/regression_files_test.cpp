/*
 * Replays stored input files through the readers for kits, content indexes and bundles, and checks
 * that a refused file leaves the output empty. The folder directly above a file chooses its
 * reader.
 */
#include "services/content/content_library.h"
#include "services/content/kit_manifest.h"
#include "services/content/project_bundle.h"

#include "tests/core/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vireon::services {
namespace {

namespace fs = std::filesystem;

// Inputs kept from fuzzing, by reader:
// tests/data/services_regress/<kit|content_index|bundle>/<any name>.
TEST(RegressionFiles, AreReadWithoutHarm) {
    const char* data = std::getenv("VIREON_TEST_DATA");
    // With the variable unset the path is relative, so services_regress is looked for in the
    // current directory.
    const fs::path root = fs::path(data ? data : "") / "services_regress";
    if (!fs::is_directory(root)) GTEST_SKIP() << "no regression files at " << root;
    core::testing::TempFolder dir;
    int replayed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string kind = entry.path().parent_path().filename().string();
        SCOPED_TRACE(entry.path().string());
        std::string error;
        if (kind == "kit") {
            const auto file = dir / "k.virkit";
            fs::copy_file(entry.path(), file, fs::copy_options::overwrite_existing);
            std::vector<KitPad> pads;
            if (!read_kit(file, pads, &error)) {
                EXPECT_TRUE(pads.empty());
            }
        } else if (kind == "content_index") {
            // read_content_library is given the folder, not the file, so the input is copied to
            // index.json there, over the one from an earlier round.
            fs::copy_file(entry.path(), dir / "index.json", fs::copy_options::overwrite_existing);
            std::vector<ContentItem> items;
            if (!read_content_library(dir.path(), items, &error)) {
                EXPECT_TRUE(items.empty());
            }
        } else if (kind == "bundle") {
            std::string project;
            std::vector<BundleSample> samples;
            if (!open_bundle(entry.path(), project, samples, &error, nullptr)) {
                EXPECT_TRUE(project.empty() && samples.empty());
            }
            // Runs after success and failure alike; a refused bundle should have left no samples
            // to check.
            for (const auto& sample : samples) EXPECT_TRUE(is_plain_bundle_name(sample.name));
        } else {
            continue;
        }
        ++replayed;
    }
    // Files under other folder names are not counted, so a root without usable input fails instead
    // of passing unnoticed.
    EXPECT_GT(replayed, 0);
}

} // namespace
} // namespace vireon::services
