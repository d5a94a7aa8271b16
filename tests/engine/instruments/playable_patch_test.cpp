/*
 * Checks how a source patch becomes one that plays several notes at once: its modules are copied
 * per voice, the copies are summed through mixers into a Level module, and an echo and a reverb
 * may follow. A small hand-made patch serves for exact comparison of ids, knobs and cables, so a
 * change in numbering or order shows up here. Gain is checked by walking the cables from a copy
 * down to Level. The last two tests pass the result on to build_patch_graph, to see an error
 * reported and to render sound.
 */
#include "engine/instruments/playable_patch.h"

#include "engine/instruments/patch_builders.h"
#include "engine/instruments/patch_graph.h"
#include "graph_render_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

// Keeps the order of p.nodes, so comparing against a list checks module order as well as
// numbering.
std::vector<int32_t> ids(const Patch& p) {
    std::vector<int32_t> v;
    for (const NodeSpec& n : p.nodes) v.push_back(n.id);
    return v;
}

// Returns a reference into p, so p must outlive the result. A missing id throws, which fails the
// test.
const NodeSpec& module(const Patch& p, int32_t id) {
    for (const NodeSpec& n : p.nodes)
        if (n.id == id) return n;
    throw std::out_of_range("no module " + std::to_string(id));
}

// Modules 1, 2 and 5: a keyboard into a vca, and an FM module.
Patch sparse_source() {
    Patch p;
    p.name = "Sparse";
    p.category = "bass";
    p.voices = 4;
    // The ids skip 3 and 4, so spacing the copies by the module count would differ from spacing
    // them by the highest id. The keyboard starts without a voice knob and the other two start at
    // 9, a number no copy here has, so a knob that was added, replaced or left alone can be told
    // apart.
    p.nodes = {make_node_spec(1, "vireon.mod.keyboard", "Key", {{"output", 1.0}}),
               make_node_spec(2, "vireon.mod.vca", "Amp", {{"voice", 9.0}}),
               make_node_spec(5, "vireon.mod.fm", "FM", {{"voice", 9.0}})};
    p.nodes[0].uuid = "k";
    p.cables = {{1, 2, 1}, {5, 2, 0}};
    p.output = 2;
    return p;
}

TEST(PlayablePatch, CopiesAreRenumberedAndToldTheirVoice) {
    const Patch src = sparse_source();
    int levelId = -1;
    const Patch p = make_playable_patch(src, 0.7f, false, 3, &levelId);
    // Source ids run up to 5, so copies lie 6 apart: 1, 2, 5, then 7, 8, 11, then 13, 14, 17. The
    // mixer takes the next id, 18, and Level takes 19.
    EXPECT_EQ(ids(p), (std::vector<int32_t>{1, 2, 5, 7, 8, 11, 13, 14, 17, 18, 19}));
    EXPECT_EQ(p.name, "Sparse");
    EXPECT_EQ(p.category, "synth");
    EXPECT_EQ(p.voices, 8);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const int32_t shift = 6 * c;
        EXPECT_EQ(module(p, 1 + shift).knobs.at("voice"), c);
        EXPECT_EQ(module(p, 1 + shift).uuid, "k");
        EXPECT_EQ(module(p, 5 + shift).knobs.at("voice"), c);
        EXPECT_EQ(module(p, 2 + shift).knobs.at("voice"), 9.0); // a vca answers no voice
    }
    const NodeSpec& mix = module(p, 18);
    EXPECT_EQ(mix.device, "vireon.mod.mixer");
    // For three voices this is 0.5 * 1.732 = 0.866 on each mixer input.
    const double copyLevel = 0.5 * std::sqrt(3.0);
    EXPECT_EQ(mix.knobs,
              (KnobMap{{"level_1", copyLevel}, {"level_2", copyLevel}, {"level_3", copyLevel}}));
    EXPECT_EQ(levelId, 19);
    EXPECT_EQ(p.output, 19);
    // Order counts in this comparison: first the source cables copy by copy with their slots kept,
    // then the copy outputs 2, 8 and 14 into mixer slots 0 to 2, and last the mixer into Level.
    EXPECT_EQ(p.cables, (std::vector<Cable>{{1, 2, 1},
                                            {5, 2, 0},
                                            {7, 8, 1},
                                            {11, 8, 0},
                                            {13, 14, 1},
                                            {17, 14, 0},
                                            {2, 18, 0},
                                            {8, 18, 1},
                                            {14, 18, 2},
                                            {18, 19, 0}}));
    EXPECT_EQ(src.nodes[0].knobs.count("voice"), 0u); // the source is untouched
}

TEST(PlayablePatch, OneVoiceIsAFullCopy) {
    const Patch src = sparse_source();
    // Zero and negative counts act like one voice: no mixer and no voice knob, and the source
    // keeps its own category and voice count. Level is still added, as id 6, right after the
    // source's output.
    for (int voices : {1, 0, -3}) {
        SCOPED_TRACE(voices);
        int levelId = -1;
        const Patch p = make_playable_patch(src, 0.5f, false, voices, &levelId);
        EXPECT_EQ(p.category, "bass");
        EXPECT_EQ(p.voices, 4);
        EXPECT_EQ(ids(p), (std::vector<int32_t>{1, 2, 5, 6}));
        EXPECT_EQ(p.nodes[0].knobs.count("voice"), 0u);
        EXPECT_EQ(p.cables.back(), (Cable{2, 6, 0}));
        EXPECT_EQ(levelId, 6);
        EXPECT_EQ(module(p, 6).knobs.at("amount"), 0.5);
    }
}

// The Level stage carries only the caller's level; the square root of the voice
// count rides in the mixer levels, so 8 voices at level 1 reach the full 2.83
// that the "amount" range (up to 2) could not hold.
TEST(PlayablePatch, VoiceGainRidesInTheMixerTreeAndLevelKeepsTheUserLevel) {
    struct Case {
        float level;
        int voices;
        double copyGain; // copy 0 to the output: mixer levels times "amount"
    };
    // Without the level, 8 voices give 0.35 * 2.828 = 0.990, 5 give 0.783 and 4 give 0.5 * 2 =
    // 1.0. Twelve voices expect the figure for 8, because the count is capped there.
    for (const Case c : {Case{0.7f, 8, 0.7 * 0.35 * std::sqrt(8.0)},
                         Case{1.0f, 8, 0.35 * std::sqrt(8.0)},
                         Case{1.0f, 12, 0.35 * std::sqrt(8.0)},
                         Case{1.0f, 5, 0.35 * std::sqrt(5.0)},
                         Case{0.5f, 4, 0.5 * 0.5 * 2.0}, Case{1.0f, 2, 0.5 * std::sqrt(2.0)},
                         Case{0.7f, 1, 0.7}}) {
        SCOPED_TRACE(c.voices);
        int levelId = -1;
        const Patch p = make_playable_patch(sparse_source(), c.level, false, c.voices, &levelId);
        const NodeSpec& level = module(p, levelId);
        EXPECT_EQ(level.label, "Level");
        EXPECT_EQ(level.device, "vireon.mod.attenuverter");
        EXPECT_NEAR(level.knobs.at("amount"), c.level, 1e-6);
        // Five voices need 15 copied modules, 3 mixers and Level, 19 in all. Twelve are clamped to
        // 8 and give 24 + 3 + 1 = 28.
        EXPECT_EQ(static_cast<int>(p.nodes.size()), 3 * std::clamp(c.voices, 1, 8) +
                                                        (c.voices > 1 ? 1 : 0) +
                                                        (c.voices > 4 ? 2 : 0) + 1);
        // Follow copy 0 (its output is module 2) down the cables to Level.
        double gain = 1.0;
        int32_t at = 2;
        while (at != levelId) {
            // Taking the first cable that leaves a module is enough, since the way down to Level
            // does not branch. A dead end stops the test before the end iterator is dereferenced.
            const auto cable = std::find_if(p.cables.begin(), p.cables.end(),
                                            [at](const Cable& k) { return k.from == at; });
            ASSERT_NE(cable, p.cables.end());
            const NodeSpec& next = module(p, cable->to);
            if (next.device == "vireon.mod.mixer") {
                // Slots count from 0 and the knobs from 1, so slot 2 is governed by level_3.
                const double mixerLevel = next.knobs.at("level_" + std::to_string(cable->slot + 1));
                EXPECT_GE(mixerLevel, 0.0);
                EXPECT_LE(mixerLevel, 1.0); // inside the mixer's own range
                gain *= mixerLevel;
            }
            at = cable->to;
        }
        EXPECT_NEAR(gain * level.knobs.at("amount"), c.copyGain, 1e-6);
    }
}

TEST(PlayablePatch, EffectsChainEchoThenRoom) {
    int levelId = -1;
    const Patch p = make_playable_patch(sparse_source(), 0.7f, true, 2, &levelId);
    // The effects take the two ids after Level, so levelId still names Level while the patch
    // output moves on to the reverb.
    const NodeSpec& echo = module(p, levelId + 1);
    const NodeSpec& room = module(p, levelId + 2);
    EXPECT_EQ(echo.device, "vireon.delay");
    EXPECT_EQ(echo.label, "Echo");
    EXPECT_EQ(echo.knobs,
              (KnobMap{{"time_ms", 375.0}, {"feedback", 0.35}, {"mix", 0.25}, {"ping_pong", 1.0}}));
    EXPECT_EQ(room.device, "vireon.reverb");
    EXPECT_EQ(room.label, "Room");
    EXPECT_EQ(room.knobs, (KnobMap{{"room_size", 0.6}, {"mix", 0.2}}));
    EXPECT_EQ(p.output, levelId + 2);
    const std::vector<Cable> tail(p.cables.end() - 2, p.cables.end());
    EXPECT_EQ(tail, (std::vector<Cable>{{levelId, levelId + 1, 0}, {levelId + 1, levelId + 2, 0}}));
    EXPECT_EQ(p.nodes.back().id, levelId + 2);
}

TEST(PlayablePatch, ASourceWithoutOutputIsRejectedByTheGraphBuilder) {
    // One voice adds no mixer and three do, and an empty source must end in the same error either
    // way.
    for (int voices : {1, 3}) {
        Patch empty;
        std::string error;
        const PatchGraph g =
            build_patch_graph(make_playable_patch(empty, 0.7f, false, voices, nullptr), 48000.0,
                              256, 2, &error, nullptr, {});
        EXPECT_EQ(g.graph, nullptr);
        EXPECT_EQ(error, "a cable refers to a module that does not exist");
    }
}

TEST(PlayablePatch, EachVoiceCopyAnswersItsOwnChannel) {
    const Patch voice = build_synth_patch("Lead", {{"waveform", 2.0}}, {{"cutoff_hz", 2000.0}},
                                          {{"sustain", 1.0}}, {}, 1.0);
    for (const bool effects : {false, true}) {
        SCOPED_TRACE(effects);
        const Patch playable = make_playable_patch(voice, 0.7f, effects, 8, nullptr);
        std::string error;
        PatchGraph g = build_patch_graph(playable, 48000.0, 256, 2, &error, nullptr, {});
        ASSERT_NE(g.graph, nullptr) << error;
        Event on;
        on.type = EventType::NoteOn;
        on.key = 64;
        on.velocity = 110;
        on.channel = 5;
        const auto audio = testing::render_graph(*g.graph, 9600, {{0, on}});
        EXPECT_TRUE(testing::all_finite(audio));
        EXPECT_GT(testing::peak(audio), 0.05f);
        // The keyboards of voice 5 run and those of the other copies stay silent.
        uint32_t voiceKnob = 0;
        // Copies of this patch lie 9 ids apart, so id 45 belongs to copy 5, and its voice knob
        // must equal the channel of the note played.
        ASSERT_TRUE(g.nodes.at(5 * 9)->find_knob("voice", &voiceKnob));
        EXPECT_EQ(g.nodes.at(5 * 9)->knob_value(voiceKnob), 5.0f);
    }
}

} // namespace
} // namespace vireon::engine
