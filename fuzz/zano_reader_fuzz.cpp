/*
 * Writes each input to a file, runs both loaders on it and checks that they agree, then saves the
 * document over that file and reads it again with both.
 */
#include "engine/instruments/graph_document.h"
#include "engine/instruments/patch_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace vireon::engine;

// A ZANO file through both of its loaders: the graph-document loader takes
// all of it, the patch loader its patch.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzFolder folder;
    const auto file = folder.put("instrument.zano", data, size);
    GraphDocument document;
    std::string error;
    std::vector<std::string> warnings;
    const bool read = load_graph_document(file, document, &error, &warnings);
    FUZZ_CHECK(read || !error.empty());
    Patch patch;
    // The rule goes one way: whatever the patch loader accepts, the graph loader must have
    // accepted with the same patch, but a document may load while its patch alone does not.
    if (load_patch_file(file, patch, &error, nullptr)) {
        FUZZ_CHECK(read);
        FUZZ_CHECK(patch_to_json(patch) == patch_to_json(document.patch));
    }
    if (!read) return 0;
    // Taken before the save, as the reference for the document read back.
    const std::string written = write_graph_document_json(document);
    FUZZ_CHECK(save_graph_document_as_patch(file, document, &error));
    GraphDocument again;
    FUZZ_CHECK(load_graph_document(file, again, &error, nullptr));
    FUZZ_CHECK(write_graph_document_json(again) == written);
    // After the save the patch loader has to succeed too, even if it refused the input.
    FUZZ_CHECK(load_patch_file(file, patch, &error, nullptr));
    return 0;
}
