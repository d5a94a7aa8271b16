/*
 * Runs the note effects on short hand-made note lists and compares what comes back with worked
 * ticks, keys and velocities. A test names an effect by its id, with just the parameters it wants
 * to set, and hands it to apply_note_effect alone or to apply_note_effects as part of a chain.
 * Times are ticks, and the 960 passed along is the length of a beat. Many expected values rest on
 * the effects' default parameters, so changing a default breaks tests here. The random modes are
 * held to bounds and to giving the same result twice.
 */
#include "services/render/note_effects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::services {
namespace {

// Parameters left out of the map take the effect's defaults, which several tests below rely on.
NoteEffectSpec spec(const std::string& id, std::map<std::string, double> parameters = {}) {
    NoteEffectSpec out;
    out.id = id;
    out.parameters = std::move(parameters);
    return out;
}

// The three velocities differ so that a test can tell which note of the chord a result took its
// velocity from.
std::vector<EffectNote> triad(std::int64_t start, std::int64_t end) {
    return {{start, end, 60, 100, 0}, {start, end, 64, 90, 0}, {start, end, 67, 80, 0}};
}

// Keeps the order of the notes, unsorted, because the arpeggiator tests check the order of play.
std::vector<std::int32_t> keys(const std::vector<EffectNote>& notes) {
    std::vector<std::int32_t> out;
    for (const EffectNote& note : notes) out.push_back(note.key);
    return out;
}

TEST(NoteEffectCatalogue, IdsNamesAndParameters) {
    // Compared as a whole list, so the order of the ids is fixed as well as their spelling.
    const std::vector<std::string> expected = {"vireon.note.arp",      "vireon.note.chord",
                                               "vireon.note.scale",    "vireon.note.length",
                                               "vireon.note.velocity", "vireon.note.random"};
    EXPECT_EQ(note_effect_ids(), expected);
    ASSERT_EQ(note_effect_catalogue().size(), 6u);
    EXPECT_EQ(note_effect_name("vireon.note.length"), "Note Length");
    // An id that is not in the catalogue gives an empty name and no parameters instead of an
    // error.
    EXPECT_EQ(note_effect_name("vireon.note.nope"), "");
    EXPECT_TRUE(note_effect_parameters("vireon.note.nope").empty());
    const auto& arp = note_effect_parameters("vireon.note.arp");
    // Stops the test here if the count is wrong, since arp[3] below would read past the end.
    ASSERT_EQ(arp.size(), 4u);
    EXPECT_EQ(arp[3].key, "gate");
    EXPECT_DOUBLE_EQ(arp[3].defaultValue, 0.8);
    EXPECT_DOUBLE_EQ(arp[3].min, 0.05);
    EXPECT_EQ(note_effect_parameters("vireon.note.velocity")[1].help,
              "Above 0 lifts the quiet notes more; below 0 lifts the loud ones more; 0 is a "
              "plain scale.");
}

TEST(NoteEffectChain, SkipsDisabledAndKeepsEmptyLists) {
    NoteEffectSpec chord = spec("vireon.note.chord");
    chord.enabled = false;
    // The last field is 7 rather than 0, so the comparison also shows that it survives a skipped
    // effect.
    const auto notes = std::vector<EffectNote>{{0, 100, 60, 100, 7}};
    EXPECT_EQ(apply_note_effects({chord}, notes, 960), notes);
    for (const std::string& id : note_effect_ids())
        EXPECT_TRUE(apply_note_effect(spec(id), {}, 960).empty()) << id;
    // An unknown id hands the notes back as they came; it does not drop them.
    EXPECT_EQ(apply_note_effect(spec("vireon.note.other"), notes, 960), notes);
}

TEST(NoteEffectChain, OrderOfChordAndScaleMatters) {
    const auto chord = spec("vireon.note.chord", {{"shape", 1}}); // minor: 0, 3, 7
    const auto scale = spec("vireon.note.scale");                 // C major
    const std::vector<EffectNote> note = {{0, 480, 60, 100, 0}};
    // Chord then Scale: the minor third 63 is snapped to 62 (the lower of 62 and 64).
    EXPECT_EQ(keys(apply_note_effects({chord, scale}, note, 960)),
              (std::vector<std::int32_t>{60, 62, 67}));
    // Scale then Chord: 60 is already in C major and stays, and the minor third 63 is added after
    // the snapping, so nothing moves it.
    EXPECT_EQ(keys(apply_note_effects({scale, chord}, note, 960)),
              (std::vector<std::int32_t>{60, 63, 67}));
}

struct ArpCase {
    const char* name;
    std::map<std::string, double> parameters;
    std::vector<std::int32_t> keys;
};

// At the default rate a step is 240 ticks, so a beat holds four and the fourth wraps round to the
// first key. Rate 12 gives 80-tick steps and twelve notes. Up-down plays its top key 79 and its
// bottom key 60 once at each turn, not twice.
TEST(Arpeggiator, WalksHeldChordByMode) {
    const std::vector<ArpCase> cases = {
        {"up", {{"mode", 0}}, {60, 64, 67, 60}},
        {"down", {{"mode", 1}}, {67, 64, 60, 67}},
        {"up-down two octaves rate 12",
         {{"mode", 2}, {"octaves", 2}, {"rate", 12}},
         {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64}},
    };
    for (const ArpCase& c : cases) {
        const auto out =
            apply_note_effect(spec("vireon.note.arp", c.parameters), triad(0, 960), 960);
        EXPECT_EQ(keys(out), c.keys) << c.name;
    }
    const auto out = apply_note_effect(spec("vireon.note.arp"), triad(0, 960), 960);
    ASSERT_EQ(out.size(), 4u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].startTick, static_cast<std::int64_t>(i) * 240);
        // The default gate of 0.8 sounds 192 of the 240 ticks in a step.
        EXPECT_EQ(out[i].endTick - out[i].startTick, 192);
        EXPECT_EQ(out[i].velocity, 100); // the lowest key's velocity
    }
}

TEST(Arpeggiator, GroupsSingleNotesAndCutsLastStep) {
    // Two chords touching end to start are two groups of 2 steps each.
    auto notes = triad(0, 480);
    const auto second = triad(480, 960);
    notes.insert(notes.end(), second.begin(), second.end());
    // The walk starts again at 60 with the second chord. Taken as a single group, the notes would
    // give 60, 64, 67, 60.
    EXPECT_EQ(keys(apply_note_effect(spec("vireon.note.arp"), notes, 960)),
              (std::vector<std::int32_t>{60, 64, 60, 64}));
    // A single note no longer than a step passes unchanged.
    const std::vector<EffectNote> shortNote = {{10, 200, 62, 50, 3}};
    // The note lasts 190 ticks against a step of 240. Its end stays at 200, so the gate does not
    // shorten it either.
    EXPECT_EQ(apply_note_effect(spec("vireon.note.arp"), shortNote, 960), shortNote);
    // A long note repeats; the last step is cut at the note's end.
    const auto repeated =
        apply_note_effect(spec("vireon.note.arp", {{"gate", 1.0}}), {{0, 500, 62, 50, 0}}, 960);
    // Steps begin at 0, 240 and 480. The third has 20 ticks left before the note ends at 500,
    // although a gate of 1.0 would fill all 240.
    ASSERT_EQ(repeated.size(), 3u);
    EXPECT_EQ(repeated[2].startTick, 480);
    EXPECT_EQ(repeated[2].endTick, 500);
}

// Two calls with equal input must choose the same keys, so the choice cannot depend on state left
// by an earlier call. The 3840 ticks hold 16 steps of 240.
TEST(Arpeggiator, RandomModeIsRepeatable) {
    const auto a = apply_note_effect(spec("vireon.note.arp", {{"mode", 3}}), triad(0, 3840), 960);
    const auto b = apply_note_effect(spec("vireon.note.arp", {{"mode", 3}}), triad(0, 3840), 960);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), 16u);
    for (const EffectNote& note : a)
        EXPECT_TRUE(note.key == 60 || note.key == 64 || note.key == 67);
}

struct KeyCase {
    const char* id;
    std::map<std::string, double> parameters;
    std::int32_t key;
    std::vector<std::int32_t> expected;
};

// A chord of four asked for on key 120 comes back with three keys, the highest at 127, the top of
// the MIDI range. For the scale, the nearest key wins and a tie goes down: 61 lies between 60 and
// 62 and becomes 60. D pentatonic minor has 69 and 72 around 71, so 71 goes up to the closer 72.
TEST(NoteEffects, KeyCases) {
    const std::vector<KeyCase> cases = {
        {"vireon.note.chord", {{"shape", 5}, {"notes", 4}}, 120, {120, 123, 127}},
        {"vireon.note.chord", {{"notes", 4}}, 60, {60, 60, 64, 67}},
        {"vireon.note.chord", {{"shape", 2}, {"notes", 3}}, 60, {60, 60, 67}},
        {"vireon.note.chord", {{"shape", 9.0}, {"notes", 1.6}}, 60, {60, 63}}, // clamped to 5, 2
        {"vireon.note.scale", {}, 61, {60}},
        {"vireon.note.scale", {}, 66, {65}},
        {"vireon.note.scale", {{"root", 2}, {"scale", 4}}, 63, {62}}, // D pentatonic minor
        {"vireon.note.scale", {{"root", 2}, {"scale", 4}}, 67, {67}},
        {"vireon.note.scale", {{"root", 2}, {"scale", 4}}, 70, {69}},
        {"vireon.note.scale", {{"root", 2}, {"scale", 4}}, 71, {72}},
    };
    for (const KeyCase& c : cases) {
        const auto out =
            apply_note_effect(spec(c.id, c.parameters), {{0, 480, c.key, 100, 0}}, 960);
        EXPECT_EQ(keys(out), c.expected) << c.id << " key " << c.key;
    }
}

// Holds whole notes, so a case also fails if the effect touches a field it should leave alone.
struct ValueCase {
    const char* id;
    std::map<std::string, double> parameters;
    EffectNote in;
    EffectNote expected;
};

// Factor and gate multiply: 960 x 0.5 x 0.5 is 240. A result that is too short is held at 30
// ticks, as 100 x 0.01 x 0.05 would be nothing. Velocity stays within 1 to 127: doubling 100 stops
// at 127, and an amount of 0 gives 1, because MIDI reads a note-on of velocity 0 as a note-off. A
// curve leaves 127 where it is, since 1 to any power is 1.
TEST(NoteEffects, LengthAndVelocityCases) {
    const std::vector<ValueCase> cases = {
        {"vireon.note.length", {{"factor", 2.0}}, {100, 200, 60, 90, 0}, {100, 300, 60, 90, 0}},
        {"vireon.note.length",
         {{"factor", 0.01}, {"gate", 0.05}},
         {0, 100, 60, 90, 0},
         {0, 30, 60, 90, 0}},
        {"vireon.note.length",
         {{"factor", 0.5}, {"gate", 0.5}},
         {0, 960, 60, 90, 0},
         {0, 240, 60, 90, 0}},
        {"vireon.note.velocity", {{"amount", 2.0}}, {0, 10, 60, 100, 0}, {0, 10, 60, 127, 0}},
        {"vireon.note.velocity", {{"amount", 0.0}}, {0, 10, 60, 100, 0}, {0, 10, 60, 1, 0}},
        {"vireon.note.velocity", {{"amount", 0.5}}, {0, 10, 60, 100, 0}, {0, 10, 60, 50, 0}},
        // Above 0 lifts the quiet notes: (64/127)^0.3 x 127.
        {"vireon.note.velocity", {{"curve", 1.0}}, {0, 10, 60, 64, 0}, {0, 10, 60, 103, 0}},
        // Below 0 lifts the loud ones: a quiet note drops, (64/127)^2 x 127.
        {"vireon.note.velocity", {{"curve", -0.5}}, {0, 10, 60, 64, 0}, {0, 10, 60, 32, 0}},
        {"vireon.note.velocity", {{"curve", -1.0}}, {0, 10, 60, 127, 0}, {0, 10, 60, 127, 0}},
    };
    for (const ValueCase& c : cases) {
        const auto out = apply_note_effect(spec(c.id, c.parameters), {c.in}, 960);
        ASSERT_EQ(out.size(), 1u) << c.id;
        EXPECT_EQ(out[0], c.expected) << c.id;
    }
}

TEST(RandomEffect, KeepAndScatterAreBoundedAndRepeatable) {
    std::vector<EffectNote> notes;
    for (int i = 0; i < 64; ++i) notes.push_back({i * 120, i * 120 + 100, 40 + i % 30, 100, 0});
    // The two ends of keep are exact: 0 loses every note, and 1 changes nothing.
    EXPECT_TRUE(apply_note_effect(spec("vireon.note.random", {{"keep", 0.0}}), notes, 960).empty());
    EXPECT_EQ(apply_note_effect(spec("vireon.note.random", {{"keep", 1.0}}), notes, 960), notes);

    const auto scattered = spec("vireon.note.random", {{"keep", 1.0}, {"scatter", 0.5}});
    const auto a = apply_note_effect(scattered, notes, 960);
    EXPECT_EQ(a, apply_note_effect(scattered, notes, 960));
    ASSERT_EQ(a.size(), notes.size());
    // Without this flag, an effect that ignored scatter would pass the bounds below.
    bool moved = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_GE(a[i].startTick, 0);
        EXPECT_GT(a[i].endTick, a[i].startTick);
        // Scatter 0.5 allows a shift of half a beat, 480 ticks. Notes that start earlier could be
        // pushed below tick 0, so they are held only to the checks above.
        if (notes[i].startTick >= 480) {
            EXPECT_LE(std::llabs(a[i].startTick - notes[i].startTick), 480);
        }
        moved = moved || a[i].startTick != notes[i].startTick;
    }
    EXPECT_TRUE(moved);

    // About 32 of the 64 notes should stay; 17 to 47 leaves room for an uneven draw.
    const auto half = apply_note_effect(spec("vireon.note.random", {{"keep", 0.5}}), notes, 960);
    EXPECT_GT(half.size(), 16u);
    EXPECT_LT(half.size(), 48u);
}

} // namespace
} // namespace vireon::services
