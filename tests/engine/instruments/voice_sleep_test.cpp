#include "engine/instruments/patch_builders.h"
#include "engine/instruments/patch_graph.h"
#include "engine/instruments/playable_patch.h"
#include "engine/instruments/voice_rest.h"
#include "graph_render_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;

// Keyboard pitch into a saw, through an amplifier opened by an envelope on the
// keyboard's gate.
Patch enveloped_voice() {
    Patch p;
    p.name = "Enveloped";
    p.nodes = {make_node_spec(0, "vireon.mod.keyboard", "Pitch", {{"output", 0.0}}),
               make_node_spec(1, "vireon.mod.keyboard", "Gate", {{"output", 1.0}}),
               make_node_spec(2, "vireon.mod.vco", "Osc", {}),
               make_node_spec(3, "vireon.mod.adsr", "Env", {{"release_ms", 20.0}}),
               make_node_spec(4, "vireon.mod.vca", "Amp", {})};
    p.cables = {{0, 2, 0}, {1, 3, 0}, {2, 4, 0}, {3, 4, 1}};
    p.output = 4;
    return p;
}

Event note(EventType type, int key, int voice) {
    Event e;
    e.type = type;
    e.key = static_cast<uint8_t>(key);
    e.velocity = type == EventType::NoteOn ? 100 : 0;
    e.channel = static_cast<uint8_t>(voice);
    return e;
}

PatchGraph build(const Patch& playable) {
    std::string error;
    PatchGraph g = build_patch_graph(playable, kRate, kBlock, 2, &error, nullptr, {});
    EXPECT_TRUE(g.graph) << error;
    return g;
}

// Renders one block and returns how many voice copies ran in it.
struct BlockRunner {
    CompiledGraph& graph;
    AudioBuffer out{2, kBlock};
    int64_t position = 0;

    uint64_t run(std::vector<Event> events = {}) {
        const uint64_t before = graph.voiceBlocks;
        ProcessContext ctx;
        ctx.frames = kBlock;
        ctx.sampleRate = kRate;
        ctx.position = position;
        ctx.events = events;
        graph.process(ctx, out);
        position += kBlock;
        return graph.voiceBlocks - before;
    }
    float peak() const {
        float p = 0.0f;
        for (float x : out.samples) p = std::max(p, std::fabs(x));
        return p;
    }
};

TEST(VoiceSleep, HeldNoteSoundsAndReleasedVoiceSleeps) {
    PatchGraph g = build(make_playable_patch(enveloped_voice(), 1.0f, false, 8, nullptr));
    ASSERT_EQ(g.graph->voices.size(), 8u);
    BlockRunner runner{*g.graph};
    EXPECT_EQ(runner.run({note(EventType::NoteOn, 60, 3)}), 8u); // nothing has run yet
    // The seven copies without a note go to sleep; the held one keeps sounding.
    for (int b = 0; b < 100; ++b) {
        EXPECT_EQ(runner.run(), 1u) << b;
        EXPECT_GT(runner.peak(), 0.05f) << b;
    }
    // The release tail still runs, then the voice costs nothing and is silent.
    EXPECT_EQ(runner.run({note(EventType::NoteOff, 60, 3)}), 1u);
    int tailBlocks = 0;
    while (runner.run() == 1u && tailBlocks < 1000) ++tailBlocks;
    EXPECT_GT(tailBlocks, 1);
    EXPECT_LT(tailBlocks, 200);
    for (int b = 0; b < 50; ++b) {
        EXPECT_EQ(runner.run(), 0u);
        EXPECT_LT(runner.peak(), 1e-4f); // what is left is the output coupling's tail
    }
    // A note for another voice wakes only that one.
    EXPECT_EQ(runner.run({note(EventType::NoteOn, 64, 5)}), 1u);
    EXPECT_GT(runner.peak(), 0.0f);
}

TEST(VoiceSleep, PitchBendWakesEveryVoice) {
    PatchGraph g = build(make_playable_patch(enveloped_voice(), 1.0f, false, 4, nullptr));
    BlockRunner runner{*g.graph};
    runner.run();
    EXPECT_EQ(runner.run(), 0u);
    Event bend;
    bend.type = EventType::PitchBend;
    bend.value = 0.5f;
    EXPECT_EQ(runner.run({bend}), 4u);
}

// Sleeping changes only where a woken voice's oscillator starts its cycle: the
// render equals the one that never sleeps until a slept voice wakes, and every
// note keeps its level.
TEST(VoiceSleep, RenderKeepsEveryNoteLevel) {
    Patch playable = make_playable_patch(enveloped_voice(), 1.0f, false, 8, nullptr);
    Patch awake = playable;
    for (NodeSpec& entry : awake.nodes) entry.voice = -1;
    PatchGraph sleeping = build(playable);
    PatchGraph always = build(awake);
    ASSERT_TRUE(always.graph->voices.empty());
    std::vector<testing::GraphNote> notes;
    constexpr int kNote = 24000, kGap = 24000;
    for (int n = 0; n < 4; ++n) {
        const int start = n * (kNote + kGap);
        notes.push_back({start, note(EventType::NoteOn, 57 + n, 0)});
        notes.push_back({start + kNote, note(EventType::NoteOff, 57 + n, 0)});
    }
    const int frames = 4 * (kNote + kGap);
    const std::vector<float> a = testing::render_graph(*sleeping.graph, frames, notes);
    const std::vector<float> b = testing::render_graph(*always.graph, frames, notes);
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < kNote + kGap; ++i) ASSERT_EQ(a[i], b[i]) << i;
    const auto rms = [](const std::vector<float>& v, int from, int count) {
        double sum = 0.0;
        for (int i = from; i < from + count; ++i) sum += double(v[i]) * v[i];
        return std::sqrt(sum / count);
    };
    for (int n = 1; n < 4; ++n) {
        const int start = n * (kNote + kGap);
        const double la = rms(a, start + 4800, kNote - 4800);
        const double lb = rms(b, start + 4800, kNote - 4800);
        EXPECT_NEAR(20.0 * std::log10(la / lb), 0.0, 0.1) << n;
        EXPECT_LT(rms(a, start + kNote + 9600, 9600), 1e-4) << n; // silent in the gap
    }
}

// A note's start does not depend on how long its voice slept: the oscillators
// move on through the sleep, so a resonant factory lead starts each note as
// the copy that never sleeps does, from its very first frames.
TEST(VoiceSleep, NoteStartsAsIfTheVoiceHadKeptRunning) {
    const Patch lead = build_synth_patch("Lead", {{"waveform", 2.0}},
                                         {{"cutoff_hz", 620.0}, {"resonance", 0.45}},
                                         {{"attack_ms", 8.0}}, {{"attack_ms", 2.0}}, 1.8);
    Patch playable = make_playable_patch(lead, 0.7f, false, 8, nullptr);
    Patch awake = playable;
    for (NodeSpec& entry : awake.nodes) entry.voice = -1;
    PatchGraph sleeping = build(playable);
    PatchGraph always = build(awake);
    ASSERT_FALSE(sleeping.graph->voices.empty());
    // Gaps of uneven lengths, notes in the middle of blocks.
    const int starts[] = {100, 61'237, 170'011, 403'519};
    std::vector<testing::GraphNote> notes;
    for (const int start : starts) {
        notes.push_back({start, note(EventType::NoteOn, 60, 0)});
        notes.push_back({start + 4800, note(EventType::NoteOff, 60, 0)});
    }
    const int frames = starts[3] + 9600;
    const std::vector<float> a = testing::render_graph(*sleeping.graph, frames, notes);
    const std::vector<float> b = testing::render_graph(*always.graph, frames, notes);
    ASSERT_EQ(a.size(), b.size());
    for (const int start : starts) {
        double diff = 0.0, level = 0.0;
        for (int i = start; i < start + 512; ++i) {
            diff += double(a[i] - b[i]) * (a[i] - b[i]);
            level += double(b[i]) * b[i];
        }
        ASSERT_GT(level, 0.0) << start;
        // The difference stays 40 dB under the note from its first frames.
        EXPECT_LT(std::sqrt(diff / level), 0.01) << start;
    }
}

// Copies whose output an oscillator, an LFO or an effect reaches without an
// envelope, or whose envelope an LFO triggers, never sleep.
TEST(VoiceSleep, FreeRunningVoicesNeverSleep) {
    Patch drone = enveloped_voice();
    drone.cables = {{0, 2, 0}, {1, 3, 0}, {2, 4, 0}}; // amplifier without a control
    Patch lfoGate = enveloped_voice();
    lfoGate.nodes.push_back(make_node_spec(5, "vireon.mod.lfo", "Lfo", {{"bipolar", 0.0}}));
    lfoGate.cables = {{0, 2, 0}, {5, 3, 0}, {2, 4, 0}, {3, 4, 1}};
    Patch echo = enveloped_voice();
    echo.nodes.push_back(make_node_spec(5, "vireon.delay", "Echo", {{"time_ms", 500.0}}));
    echo.cables.push_back({4, 5, 0});
    echo.output = 5;
    for (const Patch* source : {&drone, &lfoGate, &echo}) {
        const Patch playable = make_playable_patch(*source, 1.0f, false, 2, nullptr);
        for (const int32_t voice : voices_that_can_sleep(playable)) EXPECT_EQ(voice, -1);
        PatchGraph g = build(playable);
        EXPECT_TRUE(g.graph->voices.empty());
    }
    const Patch fine = make_playable_patch(enveloped_voice(), 1.0f, false, 2, nullptr);
    EXPECT_EQ(build(fine).graph->voices.size(), 2u);
}

// A drone that only an envelope-less amplifier would silence keeps sounding
// for minutes without a note.
TEST(VoiceSleep, DroneKeepsSounding) {
    Patch drone = enveloped_voice();
    drone.cables = {{0, 2, 0}, {1, 3, 0}, {2, 4, 0}};
    PatchGraph g = build(make_playable_patch(drone, 1.0f, false, 2, nullptr));
    BlockRunner runner{*g.graph};
    for (int b = 0; b < 500; ++b) runner.run();
    EXPECT_GT(runner.peak(), 0.05f);
}

} // namespace
} // namespace vireon::engine
