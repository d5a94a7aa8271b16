/*
 * Turns small patches into runnable graphs and checks the error and warning texts, which nodes and
 * choke states survive a rebuild, and what the finished graph sounds like. Most tests go through
 * build(), which fixes the block limit and channel count; the reuse tests call it repeatedly with
 * one NodeCache and one prefix, then compare node addresses between results. A changed address
 * means a fresh node, an equal one means the rebuild took over a node that may already be playing.
 * The later tests render audio or inspect the compiled steps, comparing different block sizes and
 * the shared-buffer layout against the plain one.
 */
#include "engine/instruments/patch_graph.h"

#include "engine/instruments/patch_builders.h"
#include "engine/instruments/playable_patch.h"
#include "engine/instruments/sampler_node.h"
#include "graph_render_support.h"
#include "note_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

namespace vireon::engine {
namespace {

using testing::peak;
using testing::render_graph;

std::shared_ptr<const AudioData> sampleRecording() {
    // Each call allocates a new recording, so two calls give equal samples behind different
    // pointers. The sampler tests use this to stand for "another sample".
    auto data = std::make_shared<AudioData>();
    data->channels = 1;
    data->frames = 4800;
    for (int i = 0; i < data->frames; ++i)
        data->samples.push_back(0.5f * static_cast<float>(std::sin(0.05 * i)));
    return data;
}

// Two samplers feeding a mixer that is the output.
Patch two_samplers(std::shared_ptr<const AudioData> sound, double choke0, double voice0,
                   double choke1, double voice1) {
    Patch p;
    // Ids start at 0, so A is 0, B is 1 and Mix is 2. The cables below and the tests' nodes.at(0)
    // and nodes.at(1) count on these numbers.
    int32_t next = 0;
    p.add_module(next, "vireon.mod.sampler", "A", {{"choke", choke0}, {"voice", voice0}});
    p.add_module(next, "vireon.mod.sampler", "B", {{"choke", choke1}, {"voice", voice1}});
    p.nodes[0].sample = sound;
    p.nodes[1].sample = sound;
    p.output = p.add_module(next, "vireon.mod.mixer", "Mix", {});
    p.connect(0, 2, 0);
    p.connect(1, 2, 1);
    return p;
}

Patch one_vca() {
    Patch p;
    int32_t next = 0;
    // The amplifier gets id 0 and is also the output. Tests that add modules start their own
    // counter at 1 or above to keep clear of it.
    p.output = p.add_module(next, "vireon.mod.vca", "Amp", {{"level", 0.5}});
    return p;
}

PatchGraph build(const Patch& p, std::string* error = nullptr, NodeCache* cache = nullptr,
                 std::string prefix = {}, double rate = 48000.0) {
    // Blocks of at most 256 frames, two channels. Tests that need another block limit or the plain
    // buffer layout call build_patch_graph directly.
    return build_patch_graph(p, rate, 256, 2, error, cache, std::move(prefix));
}

struct FailureCase {
    const char* name;
    Patch patch;
    const char* error;
    // Warnings gathered before the build gave up; a failure must not throw them away.
    std::vector<std::string> warnings;
};

TEST(PatchGraph, FailuresCarryTheirTextAndKeepWarnings) {
    std::vector<FailureCase> cases;
    // A default patch has output -1, so it fails with the same text as the next case, which has a
    // module but no output.
    cases.push_back({"empty patch", Patch{}, "the patch has no valid output module", {}});
    {
        Patch p = one_vca();
        p.output = -1;
        cases.push_back({"no output", p, "the patch has no valid output module", {}});
    }
    {
        Patch p = one_vca();
        // The bad knob sits on the first module and the unknown device on the second, so the
        // warning already exists when the build fails.
        p.nodes[0].knobs["wobble"] = 1.0;
        // Starting at 3 makes the id differ from the position in the list (1), which shows that
        // the error text quotes the id.
        int32_t next = 3;
        p.add_module(next, "vireon.nope", "X", {});
        cases.push_back({"unknown device",
                         p,
                         "unknown device \"vireon.nope\" (module 3)",
                         {"module 0 (vireon.mod.vca) has no knob called \"wobble\"; skipped"}});
    }
    {
        Patch p = one_vca();
        // connect() checks nothing, so the cable from absent module 7 is stored and only the build
        // can reject it.
        p.connect(7, 0, 0);
        cases.push_back({"cable from a missing module",
                         p,
                         "a cable refers to a module that does not exist",
                         {}});
    }
    {
        Patch p = one_vca();
        int32_t next = 1;
        p.add_module(next, "vireon.mod.noise", "N", {});
        // 16 is the first number past the allowed 0 to 15. Both ends exist, so the range is the
        // only thing wrong.
        p.connect(1, 0, 16);
        cases.push_back({"input 16", p, "an input number must be between 0 and 15", {}});
    }
    {
        Patch p = one_vca();
        int32_t next = 1;
        p.add_module(next, "vireon.mod.noise", "N", {});
        p.add_module(next, "vireon.mod.noise", "M", {});
        // Both cables end at module 0, input 0. Signals are not summed at an input; that takes a
        // mixer.
        p.connect(1, 0, 0);
        p.connect(2, 0, 0);
        cases.push_back(
            {"two wires into one input", p, "two wires are plugged into the same input", {}});
    }
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // No cache is passed, so no case can be affected by nodes from an earlier one.
        const PatchGraph g = build(c.patch, &error);
        EXPECT_EQ(g.graph, nullptr);
        EXPECT_TRUE(g.nodes.empty());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(g.warnings, c.warnings);
    }
}

TEST(PatchGraph, UnknownKnobsWarnOncePerOccurrenceAndKnownOnesAreSet) {
    Patch p = one_vca();
    // Inserted in reverse, yet the warnings are expected by name, "aa" before "zz".
    p.nodes[0].knobs["zz"] = 1.0;
    p.nodes[0].knobs["aa"] = 1.0;
    p.nodes[0].knobs["level"] = 5.0; // clamped by the knob block
    const PatchGraph g = build(p);
    ASSERT_NE(g.graph, nullptr);
    EXPECT_EQ(g.warnings, (std::vector<std::string>{
                              "module 0 (vireon.mod.vca) has no knob called \"aa\"; skipped",
                              "module 0 (vireon.mod.vca) has no knob called \"zz\"; skipped"}));
    uint32_t level = 0;
    ASSERT_TRUE(g.nodes.at(0)->find_knob("level", &level));
    // The limit is read from the knob's own spec, so the test still holds if the range of "level"
    // changes, as long as its maximum stays at or below 5.
    const float max = g.nodes.at(0)->knobs.specs()[level].max;
    EXPECT_EQ(g.nodes.at(0)->knob_value(level), max);
    EXPECT_EQ(g.nodes.at(0)->knobs.nodeIndex.load(), 0);
}

TEST(PatchGraph, DuplicateIdsAndUnconnectedModules) {
    Patch p = one_vca();
    int32_t next = 1;
    p.add_module(next, "vireon.mod.noise", "Unplugged", {});
    // Pushed directly because add_module would hand out a fresh id. Module 0 now appears twice,
    // and the later spec is the one that counts: three specs give two nodes, with the attenuverter
    // in place of the amplifier.
    p.nodes.push_back(make_node_spec(0, "vireon.mod.attenuverter", "Later", {}));
    const PatchGraph g = build(p);
    ASSERT_NE(g.graph, nullptr);
    ASSERT_EQ(g.nodes.size(), 2u);
    EXPECT_STREQ(g.nodes.at(0)->typeId(), "vireon.mod.attenuverter");
    EXPECT_STREQ(g.nodes.at(1)->typeId(), "vireon.mod.noise");
    // Only the output's chain and its coupling run: the unplugged noise costs nothing.
    EXPECT_EQ(g.graph->steps.size(), 2u);
}

TEST(PatchGraph, RebuildReusesNodesAndKeepsDroppedKnobs) {
    NodeCache cache;
    Patch p = build_synth_patch("Lead", {{"level", 0.3}}, {}, {}, {}, 1.0);
    // The prefix "7" separates this patch's nodes from those of other patches in the same cache.
    const PatchGraph first = build(p, nullptr, &cache, "7");
    ASSERT_NE(first.graph, nullptr);
    // A rebuild sets only the knobs the patch names. The reused oscillator therefore keeps 0.3
    // from the first build instead of falling back to its default.
    p.nodes[2].knobs.clear(); // the oscillator no longer names "level"
    const PatchGraph second = build(p, nullptr, &cache, "7");
    ASSERT_NE(second.graph, nullptr);
    EXPECT_EQ(first.nodes, second.nodes);
    uint32_t level = 0;
    ASSERT_TRUE(second.nodes.at(2)->find_knob("level", &level));
    EXPECT_FLOAT_EQ(second.nodes.at(2)->knob_value(level), 0.3f);

    // Same patch and same cache, but another prefix: not one node may be shared with the first
    // build.
    const PatchGraph other = build(p, nullptr, &cache, "8");
    for (const auto& [id, node] : other.nodes) EXPECT_NE(node, first.nodes.at(id)) << id;

    // A node of another type cannot be taken over, so module 6 is made anew while its neighbour 5
    // is still reused.
    p.nodes[6].device = "vireon.mod.attenuverter";
    const PatchGraph changed = build(p, nullptr, &cache, "7");
    EXPECT_NE(changed.nodes.at(6), first.nodes.at(6));
    EXPECT_EQ(changed.nodes.at(5), first.nodes.at(5));
}

TEST(PatchGraph, SamplerReuseFollowsSampleChokeAndVoice) {
    const auto sound = sampleRecording();
    // Both samplers are in choke group 2 but belong to voices 0 and 1.
    const Patch base = two_samplers(sound, 2, 0, 2, 1);
    // Each case alters module 0 only. "gain" can be set on a living node, whereas the sample, the
    // choke group and the voice are fixed when the sampler is made, so changing one of them calls
    // for a new node even though choke and voice are written as knobs.
    struct Change {
        const char* name;
        void (*apply)(NodeSpec&);
        bool reused;
    };
    const Change changes[] = {
        {"nothing", [](NodeSpec&) {}, true},
        {"a knob", [](NodeSpec& s) { s.knobs["gain"] = 0.25; }, true},
        {"another sample", [](NodeSpec& s) { s.sample = sampleRecording(); }, false},
        {"another choke group", [](NodeSpec& s) { s.knobs["choke"] = 3; }, false},
        {"another voice", [](NodeSpec& s) { s.knobs["voice"] = 4; }, false},
        {"another device", [](NodeSpec& s) { s.device = "vireon.mod.noise"; }, false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // A new cache for each case, so a node replaced in one case cannot turn up in the next.
        NodeCache cache;
        const PatchGraph before = build(base, nullptr, &cache, "t");
        Patch changed = base;
        c.apply(changed.nodes[0]);
        const PatchGraph after = build(changed, nullptr, &cache, "t");
        ASSERT_NE(after.graph, nullptr);
        EXPECT_EQ(after.nodes.at(0) == before.nodes.at(0), c.reused);
        // Module 1 was not touched and has to survive whatever happens to module 0.
        EXPECT_EQ(after.nodes.at(1), before.nodes.at(1));
        // The cast holds only while module 0 is still a sampler, which rules out the noise case.
        if (!c.reused && changed.nodes[0].device == "vireon.mod.sampler") {
            const auto* sampler = static_cast<SamplerNode*>(after.nodes.at(0));
            EXPECT_EQ(sampler->sample(), changed.nodes[0].sample);
        }
    }
}

TEST(PatchGraph, ChokeStatesAreSharedPerGroupAndVoice) {
    const auto sound = sampleRecording();
    // Usable for ids 0 and 1 only, the two samplers; the mixer at id 2 would make the cast
    // invalid.
    const auto state = [](const PatchGraph& g, int id) {
        return static_cast<SamplerNode*>(g.nodes.at(id))->choke_state();
    };
    // Sharing within one build must work without a cache too, so the same checks run both ways.
    // The prefixes "a", "b" and "c" keep the three builds apart inside the cached pass.
    for (NodeCache* cache : {static_cast<NodeCache*>(nullptr), new NodeCache}) {
        SCOPED_TRACE(cache ? "with cache" : "without cache");
        // Same group but different voices: one voice must not cut off another, so the states
        // differ.
        const PatchGraph perVoice = build(two_samplers(sound, 2, 0, 2, 1), nullptr, cache, "a");
        ASSERT_NE(state(perVoice, 0), nullptr);
        ASSERT_NE(state(perVoice, 1), nullptr);
        EXPECT_NE(state(perVoice, 0), state(perVoice, 1));

        // Voice -1 on both samplers puts them in one common state, so either can choke the other.
        const PatchGraph shared = build(two_samplers(sound, 2, -1, 2, -1), nullptr, cache, "b");
        ASSERT_NE(state(shared, 0), nullptr);
        EXPECT_EQ(state(shared, 0), state(shared, 1));

        // Choke 0 means no group, and such a sampler has no state at all.
        const PatchGraph none = build(two_samplers(sound, 0, -1, 0, -1), nullptr, cache, "c");
        EXPECT_EQ(state(none, 0), nullptr);
        EXPECT_EQ(state(none, 1), nullptr);
        // Does nothing in the first pass, where the pointer is null.
        delete cache;
    }
    NodeCache cache;
    const PatchGraph a = build(two_samplers(sound, 1, -1, 1, -1), nullptr, &cache, "k");
    const auto kept = state(a, 0);
    // The new recording forces new samplers, but the choke state is looked up by prefix, group and
    // voice, which have not changed. A note from the old sampler can thus still be choked by the
    // new one.
    const PatchGraph b = build(two_samplers(sampleRecording(), 1, -1, 1, -1), nullptr, &cache, "k");
    EXPECT_NE(b.nodes.at(0), a.nodes.at(0)); // fresh sampler, same group state
    EXPECT_EQ(state(b, 0), kept);
    EXPECT_EQ(cache.choke_state("k", 1, -1), kept);
}

TEST(PatchGraph, VoiceCopiesWithUuidsGetNodesOfTheirOwnAcrossRebuilds) {
    Patch voice = build_synth_patch("U", {}, {}, {}, {}, 1.0);
    // The voice copies made below carry the same uuids. A cache that went by uuid alone would hand
    // one node to several copies.
    for (NodeSpec& spec : voice.nodes) spec.uuid = "uuid-" + std::to_string(spec.id);
    const Patch playable = make_playable_patch(voice, 0.7f, false, 4, nullptr);
    NodeCache cache;
    const PatchGraph first = build(playable, nullptr, &cache, "1");
    ASSERT_NE(first.graph, nullptr);
    std::set<DeviceNode*> distinct;
    for (const auto& [id, node] : first.nodes) distinct.insert(node);
    // Fewer distinct pointers than ids would mean that two modules run the same node.
    EXPECT_EQ(distinct.size(), first.nodes.size());
    const PatchGraph again = build(playable, nullptr, &cache, "1");
    // Compares ids and pointers together, so each copy must get back its own node and not that of
    // a sibling.
    EXPECT_EQ(again.nodes, first.nodes);
}

TEST(PatchGraph, RebuildAtAnotherRateNeverPreparesAPlayingNodeAgain) {
    NodeCache cache;
    const Patch p = build_synth_patch("R", {}, {}, {}, {}, 1.0);
    const PatchGraph playing = build(p, nullptr, &cache, "1", 48000.0);
    // Only the rate differs from the first build. Preparing a cached node again would reset it
    // under the thread that plays it, so the rebuild has to make new nodes and leave the old ones
    // at 48000.
    const PatchGraph rebuilt = build(p, nullptr, &cache, "1", 44100.0);
    ASSERT_NE(rebuilt.graph, nullptr);
    for (const auto& [id, node] : playing.nodes) {
        EXPECT_NE(rebuilt.nodes.at(id), node);
        EXPECT_EQ(node->preparedSampleRate, 48000.0);
        EXPECT_EQ(rebuilt.nodes.at(id)->preparedSampleRate, 44100.0);
    }
}

TEST(PatchGraph, AFailedRebuildLeavesThePlayingGraphWorking) {
    NodeCache cache;
    const Patch p = build_synth_patch("F", {}, {}, {}, {}, 1.0);
    PatchGraph playing = build(p, nullptr, &cache, "1");
    Patch broken = p;
    // Module 99 does not exist, so this build fails although its cache and prefix are those of the
    // playing graph.
    broken.connect(3, 99, 0);
    std::string error;
    const PatchGraph failed = build(broken, &error, &cache, "1");
    EXPECT_EQ(failed.graph, nullptr);
    Event on;
    on.type = EventType::NoteOn;
    on.key = 60;
    on.velocity = 100;
    // Rendered after the failure: 4800 frames are a tenth of a second at 48000, enough for the
    // note to be heard.
    const auto played = render_graph(*playing.graph, 4800, {{0, on}});
    EXPECT_TRUE(testing::all_finite(played));
    EXPECT_GT(peak(played), 0.01f);
}

// One voice as the factory patches wire it: keyboard pitch (with glide) and
// velocity into an oscillator, the keyboard's gate into an envelope that opens
// the filter and the amplifier.
struct VoiceCase {
    const char* name;
    double glideMs;
    double velocityCurve;
    double cvAmount;
    double sustain;
    double waveform;
};

Patch one_voice(const VoiceCase& c) {
    Patch p;
    // Three keyboard modules are used because each one puts out a single signal, chosen by its
    // "output" knob: 0 pitch, 1 gate, 2 velocity.
    int32_t next = 0;
    const int32_t pitch = p.add_module(next, "vireon.mod.keyboard", "Pitch",
                                       {{"output", 0.0}, {"glide_ms", c.glideMs}});
    const int32_t gate = p.add_module(next, "vireon.mod.keyboard", "Gate", {{"output", 1.0}});
    const int32_t velocity = p.add_module(next, "vireon.mod.keyboard", "Velocity",
                                          {{"output", 2.0}, {"velocity_curve", c.velocityCurve}});
    const int32_t vco =
        p.add_module(next, "vireon.mod.vco", "Osc", {{"waveform", c.waveform}, {"fm_depth", 0.5}});
    const int32_t adsr = p.add_module(
        next, "vireon.mod.adsr", "Env",
        {{"attack_ms", 3.0}, {"decay_ms", 20.0}, {"sustain", c.sustain}, {"release_ms", 30.0}});
    const int32_t vcf = p.add_module(next, "vireon.mod.vcf", "Filter",
                                     {{"cutoff_hz", 800.0}, {"cv_amount", c.cvAmount}});
    p.output = p.add_module(next, "vireon.mod.vca", "Amp", {});
    p.connect(pitch, vco, 0);
    p.connect(velocity, vco, 1);
    p.connect(gate, adsr, 0);
    p.connect(vco, vcf, 0);
    // The envelope feeds two inputs, the filter here and the amplifier below. A module's output
    // may go to several readers, though an input takes one cable.
    p.connect(adsr, vcf, 1);
    p.connect(vcf, p.output, 0);
    p.connect(adsr, p.output, 1);
    return p;
}

// Overlapping and repeated keys, bends during a held note, a note held into
// its sustain, and silence between notes.
std::vector<testing::GraphNote> voice_phrase() {
    using testing::note_off;
    using testing::note_on;
    Event bendUp;
    bendUp.type = EventType::PitchBend;
    bendUp.value = 0.75f;
    Event bendBack = bendUp;
    bendBack.value = 0.0f;
    // Several events lie one frame apart to catch errors at block borders. With blocks of 100,
    // frame 2000 opens a block and 2001 is its second frame; with blocks of 1 they fall into
    // separate blocks. Note-on with velocity 0 at 16300 counts as a release, as in MIDI. Key 67 is
    // let go at 12000 and the 30 ms release lasts 1440 frames, which leaves silence before 16000.
    return {{10, note_on(60, 100)},    {2000, note_on(67, 40)},
            {2001, note_off(60)},      {5000, bendUp},
            {9000, bendBack},          {12000, note_off(67)},
            {16000, note_on(67, 127)}, {16300, note_on(67, 0)},
            {16301, note_on(48, 90)},  {26000, note_off(48)}};
}

TEST(PatchGraph, AVoiceSoundsTheSameWhateverTheBlockSize) {
    const VoiceCase cases[] = {
        {"plain saw", 0.0, 1.0, 0.0, 0.6, 2.0},
        {"glide, soft velocity, swept pulse", 40.0, 2.0, 2.0, 0.6, 3.0},
        {"percussive sine", 0.0, 0.0, 3.0, 0.0, 0.0},
    };
    for (const VoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> renders;
        // The first size is the reference and also the largest the graph was built for. Neither
        // 256 nor 7 divides 30000, so events and block borders line up differently in each render.
        for (const int block : {256, 1, 7, 100}) {
            // A new graph for each render, because envelopes, filters and glide would carry their
            // state over into the next.
            PatchGraph built = build(one_voice(c));
            ASSERT_NE(built.graph, nullptr);
            renders.push_back(render_graph(*built.graph, 30000, voice_phrase(), block));
        }
        // Without this, four silent renders would pass as equal.
        EXPECT_GT(peak(renders[0]), 0.05f);
        for (size_t k = 1; k < renders.size(); ++k) {
            ASSERT_EQ(renders[k].size(), renders[0].size());
            // Exact equality, not closeness: a value computed once per block instead of per frame
            // would show up here. ASSERT stops at the first differing frame.
            for (size_t i = 0; i < renders[0].size(); ++i)
                ASSERT_EQ(renders[k][i], renders[0][i]) << "block case " << k << ", frame " << i;
        }
    }
}

} // namespace
} // namespace vireon::engine

namespace vireon::engine {
namespace {

// Keyboard pitch and gate into an oscillator, filter and amplifier, the
// amplifier into an echo (an effect, which reads stereo).
Patch echoed_voice() {
    Patch p;
    // Ids run from 0 (pitch) to 6 (echo). The filter's second input stays open, so the envelope
    // has one reader here.
    int32_t next = 0;
    const int32_t pitch = p.add_module(next, "vireon.mod.keyboard", "Pitch", {{"output", 0.0}});
    const int32_t gate = p.add_module(next, "vireon.mod.keyboard", "Gate", {{"output", 1.0}});
    const int32_t osc = p.add_module(next, "vireon.mod.vco", "Osc", {});
    const int32_t filter = p.add_module(next, "vireon.mod.vcf", "Filter", {});
    const int32_t env = p.add_module(next, "vireon.mod.adsr", "Env", {});
    const int32_t amp = p.add_module(next, "vireon.mod.vca", "Amp", {});
    const int32_t echo = p.add_module(next, "vireon.delay", "Echo", {});
    p.connect(pitch, osc, 0);
    p.connect(osc, filter, 0);
    p.connect(gate, env, 0);
    p.connect(filter, amp, 0);
    p.connect(env, amp, 1);
    p.connect(amp, echo, 0);
    p.output = echo;
    return p;
}

// A module's output that only modules read is one channel, shared once read;
// what an effect reads, and the effect's own output, keep every channel.
TEST(PatchGraph, ModulesPassLeanBuffersAndShareThem) {
    std::string error;
    // The last argument is left at its default, which gives the lean layout; the plain build below
    // passes false.
    PatchGraph g = build_patch_graph(echoed_voice(), 48000.0, 64, 2, &error, nullptr, {});
    ASSERT_NE(g.graph, nullptr) << error;
    const CompiledGraph& graph = *g.graph;
    // Fewer buffers than steps proves that a buffer is taken again once its last reader has run.
    EXPECT_LT(graph.buffers.size(), graph.steps.size());
    std::set<const AudioBuffer*> distinct;
    for (const Step& step : graph.steps) {
        const auto* device = dynamic_cast<const DeviceNode*>(step.node.get());
        ASSERT_NE(device, nullptr);
        const std::string type = device->typeId();
        SCOPED_TRACE(type);
        // The amplifier feeds the echo.
        const bool lean = type.starts_with("vireon.mod.") && type != "vireon.mod.vca";
        EXPECT_EQ(step.buffer->channels, lean ? 1 : 2);
        EXPECT_EQ(step.buffer->constantAllowed, lean);
        // Reuse must not go so far that a step writes over an input it is still reading.
        for (const AudioBuffer* input : step.inputs) EXPECT_NE(input, step.buffer);
        distinct.insert(step.buffer);
    }
    // Each allocated buffer is written by some step, so none lies idle.
    EXPECT_EQ(distinct.size(), graph.buffers.size());

    // Plain: a full buffer per step.
    PatchGraph plain =
        build_patch_graph(echoed_voice(), 48000.0, 64, 2, &error, nullptr, {}, false);
    ASSERT_NE(plain.graph, nullptr) << error;
    EXPECT_EQ(plain.graph->buffers.size(), plain.graph->steps.size());
    for (const AudioBuffer& buffer : plain.graph->buffers) EXPECT_EQ(buffer.channels, 2);
}

// A held gate is one value for the block; a module that reads every sample
// (the low-frequency oscillator's trigger) gets it spread out.
TEST(PatchGraph, HeldSignalsReachEveryReader) {
    Patch p;
    int32_t next = 0;
    const int32_t gate = p.add_module(next, "vireon.mod.keyboard", "Gate", {{"output", 1.0}});
    const int32_t lfo = p.add_module(next, "vireon.mod.lfo", "LFO",
                                     {{"waveform", 2.0}, {"rate_hz", 100.0}, {"depth", 1.0}});
    const int32_t mix = p.add_module(next, "vireon.mod.mixer", "Mix", {{"level_2", 1.0}});
    // The gate has two readers, the oscillator's trigger and the mixer's second input. "level_2"
    // belongs to input 1, since the knobs count from 1 and the inputs from 0.
    p.connect(gate, lfo, 0);
    p.connect(lfo, mix, 0);
    p.connect(gate, mix, 1);
    p.output = mix;
    std::string error;
    PatchGraph lean = build_patch_graph(p, 48000.0, 64, 2, &error, nullptr, {});
    PatchGraph plain = build_patch_graph(p, 48000.0, 64, 2, &error, nullptr, {}, false);
    ASSERT_NE(lean.graph, nullptr) << error;
    ASSERT_NE(plain.graph, nullptr) << error;
    // Frame 70 is 6 frames into the second block of 64. The gate is thus constant in the first
    // block, changes inside the second and is constant again from the third.
    const std::vector<testing::GraphNote> notes = {{70, testing::note_on(60)}};
    const std::vector<float> a = render_graph(*lean.graph, 640, notes, 64);
    const std::vector<float> b = render_graph(*plain.graph, 640, notes, 64);
    // The plain layout serves as the reference; a reader that took a held value for a full block
    // of samples would differ from it.
    EXPECT_EQ(a, b);
    EXPECT_GT(peak(a), 0.5f);
}

} // namespace
} // namespace vireon::engine
