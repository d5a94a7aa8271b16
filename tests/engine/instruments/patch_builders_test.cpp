/*
 * Checks the patch builders from two sides: the structure of the Patch they return, and the sound
 * it makes. The structural tests compare modules, knobs and cables with tables written out by
 * hand, in order, through expect_modules. The sound tests hand a patch to play, which builds a
 * graph from it and renders one held note, and then look at the samples. In these patches a
 * module's id equals its position in the list, so a cable {from, to, slot} and the output id can
 * be read as row numbers of the table above them. Adding or moving a module in a builder therefore
 * shifts the ids in the tables and cable lists that follow it.
 */
#include "engine/instruments/patch_builders.h"

#include "engine/instruments/patch_graph.h"
#include "graph_render_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vireon::engine {
namespace {

// A module as the tests spell it out.
struct Row {
    // The tables fill this struct by position, so the order of its members is part of every table:
    // id, device, label, knobs.
    int32_t id;
    std::string device;
    std::string label;
    // Compared as a whole map, so a knob that a builder adds or leaves out fails just as a wrong
    // value does.
    KnobMap knobs;
};

// Compares position by position, so order counts as well as content. The count is asserted first
// because the loop indexes p.nodes by the length of the table. Recordings are not compared here;
// the sampler tests check them on their own.
void expect_modules(const Patch& p, const std::vector<Row>& rows) {
    ASSERT_EQ(p.nodes.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("module " + std::to_string(i));
        EXPECT_EQ(p.nodes[i].id, rows[i].id);
        EXPECT_EQ(p.nodes[i].device, rows[i].device);
        EXPECT_EQ(p.nodes[i].label, rows[i].label);
        EXPECT_EQ(p.nodes[i].knobs, rows[i].knobs);
        // The builders leave uuid unset, and the table has no column for it.
        EXPECT_TRUE(p.nodes[i].uuid.empty());
    }
}

// Turns the modules of b into table rows so that a difference is reported by module number, as in
// the other tests. The uuid of b and the recordings of both patches are not looked at.
void expect_equal_patches(const Patch& a, const Patch& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.category, b.category);
    EXPECT_EQ(a.voices, b.voices);
    EXPECT_EQ(a.output, b.output);
    EXPECT_EQ(a.cables, b.cables);
    std::vector<Row> rows;
    for (const NodeSpec& n : b.nodes) rows.push_back({n.id, n.device, n.label, n.knobs});
    expect_modules(a, rows);
}

const char* const kKeyboard = "vireon.mod.keyboard";
const char* const kVco = "vireon.mod.vco";
const char* const kVcf = "vireon.mod.vcf";
const char* const kVca = "vireon.mod.vca";
const char* const kAdsr = "vireon.mod.adsr";
const char* const kAtt = "vireon.mod.attenuverter";
const char* const kMixer = "vireon.mod.mixer";
const char* const kSampler = "vireon.mod.sampler";

// The velocity is well above zero because the synth and drum patches send their sound through a
// last amplifier controlled by a velocity keyboard.
Event note_on(int key, int channel = 0) {
    Event e;
    e.type = EventType::NoteOn;
    e.key = static_cast<uint8_t>(key);
    e.velocity = 110;
    e.channel = static_cast<uint8_t>(channel);
    return e;
}

// Builds the patch and plays `key` for a fifth of a second.
std::vector<float> play(const Patch& p, int key) {
    std::string error;
    PatchGraph g = build_patch_graph(p, 48000.0, 256, 2, &error, nullptr, {});
    EXPECT_NE(g.graph, nullptr) << error;
    // The message is evaluated only when the expectation fails, which means the list has an entry,
    // so front() is not reached on an empty list.
    EXPECT_TRUE(g.warnings.empty()) << g.warnings.front();
    // The null graph has already been reported above. Leaving here avoids dereferencing it, and an
    // ASSERT could not be used because the function returns a value.
    if (!g.graph) return {};
    // 9600 frames at 48000 per second are 0.2 s. The note starts at frame 0 and gets no note-off,
    // so it is held to the end.
    return testing::render_graph(*g.graph, 9600, {{0, note_on(key)}});
}

// A peak of 0.01 is 40 dB below full scale: enough to tell sound from silence, but not a check of
// loudness.
void expect_sound(const std::vector<float>& audio) {
    EXPECT_TRUE(testing::all_finite(audio));
    EXPECT_GT(testing::peak(audio), 0.01f);
}

// A mono sine of amplitude 0.5 and 0.2 s, with one sample pushed per frame so that the sample
// count agrees with frames. At 440 Hz it holds 88 whole periods. The 48000 in the phase is the
// rate at which play builds its graph.
std::shared_ptr<const AudioData> recording(float frequency = 440.0f) {
    auto data = std::make_shared<AudioData>();
    data->channels = 1;
    data->frames = 9600;
    for (int i = 0; i < data->frames; ++i)
        data->samples.push_back(
            0.5f * std::sin(2.0f * 3.14159265f * frequency * static_cast<float>(i) / 48000.0f));
    return data;
}

// After the oscillator and filter knobs come the amplifier envelope and then the filter envelope,
// in that order, although the patch lists the filter envelope first. The last number, 2.0, becomes
// the filter's cv_amount.
Patch lead() {
    return build_synth_patch("Lead", {{"waveform", 2.0}, {"level", 0.8}},
                             {{"mode", 0.0}, {"cutoff_hz", 1200.0}, {"resonance", 0.3}},
                             {{"attack_ms", 5.0}, {"sustain", 0.8}},
                             {{"decay_ms", 300.0}, {"sustain", 0.0}}, 2.0);
}

TEST(SynthPatch, NineModulesNineCables) {
    // The inputs are chosen to show what the builder leaves alone and what it sets. The unknown
    // knob "bogus" and the cutoff of 99999 must come through unchanged, while the cv_amount of 1.0
    // in the filter knobs must give way to the last argument, 4.5.
    const Patch p = build_synth_patch("Lead", {{"waveform", 2.0}, {"bogus", 7.0}},
                                      {{"cutoff_hz", 99999.0}, {"cv_amount", 1.0}},
                                      {{"sustain", 0.5}}, {{"decay_ms", 300.0}}, 4.5);
    EXPECT_EQ(p.name, "Lead");
    EXPECT_EQ(p.category, "synth");
    EXPECT_EQ(p.voices, 8);
    // This is the id of the velocity amplifier, the last module in the chain. That it equals the
    // voice count is a coincidence.
    EXPECT_EQ(p.output, 8);
    expect_modules(p, {{0, kKeyboard, "Pitch", {{"output", 0.0}}},
                       {1, kKeyboard, "Gate", {{"output", 1.0}}},
                       {2, kVco, "Oscillator", {{"waveform", 2.0}, {"bogus", 7.0}}},
                       {3, kAdsr, "Filter envelope", {{"decay_ms", 300.0}}},
                       {4, kVcf, "Filter", {{"cutoff_hz", 99999.0}, {"cv_amount", 4.5}}},
                       {5, kAdsr, "Amp envelope", {{"sustain", 0.5}}},
                       {6, kVca, "Amplifier", {{"level", 1.0}}},
                       {7, kKeyboard, "Velocity", {{"output", 2.0}}},
                       {8, kVca, "Velocity amplifier", {{"level", 1.0}}}});
    // Sound runs 2, 4, 6, 8 through slot 0 of each module, and whatever controls a module enters
    // its slot 1. The gate keyboard, 1, starts both envelopes. The order of the list is compared
    // too.
    EXPECT_EQ(p.cables, (std::vector<Cable>{{0, 2, 0},
                                            {1, 3, 0},
                                            {1, 5, 0},
                                            {2, 4, 0},
                                            {3, 4, 1},
                                            {4, 6, 0},
                                            {5, 6, 1},
                                            {6, 8, 0},
                                            {7, 8, 1}}));
    // With no knobs given, the filter still gets cv_amount, because it comes from the separate
    // argument and not from the map.
    const Patch empty = build_synth_patch("E", {}, {}, {}, {}, 1.0);
    EXPECT_EQ(empty.nodes[4].knobs, (KnobMap{{"cv_amount", 1.0}}));
    // Two separate calls with the same arguments must agree, so nothing may carry over from one
    // build to the next, such as a running id.
    expect_equal_patches(lead(), lead());
}

TEST(SynthPatch, Plays) {
    expect_sound(play(lead(), 60));
}

TEST(TwoOscPatch, ElevenModulesElevenCables) {
    // The numbers are, in order, waveform 2, detune 12, cutoff 900, resonance 0.2, attack 400,
    // release 1500, sweep rate 0.3 and sweep amount 1.5. The decay of 600, the sustain of 0.85,
    // the oscillator levels of 0.6 and the mixer levels of 0.5 come from no argument.
    const Patch p = build_two_osc_synth_patch("Pad", 2, 12.0, 900.0, 0.2, 400.0, 1500.0, 0.3, 1.5);
    EXPECT_EQ(p.category, "pad");
    EXPECT_EQ(p.voices, 8);
    EXPECT_EQ(p.output, 10);
    expect_modules(
        p,
        {{0, kKeyboard, "Pitch", {{"output", 0.0}}},
         {1, kKeyboard, "Gate", {{"output", 1.0}}},
         {2, kVco, "Oscillator A", {{"waveform", 2.0}, {"fine", -12.0}, {"level", 0.6}}},
         {3, kVco, "Oscillator B", {{"waveform", 2.0}, {"fine", 12.0}, {"level", 0.6}}},
         {4, kMixer, "Mix", {{"level_1", 0.5}, {"level_2", 0.5}}},
         {5, "vireon.mod.lfo", "Slow sweep", {{"rate_hz", 0.3}, {"waveform", 1.0}, {"depth", 1.0}}},
         {6,
          kVcf,
          "Filter",
          {{"mode", 0.0}, {"cutoff_hz", 900.0}, {"resonance", 0.2}, {"cv_amount", 1.5}}},
         {7,
          kAdsr,
          "Amp envelope",
          {{"attack_ms", 400.0}, {"decay_ms", 600.0}, {"sustain", 0.85}, {"release_ms", 1500.0}}},
         {8, kVca, "Amplifier", {{"level", 1.0}}},
         {9, kKeyboard, "Velocity", {{"output", 2.0}}},
         {10, kVca, "Velocity amplifier", {{"level", 1.0}}}});
    // One pitch keyboard drives both oscillators, and each oscillator has its own mixer slot. The
    // filter is moved by the slow sweep on slot 1, so the only envelope here is the amplifier's.
    EXPECT_EQ(p.cables, (std::vector<Cable>{{0, 2, 0},
                                            {0, 3, 0},
                                            {2, 4, 0},
                                            {3, 4, 1},
                                            {4, 6, 0},
                                            {5, 6, 1},
                                            {1, 7, 0},
                                            {6, 8, 0},
                                            {7, 8, 1},
                                            {8, 10, 0},
                                            {9, 10, 1}}));
    // The detune is negated for oscillator A and kept for B, without taking its absolute value: -5
    // gives A +5 and B -5.
    const Patch flat = build_two_osc_synth_patch("P", 0, -5.0, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(flat.nodes[2].knobs.at("fine"), 5.0);
    EXPECT_EQ(flat.nodes[3].knobs.at("fine"), -5.0);
}

TEST(TwoOscPatch, Plays) {
    // The attack is 5 ms here, not the 400 ms of the table test, since 400 ms is twice the length
    // of what play renders.
    expect_sound(
        play(build_two_osc_synth_patch("Pad", 2, 8.0, 1500.0, 0.2, 5.0, 500.0, 0.3, 1.0), 57));
}

// Sets the members that a tonal voice is described by and leaves the filter members at their
// defaults. The amount goes to the attenuverter between the pitch envelope and the oscillator, and
// the level goes to the oscillator itself.
DrumVoiceSpec tone(double coarse, double amount, double pitchDecay, double decay, double level) {
    DrumVoiceSpec v;
    v.tonal = true;
    v.coarse = coarse;
    v.pitch_amount = amount;
    v.pitch_decay_ms = pitchDecay;
    v.decay_ms = decay;
    v.level = level;
    return v;
}

// The counterpart for a noise voice: the pitch members stay at their defaults, and the level goes
// to the noise source in front of the filter.
DrumVoiceSpec noise(int mode, double cutoff, double resonance, double decay, double level) {
    DrumVoiceSpec v;
    v.tonal = false;
    v.filter_mode = mode;
    v.cutoff_hz = cutoff;
    v.resonance = resonance;
    v.decay_ms = decay;
    v.level = level;
    return v;
}

TEST(ModularDrumKit, OneTonalPad) {
    const Patch p =
        build_modular_drum_kit("Kit", {{"Kick", 36, {tone(-24.0, 2.5, 40.0, 300.0, 0.9)}}}, 0.9);
    EXPECT_EQ(p.category, "drums");
    EXPECT_EQ(p.voices, 1);
    EXPECT_EQ(p.output, 9);
    // Of these four values only the decay is taken from the voice. With a sustain of 0 the hit
    // dies away even while the key is held.
    const KnobMap env{
        {"attack_ms", 0.5}, {"decay_ms", 300.0}, {"sustain", 0.0}, {"release_ms", 20.0}};
    expect_modules(
        p, {{0, kKeyboard, "Kick key", {{"output", 1.0}, {"note", 36.0}}},
            {1, kKeyboard, "Kick velocity", {{"output", 2.0}, {"note", 36.0}}},
            {2,
             kAdsr,
             "Kick pitch drop",
             {{"attack_ms", 0.5}, {"decay_ms", 40.0}, {"sustain", 0.0}, {"release_ms", 10.0}}},
            {3, kAtt, "Kick pitch amount", {{"amount", 2.5}}},
            {4, kVco, "Kick tone", {{"waveform", 0.0}, {"coarse", -24.0}, {"level", 0.9}}},
            {5, kAdsr, "Kick envelope", env},
            {6, kVca, "Kick amplifier", {{"level", 1.0}}},
            {7, kVca, "Kick velocity amplifier", {{"level", 1.0}}},
            {8, kMixer, "Mix", {{"level_1", 0.5}}},
            {9, kAtt, "Kit level", {{"amount", 0.9}}}});
    // The key keyboard starts both envelopes. Slot 0 of the tone oscillator, which takes the
    // played pitch in the synth patches, takes the pitch drop here, so the drum's tuning comes
    // from its coarse knob and not from the key.
    EXPECT_EQ(p.cables, (std::vector<Cable>{{0, 2, 0},
                                            {2, 3, 0},
                                            {3, 4, 0},
                                            {0, 5, 0},
                                            {4, 6, 0},
                                            {5, 6, 1},
                                            {6, 7, 0},
                                            {1, 7, 1},
                                            {7, 8, 0},
                                            {8, 9, 0}}));
}

TEST(ModularDrumKit, NoiseVoicesSecondLayersAndEmptyPads) {
    const Patch p = build_modular_drum_kit(
        "Kit",
        {{"Snare", 38, {tone(0.0, 1.0, 20.0, 150.0, 0.6), noise(1, 3000.0, 0.1, 120.0, 0.5)}},
         {"Silent", 40, {}},
         {"Hat", 42, {noise(1, 8000.0, 0.0, 50.0, 0.4)}}},
        1.0);
    // Snare: key, velocity, tone chain (3 + 3), noise chain (2 + 3); Silent: two
    // keyboards; Hat: key, velocity, noise chain (2 + 3); one mixer; Kit level.
    ASSERT_EQ(p.nodes.size(), 2u + 6 + 5 + 2 + 2 + 5 + 1 + 1);
    // Ids 0 and 1 are the Snare keyboards and 2 to 7 its tone chain, so the noise chain is 8 to
    // 12. Silent then takes 13 and 14, Hat 15 to 21, the mixer 22 and the kit level 23.
    EXPECT_EQ(p.nodes[8].label, "Snare noise");
    EXPECT_EQ(p.nodes[9].label, "Snare filter");
    EXPECT_EQ(
        p.nodes[9].knobs,
        (KnobMap{{"mode", 1.0}, {"cutoff_hz", 3000.0}, {"resonance", 0.1}, {"cv_amount", 0.0}}));
    EXPECT_EQ(p.nodes[8].knobs, (KnobMap{{"level", 0.5}}));
    EXPECT_EQ(p.nodes[13].label, "Silent key");
    EXPECT_EQ(p.nodes[14].label, "Silent velocity");
    EXPECT_EQ(p.nodes[15].label, "Hat key");
    // Counted from the end because the mixer and the kit level are appended after all pads,
    // however many modules those have.
    const NodeSpec& mix = p.nodes[p.nodes.size() - 2];
    // One level for each voice and not for each pad: Snare brings two, Silent none and Hat one.
    EXPECT_EQ(mix.knobs, (KnobMap{{"level_1", 0.5}, {"level_2", 0.5}, {"level_3", 0.5}}));
    // The mixer takes the three velocity amplifiers in pad, then voice order.
    std::vector<Cable> intoMix;
    for (const Cable& c : p.cables)
        if (c.to == mix.id) intoMix.push_back(c);
    EXPECT_EQ(intoMix, (std::vector<Cable>{{7, mix.id, 0}, {12, mix.id, 1}, {21, mix.id, 2}}));
    // No cable touches the silent pad's keyboards.
    for (const Cable& c : p.cables) {
        EXPECT_NE(c.from, 13);
        EXPECT_NE(c.from, 14);
    }
    expect_equal_patches(
        p,
        build_modular_drum_kit(
            "Kit",
            {{"Snare", 38, {tone(0.0, 1.0, 20.0, 150.0, 0.6), noise(1, 3000.0, 0.1, 120.0, 0.5)}},
             {"Silent", 40, {}},
             {"Hat", 42, {noise(1, 8000.0, 0.0, 50.0, 0.4)}}},
            1.0));
}

TEST(ModularDrumKit, NoPadsStillBuilds) {
    // Even without pads the chain must end in the kit level module, and the output must point at
    // it.
    const Patch p = build_modular_drum_kit("Empty", {}, 0.85);
    ASSERT_FALSE(p.nodes.empty());
    EXPECT_EQ(p.output, p.nodes.back().id);
    EXPECT_EQ(p.nodes.back().label, "Kit level");
    std::string error;
    // Only the building is checked. Unlike play, this does not ask for an empty list of warnings.
    const PatchGraph g = build_patch_graph(p, 48000.0, 256, 2, &error, nullptr, {});
    EXPECT_NE(g.graph, nullptr) << error;
}

TEST(ModularDrumKit, PadsSoundOnTheirOwnNotes) {
    const Patch kit = build_modular_drum_kit("Kit",
                                             {{"Kick", 36, {tone(-24.0, 2.0, 40.0, 300.0, 0.9)}},
                                              {"Hat", 42, {noise(1, 8000.0, 0.0, 80.0, 0.6)}}},
                                             1.0);
    expect_sound(play(kit, 36));
    expect_sound(play(kit, 42));
    // No pad has note 50, so both key keyboards must ignore it. The limit of 0.0001 is 80 dB below
    // full scale and leaves room for a tiny residue instead of asking for exact zeros.
    const auto other = play(kit, 50);
    EXPECT_TRUE(testing::all_finite(other));
    EXPECT_LT(testing::peak(other), 1e-4f);
}

TEST(SamplerPatch, OneModuleCarryingTheRecording) {
    const auto sound = recording();
    const Patch p = build_sampler_patch(sound, {{"root_key", 60.0}}, "Sampler");
    EXPECT_EQ(p.name, "Sampler");
    EXPECT_EQ(p.category, "sampler");
    EXPECT_EQ(p.voices, 8);
    EXPECT_EQ(p.output, 0);
    EXPECT_TRUE(p.cables.empty());
    expect_modules(p, {{0, kSampler, "Sampler", {{"root_key", 60.0}}}});
    // Shared pointers compare by address, so this holds only if the patch shares the recording and
    // does not copy it.
    EXPECT_EQ(p.nodes[0].sample, sound);
}

TEST(SamplerPatch, Plays) {
    expect_sound(play(build_sampler_patch(recording(), {}, "S"), 60));
}

// A null sound or a note outside 0 to 127 makes a pad that the kit builder has to leave out. The
// members not set here keep their defaults, which the first table below relies on.
DrumPad pad(int note, std::shared_ptr<const AudioData> sound, int choke = 0) {
    DrumPad p;
    p.note = note;
    p.sound = std::move(sound);
    p.choke = choke;
    return p;
}

TEST(SampledDrumKit, WorkedExample) {
    const auto kick = recording(60.0f);
    const auto hat = recording(5000.0f);
    // This pad changes gain, start, end and choke, so that its row shows the knobs that a plain
    // pad does not get.
    DrumPad open = pad(42, hat, 1);
    open.gain = 0.5;
    open.start = 0.1;
    open.end = 0.9;
    // The middle pad has no sound and is dropped before ids are given out, so pad 42 becomes
    // module 1, the mixer 2 and the rack level 3.
    const Patch p = build_sampled_drum_kit({pad(36, kick), pad(38, nullptr), open}, "Kit");
    EXPECT_EQ(p.category, "drums");
    EXPECT_EQ(p.voices, 1);
    EXPECT_EQ(p.output, 3);
    // A pad with default settings gets just these six knobs. The start, end and choke knobs are
    // written only for the pad that changes them.
    const KnobMap six{{"note", 36.0}, {"one_shot", 1.0},   {"follow_pitch", 0.0},
                      {"gain", 1.0},  {"tune_cents", 0.0}, {"release_ms", 80.0}};
    expect_modules(p, {{0, kSampler, "Pad 36", six},
                       {1,
                        kSampler,
                        "Pad 42",
                        {{"note", 42.0},
                         {"one_shot", 1.0},
                         {"follow_pitch", 0.0},
                         {"gain", 0.5},
                         {"tune_cents", 0.0},
                         {"release_ms", 80.0},
                         {"start", 0.1},
                         {"end", 0.9},
                         {"choke", 1.0}}},
                       {2, kMixer, "Mix", {{"level_1", 0.8}, {"level_2", 0.8}}},
                       {3, kAtt, "Rack level", {{"amount", 1.0}}}});
    EXPECT_EQ(p.nodes[0].sample, kick);
    EXPECT_EQ(p.nodes[1].sample, hat);
    // Mixer slots count the pads that were kept: pad 42 was third in the input but goes to slot 1.
    EXPECT_EQ(p.cables, (std::vector<Cable>{{0, 2, 0}, {1, 2, 1}, {2, 3, 0}}));
    expect_sound(play(p, 36));
    expect_sound(play(p, 42));
}

TEST(SampledDrumKit, NoUsablePadGivesTheEmptySampler) {
    const auto sound = recording();
    // Three ways to have nothing to play: no pads, a pad without a sound, and sounds on notes just
    // outside the range, 128 and -1.
    for (const auto& pads : {std::vector<DrumPad>{}, std::vector<DrumPad>{pad(36, nullptr)},
                             std::vector<DrumPad>{pad(128, sound), pad(-1, sound)}}) {
        const Patch p = build_sampled_drum_kit(pads, "Kit");
        // One sampler without a recording stands in for the pads, so the mixer keeps an input and
        // the output stays the rack level.
        expect_modules(p, {{0, kSampler, "Empty", {}},
                           {1, kMixer, "Mix", {{"level_1", 0.8}}},
                           {2, kAtt, "Rack level", {{"amount", 1.0}}}});
        EXPECT_EQ(p.nodes[0].sample, nullptr);
        EXPECT_EQ(p.output, 2);
        const auto audio = play(p, 60);
        EXPECT_TRUE(testing::all_finite(audio));
        // Exact silence is expected here. Since play also requires a build without warnings, a
        // sampler with no recording has to be accepted quietly.
        EXPECT_EQ(testing::peak(audio), 0.0f);
    }
}

// add_module numbers the modules from next and moves it on, giving ids 0, 1 and 2. The id it
// returns for the last one becomes the output, which a rack needs in order to attach the layer's
// gain.
Patch three_modules() {
    Patch p;
    int32_t next = 0;
    p.add_module(next, kKeyboard, "Pitch", {{"output", 0.0}});
    p.add_module(next, kVco, "Osc", {});
    p.output = p.add_module(next, kVca, "Amp", {});
    p.connect(0, 1, 0);
    p.connect(1, 2, 0);
    return p;
}

Patch two_modules() {
    Patch p;
    int32_t next = 0;
    p.add_module(next, "vireon.mod.noise", "Noise", {});
    p.output = p.add_module(next, kAtt, "Att", {});
    p.connect(0, 1, 0);
    return p;
}

TEST(InstrumentRack, WorkedExample) {
    // Each layer's ids are shifted by the number of modules already placed. The first layer and
    // its gain take 0 to 3, so the second layer's 0 and 1 become 4 and 5, and its gain 6.
    const Patch p =
        build_instrument_rack({{three_modules(), 1.0}, {two_modules(), 0.5}}, "Rack", 1.0);
    EXPECT_EQ(p.category, "rack");
    EXPECT_EQ(p.voices, 8);
    EXPECT_EQ(p.output, 8);
    expect_modules(p, {{0, kKeyboard, "Pitch", {{"output", 0.0}}},
                       {1, kVco, "Osc", {}},
                       {2, kVca, "Amp", {}},
                       {3, kAtt, "Layer 0 gain", {{"amount", 1.0}}},
                       {4, "vireon.mod.noise", "Noise", {}},
                       {5, kAtt, "Att", {}},
                       {6, kAtt, "Layer 1 gain", {{"amount", 0.5}}},
                       {7, kMixer, "Mix", {{"level_1", 0.5}, {"level_2", 0.5}}},
                       {8, kAtt, "Rack level", {{"amount", 1.0}}}});
    // First come the cables of each layer, shifted with its ids and followed by one from its
    // output to its gain. The second layer's {0, 1, 0} becomes {4, 5, 0}, and its output, now 5,
    // feeds 6. The cables into the mixer follow once all layers are placed.
    EXPECT_EQ(p.cables, (std::vector<Cable>{{0, 1, 0},
                                            {1, 2, 0},
                                            {2, 3, 0},
                                            {4, 5, 0},
                                            {5, 6, 0},
                                            {3, 7, 0},
                                            {6, 7, 1},
                                            {7, 8, 0}}));
}

TEST(InstrumentRack, GainsAndLevelsAreClampedAndEmptyLayersSkipped) {
    // This layer has modules but no output to take sound from, so it is skipped just like the
    // layer with no modules.
    Patch noOutput = two_modules();
    noOutput.output = -1;
    const Patch p = build_instrument_rack(
        {{two_modules(), 0.0}, {Patch{}, 1.0}, {noOutput, 1.0}, {two_modules(), 3.0}}, "R", 5.0);
    // Two layers remain, each of two modules and a gain, plus the mixer and the rack level: 3 + 3
    // + 2 = 8.
    ASSERT_EQ(p.nodes.size(), 8u);
    EXPECT_EQ(p.nodes[2].label, "Layer 0 gain");
    EXPECT_EQ(p.nodes[2].knobs.at("amount"), 0.0);
    // Labels count the layers that were kept, so the fourth layer passed in is named "Layer 1
    // gain". Its gain of 3.0 is limited to 2.0.
    EXPECT_EQ(p.nodes[5].label, "Layer 1 gain");
    EXPECT_EQ(p.nodes[5].knobs.at("amount"), 2.0);
    EXPECT_EQ(p.nodes[7].label, "Rack level");
    EXPECT_EQ(p.nodes[7].knobs.at("amount"), 2.0);
    EXPECT_EQ(
        build_instrument_rack({{two_modules(), 1.0}}, "R", -1.0).nodes.back().knobs.at("amount"),
        0.0);
    // NaN needs a rule of its own, because a plain clamp built on comparisons would let it
    // through. It has to end as silence, 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(build_instrument_rack({{two_modules(), nan}}, "R", 1.0).nodes[2].knobs.at("amount"),
              0.0);
    // With no layers there is nothing to mix, so the mixer is left out and the rack level is 0,
    // although 1.0 was asked for.
    expect_modules(build_instrument_rack({}, "R", 1.0), {{0, kAtt, "Rack level", {{"amount", 0.0}}}});
}

// A layer turned to 0 keeps its modules, so the layers after it keep their ids.
TEST(InstrumentRack, ALayerAtZeroKeepsTheModulesAfterItInPlace) {
    const Patch whole = build_instrument_rack({{three_modules(), 1.0}, {two_modules(), 0.5}}, "R", 1.0);
    const Patch off = build_instrument_rack({{three_modules(), 0.0}, {two_modules(), 0.5}}, "R", 1.0);
    ASSERT_EQ(off.nodes.size(), whole.nodes.size());
    for (std::size_t i = 0; i < whole.nodes.size(); ++i) {
        EXPECT_EQ(off.nodes[i].id, whole.nodes[i].id);
        EXPECT_EQ(off.nodes[i].label, whole.nodes[i].label);
    }
    EXPECT_EQ(off.cables, whole.cables);
    // Module 3 is the first layer's gain, after its three modules. A gain of 0 silences the layer
    // there, while a layer without modules or output is removed.
    EXPECT_EQ(off.nodes[3].knobs.at("amount"), 0.0);
}

TEST(InstrumentRack, LayersPlayTogether) {
    // A short attack of 5 ms again, so that this layer is heard within the 0.2 s that play
    // renders.
    const Patch pad = build_two_osc_synth_patch("Pad", 1, 6.0, 2000.0, 0.1, 5.0, 300.0, 0.5, 0.5);
    // The rack holds 9 + 1 modules for the lead, 11 + 1 for the pad, then the mixer and the rack
    // level, 24 in all. Each layer keeps its own keyboards, and the one note event has to reach
    // both sets.
    expect_sound(play(build_instrument_rack({{lead(), 1.0}, {pad, 0.5}}, "Rack", 1.0), 62));
}

} // namespace
} // namespace vireon::engine
