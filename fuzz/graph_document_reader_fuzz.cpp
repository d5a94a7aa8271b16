/*
 * Reads the input as a graph document. A refusal must give an error and leave the document writing
 * the same text as before. An accepted document must read the same without warnings, and its
 * written text must read and write back unchanged.
 */
#include "engine/instruments/graph_document.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vireon::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    GraphDocument document;
    document.ui.panel_name = "before";
    const std::string before = write_graph_document(document);
    std::string error;
    std::vector<std::string> warnings;
    if (!read_graph_document(text, document, &error, &warnings)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(write_graph_document(document) == before);
        return 0;
    }
    // Without a warning list the read gives the same document.
    GraphDocument quiet;
    // Both pointers are null here, so this also runs the reader with nowhere to report an error.
    FUZZ_CHECK(read_graph_document(text, quiet, nullptr, nullptr));
    const std::string written = write_graph_document(document);
    // Documents are compared through their written text, so a difference the writer leaves out
    // goes unnoticed.
    FUZZ_CHECK(write_graph_document(quiet) == written);
    GraphDocument again;
    FUZZ_CHECK(read_graph_document(written, again, &error, nullptr));
    FUZZ_CHECK(write_graph_document(again) == written);
    return 0;
}
