// Lean buffers between modules (one channel, values held for a block, shared
// between steps) sound exactly like the plain layout, where every step writes
// a full buffer of its own.
#include "engine/instruments/factory/builtin_patches.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/playable_patch.h"

#include "tests/engine/instruments/graph_render_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

Event lean_note(EventType type, int key, int voice) {
    Event e;
    e.type = type;
    e.key = static_cast<uint8_t>(key);
    e.velocity = type == EventType::NoteOn ? 90 : 0;
    e.channel = static_cast<uint8_t>(voice);
    return e;
}

// Notes that start, glide legato, bend, ramp the level and end at odd frames
// of 256-frame blocks, then sound again after the voices went to sleep.
std::vector<testing::GraphNote> lean_score(int levelId) {
    Event bend;
    bend.type = EventType::PitchBend;
    bend.value = 0.4f;
    Event level;
    level.type = EventType::Knob;
    level.nodeIndex = static_cast<uint32_t>(levelId);
    level.knobIndex = 0; // amount
    level.value = 0.3f;
    level.rampFrames = 700;
    return {{0, lean_note(EventType::NoteOn, 48, 0)},
            {131, lean_note(EventType::NoteOn, 55, 1)},
            {1000, lean_note(EventType::NoteOn, 64, 2)},
            {2200, lean_note(EventType::NoteOn, 67, 2)}, // legato in one voice
            {3001, bend},
            {4100, level},
            {6001, lean_note(EventType::NoteOff, 67, 2)},
            {6500, lean_note(EventType::NoteOff, 64, 2)},
            {7000, lean_note(EventType::NoteOff, 48, 0)},
            {7003, lean_note(EventType::NoteOff, 55, 1)},
            {30000, lean_note(EventType::NoteOn, 60, 0)},
            {34000, lean_note(EventType::NoteOff, 60, 0)}};
}

std::vector<float> render_layout(const Patch& playable, int levelId, bool lean) {
    std::string error;
    PatchGraph g = build_patch_graph(playable, 48000.0, 256, 2, &error, nullptr, {}, lean);
    EXPECT_NE(g.graph, nullptr) << error;
    if (g.graph == nullptr) return {};
    return testing::render_graph(*g.graph, 40000, lean_score(levelId));
}

void expect_same_sound(const Patch& source) {
    int levelId = -1;
    const Patch playable = make_playable_patch(source, 0.8f, false, 8, &levelId);
    const std::vector<float> plain = render_layout(playable, levelId, false);
    const std::vector<float> lean = render_layout(playable, levelId, true);
    ASSERT_EQ(plain.size(), lean.size());
    ASSERT_GT(testing::peak(plain), 1e-3f);
    float worst = 0.0f;
    for (size_t i = 0; i < plain.size(); ++i)
        worst = std::max(worst, std::fabs(plain[i] - lean[i]));
    EXPECT_EQ(worst, 0.0f);
}

// The first two instruments of every category, and the ones named below.
TEST(LeanBuffers, FactoryInstrumentsSoundAsInThePlainLayout) {
    const std::set<std::string> named = {"Rain Keys", "Dawn Pad", "FM Celesta", "Modular Lead"};
    std::map<std::string, int> perCategory;
    int tried = 0;
    for (const Patch& p : shared_builtin_patches()) {
        if (p.category == "drums") continue;
        if (++perCategory[p.category] > 2 && !named.contains(p.name)) continue;
        SCOPED_TRACE(p.name);
        expect_same_sound(p);
        ++tried;
    }
    EXPECT_GE(tried, 10);
}

// Keyboards that glide write their pitch sample by sample.
TEST(LeanBuffers, GlidingKeyboardsSoundAsInThePlainLayout) {
    for (const Patch& p : shared_builtin_patches()) {
        if (p.name != "Modular Lead") continue;
        Patch gliding = p;
        int keyboards = 0;
        for (NodeSpec& node : gliding.nodes) {
            if (node.device != "vireon.mod.keyboard") continue;
            node.knobs["glide_ms"] = 40.0;
            ++keyboards;
        }
        ASSERT_GT(keyboards, 0);
        expect_same_sound(gliding);
        return;
    }
    FAIL() << "no Modular Lead";
}

} // namespace
} // namespace vireon::engine
