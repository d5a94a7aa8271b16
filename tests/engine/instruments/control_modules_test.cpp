// Keyboard, envelope, amplifier, attenuverter and mixer on rendered numbers.

#include "module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace vireon::engine::testing {
namespace {

// These go into the "output" knob and are floats because the rigs take their knob values as
// floats. The pitch tests leave the knob unset, so they also rely on pitch being what the module
// puts out by default.
constexpr float kOutPitch = 0, kOutGate = 1, kOutVelocity = 2;

// Pitch is counted in octaves with key 60 at zero: key 64 gives 4/12, or 0.333, and key 76 gives
// 16/12, or 1.333. The tests mostly compare with EXPECT_EQ, so the module must arrive at the very
// same float.
float octaves(int key) {
    return static_cast<float>(key - 60) / 12.0f;
}

TEST(KeyboardModule, PitchFollowsTheNewestHeldKey) {
    ModuleRig keys("vireon.mod.keyboard");
    auto out = keys.run(64, {}, {note_on(64, 100), at(10, note_on(76, 100))});
    EXPECT_EQ(out[0], octaves(64));
    EXPECT_EQ(out[9], octaves(64));
    EXPECT_EQ(out[10], octaves(76)) << "from the event's offset on, no glide";
    // The rig keeps its module between runs, so key 64 is still held from the block before and
    // takes over once 76 goes up.
    out = keys.run(32, {}, {at(5, note_off(76))});
    EXPECT_EQ(out[4], octaves(76));
    EXPECT_EQ(out[5], octaves(64));
    out = keys.run(32, {}, {note_off(64)});
    EXPECT_EQ(out[31], octaves(64)) << "the last pitch stays after every key is up";

    ModuleRig gate("vireon.mod.keyboard", {{"output", kOutGate}});
    out = gate.run(16, {},
                   {at(3, note_on(64, 100)), at(6, note_on(76, 100)), at(9, note_off(76)),
                    at(12, note_off(64))});
    // The gate is high from sample 3 to 11. The second press at 6 and its release at 9 leave no
    // gap, since one key or another is down throughout.
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
}

TEST(KeyboardModule, GlideMovesOnlyBetweenHeldKeys) {
    ModuleRig keys("vireon.mod.keyboard", {{"glide_ms", 100.0f}});
    auto out = keys.run(64, {}, {note_on(64)});
    EXPECT_EQ(out[0], octaves(64)) << "the first key jumps";
    // Key 64 is still down, so this press glides where the first one jumped. The block of 4800
    // samples is 100 ms at 48 kHz, exactly one time constant, and the first step is tiny against
    // the octave to cover, hence the 0.01 bound.
    out = keys.run(4800, {}, {note_on(76)});
    EXPECT_GT(out[0], octaves(64));
    EXPECT_LT(out[0], octaves(64) + 0.01f);
    // One time constant (100 ms) covers 63 % of the way.
    EXPECT_NEAR(out[4799], octaves(64) + 0.632f * (octaves(76) - octaves(64)), 0.01f);
    // ASSERT ends the test at the first falling sample; EXPECT could print thousands of failures.
    for (size_t i = 1; i < out.size(); ++i) ASSERT_GE(out[i], out[i - 1]);
}

TEST(KeyboardModule, AnswersOnlyItsVoiceAndNoteButAlwaysTheBend) {
    ModuleRig voice1("vireon.mod.keyboard", {{"voice", 1.0f}});
    auto out = voice1.run(8, {}, {note_on(72, 100, 0)});
    EXPECT_EQ(out[7], 0.0f) << "channel 0 is another voice's note";
    out = voice1.run(8, {}, {note_on(72, 100, 1)});
    EXPECT_EQ(out[7], 1.0f);
    // A full bend up on another channel moves this voice by the bend range (2 st).
    out = voice1.run(4800, {}, {pitch_bend(1.0f, 5)});
    // Key 72 stands at 1.0 and two semitones add 2/12, giving 1.1667. Only the last of 4800
    // samples is checked, so the test also holds for a bend that arrives gradually.
    EXPECT_NEAR(out[4799], 1.0f + 2.0f / 12.0f, 1e-4f);

    ModuleRig kick("vireon.mod.keyboard", {{"note", 36.0f}, {"output", kOutGate}});
    out = kick.run(8, {}, {note_on(38)});
    EXPECT_EQ(out[7], 0.0f);
    out = kick.run(8, {}, {note_on(36)});
    EXPECT_EQ(out[7], 1.0f);
    // Key 36 is still held from the previous block, so a gate that fell here would have reacted to
    // key 38.
    out = kick.run(8, {}, {note_off(38)});
    EXPECT_EQ(out[7], 1.0f) << "another key's release is ignored";
}

TEST(KeyboardModule, SeventeenthKeyDropsTheOldest) {
    ModuleRig keys("vireon.mod.keyboard");
    std::vector<Event> presses;
    // Presses keys 40 to 56 with velocities 10 to 26. None may be 0, because a press with velocity
    // 0 counts as a release.
    for (int k = 0; k < 17; ++k) presses.push_back(note_on(40 + k, 10 + k));
    keys.run(8, {}, presses); // 40 is dropped; 41..56 held
    // Releasing the dropped key while others are held changes nothing.
    auto out = keys.run(8, {}, {note_off(40)});
    EXPECT_EQ(out[7], octaves(56));
    // Releasing the 16 held keys from the newest returns to each previous one.
    for (int k = 56; k > 41; --k) {
        // Letting go of 56 must bring back 55, and so on down; the last turn releases 42 and
        // leaves 41, the oldest key that was kept.
        out = keys.run(8, {}, {note_off(k)});
        ASSERT_EQ(out[7], octaves(k - 1)) << k;
    }
    ModuleRig gate("vireon.mod.keyboard", {{"output", kOutGate}});
    gate.run(8, {}, presses);
    std::vector<Event> releases;
    // This time the oldest goes first and all releases share one block. Key 40 is left out on
    // purpose: were it still remembered, the gate would stay high.
    for (int k = 41; k <= 56; ++k) releases.push_back(note_off(k));
    EXPECT_EQ(gate.run(8, {}, releases)[7], 0.0f) << "all 16 held keys released, 40 was gone";
}

TEST(KeyboardModule, VelocityCurves) {
    struct Case {
        float curve;
        int velocity;
        float expected;
        // The level expected with no key pressed yet. It is 0 except for curve 0, where anything
        // to the power 0 is 1, as pow has it even for a base of 0.
        float beforeAnyNote;
    };
    const Case cases[] = {
        {1.0f, 127, 1.0f, 0.0f},
        {1.0f, 64, 64.0f / 127.0f, 0.0f},
        {2.0f, 64, std::pow(64.0f / 127.0f, 2.0f), 0.0f},
        {0.5f, 32, std::pow(32.0f / 127.0f, 0.5f), 0.0f},
        {0.0f, 20, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve);
        ModuleRig keys("vireon.mod.keyboard",
                       {{"output", kOutVelocity}, {"velocity_curve", c.curve}});
        EXPECT_EQ(keys.run(4)[3], c.beforeAnyNote);
        // The expected level is (velocity / 127) to the power of the curve: velocity 64 with curve
        // 2 gives 0.504 squared, about 0.254.
        EXPECT_FLOAT_EQ(keys.run(4, {}, {note_on(60, c.velocity)})[3], c.expected);
    }
    ModuleRig keys("vireon.mod.keyboard", {{"output", kOutVelocity}});
    keys.run(4, {}, {note_on(60, 100), note_on(62, 30)});
    EXPECT_FLOAT_EQ(keys.run(4, {}, {note_off(62)})[3], 100.0f / 127.0f)
        << "the key that sounds again brings its own velocity";
    // Taken as a press, this event would make key 64 the newest and pull the output down to 0.
    EXPECT_FLOAT_EQ(keys.run(4, {}, {note_on(64, 0)})[3], 100.0f / 127.0f)
        << "velocity 0 is a release of a key not held";
}

TEST(KeyboardModule, ResetForgetsHeldKeys) {
    ModuleRig keys("vireon.mod.keyboard", {{"output", kOutGate}});
    keys.run(8, {}, {note_on(60)});
    // No release is sent, so only the reset can bring the gate down.
    keys.node->reset();
    EXPECT_EQ(keys.run(8)[7], 0.0f);
}

// Builds a gate that is high from riseAt up to, but not including, fallAt. A fallAt beyond the end
// is cut to the length, while riseAt must not be negative because it is used as an index.
std::vector<float> gate_signal(int frames, int riseAt, int fallAt) {
    std::vector<float> g(frames, 0.0f);
    for (int i = riseAt; i < std::min(frames, fallAt); ++i) g[i] = 1.0f;
    return g;
}

TEST(EnvelopeModule, AttackReachesFullLevelAtTheStatedSample) {
    ModuleRig env("vireon.mod.adsr"); // attack 5 ms at 48 kHz: 240 samples
    const auto out = env.run(600, {gate_signal(600, 10, 600)});
    EXPECT_EQ(out[9], 0.0f);
    const float step = 1.0f / 240.0f;
    EXPECT_FLOAT_EQ(out[10], step);
    EXPECT_FLOAT_EQ(out[11], 2.0f * step);
    // Sample 10 already carries one step, so sample 10 + 239 carries 240 of them, which is 1 on
    // paper. The expectations put the rounded sum just under 1 and the exact peak one sample
    // later.
    EXPECT_LT(out[10 + 239], 1.0f);
    EXPECT_EQ(out[10 + 240], 1.0f) << "the 241st sample after the rising gate";
    EXPECT_LT(out[10 + 241], 1.0f) << "then it decays";
}

TEST(EnvelopeModule, DecaysToSustainAndReleasesWithinTheirTimes) {
    ModuleRig env(
        "vireon.mod.adsr",
        {{"attack_ms", 1.0f}, {"decay_ms", 100.0f}, {"sustain", 0.5f}, {"release_ms", 200.0f}});
    // The gate falls after one second, inside a block and not at its edge: 48000 is 93 blocks of
    // 512 plus 384 samples. The total must stay a multiple of 512, or the last slice below would
    // run past the end of the gate.
    const int fall = 48000, frames = 512 * 188;
    std::vector<float> all;
    const auto gate = gate_signal(frames, 0, fall);
    for (int start = 0; start < frames; start += 512) {
        const std::vector<float> block(gate.begin() + start, gate.begin() + start + 512);
        const auto part = env.run(512, {block});
        all.insert(all.end(), part.begin(), part.end());
    }
    // 99 % of the way down to sustain one decay time after the peak at 48 samples.
    EXPECT_NEAR(all[48 + 4800], 0.5f + 0.01f * 0.5f, 0.002f);
    // Almost ten decay times have passed, and the exact comparison asks for a level that has
    // landed on sustain, not one merely close to it.
    EXPECT_EQ(all[fall - 1], 0.5f) << "sustain holds";
    EXPECT_NEAR(all[fall + 9600], 0.005f, 0.001f) << "99 % released after 200 ms";
    // A purely exponential release would still be a little above zero here, about five release
    // times after the fall, so the exact 0 needs the cut-off.
    EXPECT_EQ(all.back(), 0.0f) << "idle once below the threshold";
}

TEST(EnvelopeModule, RegateDuringReleaseRestartsFromTheLevelReached) {
    ModuleRig env("vireon.mod.adsr", {{"attack_ms", 10.0f}, {"sustain", 1.0f}});
    std::vector<float> gate = gate_signal(4000, 0, 2000);
    for (int i = 2200; i < 4000; ++i) gate[i] = 1.0f;
    const auto out = env.run(4000, {gate});
    const float reached = out[2199];
    // The level must be well away from both ends. Had it already reached 0, the last check would
    // pass for an attack that starts over from nothing.
    EXPECT_GT(reached, 0.3f);
    EXPECT_LT(reached, 0.99f);
    EXPECT_FLOAT_EQ(out[2200], reached + 1.0f / 480.0f) << "attack goes on from the release level";
}

TEST(EnvelopeModule, LowOrMissingGateKeepsItSilent) {
    ModuleRig env("vireon.mod.adsr");
    // A gate resting at exactly 0.5 does not count as high.
    EXPECT_EQ(peak_of(env.run(512, {std::vector<float>(512, 0.5f)})), 0.0f);
    EXPECT_EQ(peak_of(env.run(512)), 0.0f);
}

TEST(LevelModules, AmplifierAttenuverterAndMixer) {
    const std::vector<float> audio = {0.5f, -0.25f, 1.0f, 0.0f};
    const std::vector<float> control = {1.0f, 0.5f, -1.0f, 2.0f};

    ModuleRig amp("vireon.mod.vca", {{"level", 1.5f}});
    EXPECT_EQ(amp.run(4, {audio}), (std::vector<float>{0.75f, -0.375f, 1.5f, 0.0f}));
    // The control multiplies on top of the level: -0.25 * 1.5 * 0.5 is -0.1875. A negative control
    // flips the sign and is not clamped to zero.
    EXPECT_EQ(amp.run(4, {audio, control}), (std::vector<float>{0.75f, -0.1875f, -1.5f, 0.0f}));
    amp.out.resize(2, 4);
    EXPECT_EQ(amp.run(4, {{}, control}, {}, 2), (std::vector<float>(4, 0.0f)));
    EXPECT_EQ(amp.out.samples, std::vector<float>(8, 0.0f)) << "no audio clears every channel";

    ModuleRig att("vireon.mod.attenuverter", {{"amount", -0.5f}, {"offset", 0.25f}});
    // Each sample is scaled first and then shifted: -0.25 * -0.5 + 0.25 is 0.375.
    EXPECT_EQ(att.run(4, {audio}), (std::vector<float>{0.0f, 0.375f, -0.25f, 0.25f}));
    att.run(4, {}, {}, 3);
    EXPECT_EQ(att.out.samples, std::vector<float>(12, 0.25f)) << "the offset on every channel";

    ModuleRig mix("vireon.mod.mixer",
                  {{"level_1", 1.0f}, {"level_2", 0.25f}, {"level_3", 0.7f}, {"level_4", 0.5f}});
    const std::vector<float> ones(4, 1.0f);
    // Inputs 1 and 3 are left empty, so a mixer that paired levels with the connected inputs only
    // would use the wrong ones. The fifth input has no level knob and must add nothing; the first
    // sample is 0.25 * 0.5 + 0.5 * 1, or 0.625.
    const auto out = mix.run(4, {{}, audio, {}, control, ones}, {}, 2);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], 0.25f * audio[i] + 0.5f * control[i]);
    EXPECT_EQ(std::vector<float>(mix.out.channel(1), mix.out.channel(1) + 4), out);
}

// One block of a module whose inputs each hold one value: as held buffers into
// an output that may hold, or spelled out sample by sample into one that may not.
struct HeldBlock {
    std::vector<float> samples;
    bool held = false;
};

// Runs one block and returns it written out in full, whichever way the module stored it. With lean
// set, inputs are marked as held and the output may be; without it, the same signals are plain
// samples.
HeldBlock run_held(ModuleRig& rig, int frames, const std::vector<float>& values, bool lean,
                   const std::vector<Event>& events) {
    // Sized once up front, because the pointers collected below would dangle if the vector grew.
    std::vector<AudioBuffer> buffers(values.size());
    std::vector<AudioBuffer*> pointers;
    for (size_t k = 0; k < values.size(); ++k) {
        buffers[k].resize(1, frames);
        // A held buffer's later samples are stale; a reader must not see them.
        std::fill_n(buffers[k].channel(0), frames, lean ? -7.0f : values[k]);
        buffers[k].channel(0)[0] = values[k];
        buffers[k].constantAllowed = lean;
        buffers[k].constant = lean;
        pointers.push_back(&buffers[k]);
    }
    AudioBuffer out(1, frames);
    out.constantAllowed = lean;
    ProcessContext ctx;
    ctx.frames = frames;
    ctx.sampleRate = rig.sampleRate;
    ctx.events = events;
    rig.node->process(ctx, pointers, out);
    HeldBlock block{{out.channel(0), out.channel(0) + frames}, out.constant};
    // Only the first sample of a held output counts, so it is spread over the block before the two
    // runs are compared.
    if (out.constant) std::fill(block.samples.begin(), block.samples.end(), out.channel(0)[0]);
    return block;
}

TEST(HeldSignals, ModulesReadAndWriteHeldValuesAsTheirSamples) {
    struct Case {
        const char* device;
        std::map<std::string, float> knobs;
        std::vector<float> inputs;
        std::vector<Event> events; // in the first block
        int blocks;
        bool heldAtEnd; // the last block's output is one held value
    };
    // The envelope has two rows with equal knobs: attack and decay last 48 samples each at 48 kHz,
    // so the first block of 128 still moves, while the fourth rests at sustain and can be held. A
    // second key press inside the block likewise rules out a held pitch.
    const Case cases[] = {
        {"vireon.mod.keyboard", {}, {}, {note_on(64)}, 2, true},
        {"vireon.mod.keyboard", {}, {}, {note_on(64), at(10, note_on(67))}, 1, false},
        {"vireon.mod.keyboard", {{"output", kOutGate}}, {}, {}, 1, true},
        {"vireon.mod.keyboard",
         {{"glide_ms", 50.0f}},
         {},
         {note_on(60), at(3, note_on(72))},
         2,
         false},
        {"vireon.mod.adsr", {{"attack_ms", 1.0f}, {"decay_ms", 1.0f}}, {1.0f}, {}, 1, false},
        {"vireon.mod.adsr", {{"attack_ms", 1.0f}, {"decay_ms", 1.0f}}, {1.0f}, {}, 4, true},
        {"vireon.mod.adsr", {}, {0.0f}, {}, 2, true},
        {"vireon.mod.vca", {{"level", 1.5f}}, {0.5f, -0.25f}, {}, 1, true},
        {"vireon.mod.attenuverter", {{"amount", -0.5f}, {"offset", 0.25f}}, {0.5f}, {}, 1, true},
        {"vireon.mod.attenuverter", {{"offset", 0.25f}}, {}, {}, 1, true},
        {"vireon.mod.mixer", {{"level_1", 0.3f}}, {0.5f, 0.25f, 1.0f}, {}, 1, true},
        {"vireon.mod.vco", {}, {0.25f}, {}, 2, false},
        {"vireon.mod.vcf", {}, {0.5f, 0.7f}, {}, 2, false},
        {"vireon.mod.lfo", {{"rate_hz", 50.0f}}, {1.0f}, {}, 2, false},
        {"vireon.mod.wavetable", {}, {-0.5f}, {}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        SCOPED_TRACE(c.blocks);
        // Modules carry state from block to block, so each way of running needs an instance of its
        // own.
        ModuleRig lean(c.device, c.knobs);
        ModuleRig plain(c.device, c.knobs);
        HeldBlock a, b;
        for (int block = 0; block < c.blocks; ++block) {
            const std::vector<Event> events = block == 0 ? c.events : std::vector<Event>{};
            a = run_held(lean, 128, c.inputs, true, events);
            b = run_held(plain, 128, c.inputs, false, events);
            ASSERT_EQ(a.samples, b.samples) << "block " << block;
            // The plain output buffer does not allow holding, so a module that sets the flag
            // anyway breaks the agreement with its reader.
            EXPECT_FALSE(b.held);
        }
        EXPECT_EQ(a.held, c.heldAtEnd);
    }
}

} // namespace
} // namespace vireon::engine::testing
