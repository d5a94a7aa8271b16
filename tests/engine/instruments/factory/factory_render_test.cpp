// Every built-in instrument builds cleanly and sounds for a test note.
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch_graph.h"

#include "tests/engine/instruments/graph_render_support.h"

#include <gtest/gtest.h>

#include <string>

namespace vireon::engine {
namespace {

Event note_on(int key) {
    Event e;
    e.type = EventType::NoteOn;
    e.key = static_cast<uint8_t>(key);
    e.velocity = 100;
    return e;
}

TEST(FactoryRender, EveryInstrumentBuildsAndSounds) {
    for (const Patch& p : shared_builtin_patches()) {
        SCOPED_TRACE(p.name);
        std::string error;
        PatchGraph g = build_patch_graph(p, 48000.0, 256, 2, &error, nullptr, {});
        ASSERT_NE(g.graph, nullptr) << error;
        EXPECT_TRUE(g.warnings.empty()) << g.warnings.front();
        const int key = p.category == "drums" ? 36 : 60;
        const std::vector<float> audio = testing::render_graph(*g.graph, 9600, {{0, note_on(key)}});
        EXPECT_TRUE(testing::all_finite(audio));
        const float peak = testing::peak(audio);
        EXPECT_GT(peak, 0.01f);
        EXPECT_LT(peak, 1.5f);
    }
}

} // namespace
} // namespace vireon::engine
