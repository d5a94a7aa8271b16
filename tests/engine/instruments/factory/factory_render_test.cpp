// Every built-in instrument builds cleanly and sounds for a test note.
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/playable_patch.h"

#include "tests/engine/instruments/graph_render_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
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

double factory_rms_of_note(const Patch& playable, int key) {
    std::string error;
    PatchGraph g = build_patch_graph(playable, 48000.0, 256, 2, &error, nullptr, {});
    EXPECT_NE(g.graph, nullptr) << error;
    if (g.graph == nullptr) return 0.0;
    const std::vector<float> audio = testing::render_graph(*g.graph, 9600, {{0, note_on(key)}});
    double sum = 0.0;
    for (float s : audio) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(audio.size()));
}

// One note of an 8-voice instrument at level 1 plays at what the playable patch
// states: the copy's own sound x 0.5 (group) x 0.7 (final mix) x sqrt(8). Held
// against the same instrument built as a single voice at level 1 (no mixers).
TEST(FactoryRender, EightVoicesPlayAtTheStatedLevel) {
    const double stated = 0.5 * 0.7 * std::sqrt(8.0);
    std::set<std::string> categories;
    for (const Patch& p : shared_builtin_patches()) {
        if (!categories.insert(p.category).second) continue; // the first of each category
        SCOPED_TRACE(p.name);
        const int key = p.category == "drums" ? 36 : 60;
        const double single = factory_rms_of_note(make_playable_patch(p, 1.0f, false, 1, nullptr), key);
        const double eight = factory_rms_of_note(make_playable_patch(p, 1.0f, false, 8, nullptr), key);
        ASSERT_GT(single, 1e-4);
        EXPECT_NEAR(20.0 * std::log10(eight / single), 20.0 * std::log10(stated), 0.2);
    }
    EXPECT_GE(categories.size(), 3u);
}

} // namespace
} // namespace vireon::engine
