/*
 * Writes each input as an SFZ file, imports it and checks that the resulting patch is consistent
 * and can be read back from its own JSON.
 */
#include "engine/instruments/patch_file.h"
#include "engine/instruments/sfz_import.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_file.h"
#include "tests/engine/instruments/wav_fixture.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vireon::engine;

// An SFZ text beside two recordings it may name: a.wav and Samples/b.wav.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzFolder folder;
    // Runs once per process, after the folder it writes into exists; later inputs reuse the same
    // recordings and replace only the instrument file.
    static const bool recordings = [] {
        testing::write_test_wav(folder.path() / "a.wav", 64);
        std::filesystem::create_directories(folder.path() / "Samples");
        testing::write_test_wav(folder.path() / "Samples" / "b.wav", 32);
        return true;
    }();
    (void)recordings;
    const auto file = folder.put("instrument.sfz", data, size);
    SfzImportResult result;
    std::string error;
    if (!import_sfz(file, result, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    // A successful import has loaded at least one region, so a text whose regions all fail must
    // come back as an error.
    FUZZ_CHECK(result.regionsLoaded > 0 && result.regionsLoaded <= result.regionsSeen);
    FUZZ_CHECK(result.patch.output >= 0);
    // Node ids must equal their positions: the third node has id 2.
    for (std::size_t i = 0; i < result.patch.nodes.size(); ++i)
        FUZZ_CHECK(result.patch.nodes[i].id == static_cast<int32_t>(i));
    Patch back;
    FUZZ_CHECK(patch_from_json(patch_to_json(result.patch), back, &error, nullptr, false));
    return 0;
}
