// The built-in list is built once, whichever threads ask for it first.
#include "engine/instruments/factory/presets/patch_preset.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace vireon::engine {
namespace {

TEST(BuiltinPresetsThreads, FirstCallersShareOneList) {
    // The first use in this process happens on these threads.
    std::array<const std::vector<PatchPreset>*, 4> seen{};
    std::array<size_t, 4> sizes{};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            seen[i] = &builtin_presets();
            sizes[i] = seen[i]->size();
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(sizes[i], 804u);
    }
    EXPECT_EQ(&builtin_presets(), seen[0]);
}

} // namespace
} // namespace vireon::engine
