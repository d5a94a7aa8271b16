#include "app/actions.h"
#include "app/keymap.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vireon::app;

// keymap.json as the program reads it at start: a keymap it loads writes
// back to text that loads again to the same keys.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FuzzFolder folder;
    static const std::vector<Action> actions = builtin_actions();
    const auto file = folder.put("keymap.json", data, size);
    Keymap keymap(actions);
    const KeymapLoadResult result = keymap.load(file);
    if (result.status != KeymapLoadStatus::Loaded) {
        FUZZ_CHECK(!result.messages.empty());
        return 0;
    }
    for (const Action& action : actions) keymap.shortcuts_for(action.id);
    keymap.conflicts();
    const std::string text = keymap.to_json_text();
    const auto again =
        folder.put("again.json", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    Keymap reread(actions);
    FUZZ_CHECK(reread.load(again).status == KeymapLoadStatus::Loaded);
    FUZZ_CHECK(reread.bindings() == keymap.bindings());
    FUZZ_CHECK(reread.unknownBindings() == keymap.unknownBindings());
    return 0;
}
