/*
 * Feeds kept input files to the patch, graph and SFZ readers, which must either accept a file or
 * explain the refusal in a non-empty error. Accepted patches and graph documents are also written
 * out and read back, so a reader that accepts something its writer cannot express fails here.
 */
#include "engine/instruments/graph_document.h"
#include "engine/instruments/patch_file.h"
#include "engine/instruments/sfz_import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

namespace fs = std::filesystem;

// Inputs kept from fuzzing: tests/data/instrument_regress/<patch|graph|zano|sfz>/<any name>.
std::vector<fs::path> kept_inputs(const char* kind) {
    // With the variable unset the path is relative to the working directory. A folder that does
    // not exist gives an empty list, not an exception.
    const char* data = std::getenv("VIREON_TEST_DATA");
    const fs::path folder = fs::path(data ? data : "") / "instrument_regress" / kind;
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

TEST(InstrumentRegression, DocumentsReadWithoutHarm) {
    const auto patches = kept_inputs("patch");
    // The skip leaves the test body, so the graph and zano folders are read only when at least one
    // patch file exists.
    if (patches.empty()) GTEST_SKIP() << "no regression files";
    for (const auto& file : patches) {
        Patch patch;
        std::string error;
        if (load_patch_file(file, patch, &error, nullptr)) {
            Patch again;
            EXPECT_TRUE(patch_from_json(patch_to_json(patch), again, &error, nullptr, false));
        } else {
            EXPECT_FALSE(error.empty()) << file;
        }
    }
    for (const char* kind : {"graph", "zano"}) {
        for (const auto& file : kept_inputs(kind)) {
            GraphDocument document;
            std::string error;
            std::vector<std::string> warnings;
            if (load_graph_document(file, document, &error, &warnings)) {
                const std::string written = write_graph_document(document);
                GraphDocument again;
                // The second text must equal the first, which catches values lost or altered on
                // the way through the reader.
                ASSERT_TRUE(read_graph_document(written, again, &error, nullptr)) << file;
                EXPECT_EQ(write_graph_document(again), written) << file;
            } else {
                EXPECT_FALSE(error.empty()) << file;
            }
        }
    }
}

TEST(InstrumentRegression, SfzFilesImportWithoutHarm) {
    for (const auto& file : kept_inputs("sfz")) {
        SfzImportResult result;
        std::string error;
        if (import_sfz(file, result, &error))
            EXPECT_GE(result.patch.output, 0) << file;
        else
            EXPECT_FALSE(error.empty()) << file;
    }
}

} // namespace
} // namespace vireon::engine
