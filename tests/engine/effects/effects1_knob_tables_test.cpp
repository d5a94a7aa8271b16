// Every effect of this family carries its exact knob table: ids, labels,
// units, ranges, defaults, kinds and help texts are what files, presets,
// automation and the views rely on.

#include "effect_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::engine::testing {
namespace {

// One row of expected data for one device. MatchesExactly looks the device up by typeId and
// compares the rest with what the device reports about itself.
struct ExpectedEffect {
    // Serves as the lookup key and as the source of the test's name, which skips the first seven
    // characters. An id must therefore begin with a prefix as long as "vireon." and have something
    // after it.
    const char* typeId;
    // Compared character by character, so capitals and hyphens count: "De-Esser" and "Look-ahead
    // Limiter" must be spelled just so.
    const char* displayName;
    // Order is part of the expectation. Entry i is compared with the device's knob i, and the
    // first value in each entry repeats that position, starting from 0.
    std::vector<KnobSpec> knobs;
};

// Holds the table inside a function, so it is built on the first call and is ready for whichever
// caller comes first: the test body, the range that counts the rows, or the code that names the
// tests.
const std::vector<ExpectedEffect>& expected_effects() {
    // Thirteen effects with 79 knobs between them. Moving a whole effect row only changes the
    // order in which the tests run, while moving a knob inside its row changes what is expected of
    // the device. Long help texts are split into adjacent literals, which the compiler joins with
    // nothing between them, so the space at the end of a piece is part of the text. To add an
    // effect of this family, add its row here; the test range follows the table's size.
    static const std::vector<ExpectedEffect> table = {
        {"vireon.eq",
         "EQ",
         {
             {0, "low_freq", "Low freq", "Hz", 20.0f, 500.0f, 80.0f, KnobKind::Continuous,
              "Where the bass control starts working."},
             {1, "low_gain", "Low gain", "dB", -18.0f, 18.0f, 0.0f, KnobKind::Continuous,
              "Boost or cut the bass."},
             {2, "low_q", "Low slope", "", 0.3f, 2.0f, 0.7f, KnobKind::Continuous,
              "How sharply the bass control bends."},
             {3, "mid1_freq", "Mid 1 freq", "Hz", 50.0f, 5000.0f, 400.0f, KnobKind::Continuous,
              "Centre pitch of the first bell."},
             {4, "mid1_gain", "Mid 1 gain", "dB", -18.0f, 18.0f, 0.0f, KnobKind::Continuous,
              "Boost or cut around the first bell's pitch."},
             {5, "mid1_q", "Mid 1 width", "", 0.2f, 10.0f, 1.0f, KnobKind::Continuous,
              "Higher = narrower bell."},
             {6, "mid2_freq", "Mid 2 freq", "Hz", 200.0f, 12000.0f, 2500.0f, KnobKind::Continuous,
              "Centre pitch of the second bell."},
             {7, "mid2_gain", "Mid 2 gain", "dB", -18.0f, 18.0f, 0.0f, KnobKind::Continuous,
              "Boost or cut around the second bell's pitch."},
             {8, "mid2_q", "Mid 2 width", "", 0.2f, 10.0f, 1.0f, KnobKind::Continuous,
              "Higher = narrower bell."},
             {9, "high_freq", "High freq", "Hz", 1000.0f, 20000.0f, 10000.0f, KnobKind::Continuous,
              "Where the treble control starts working."},
             {10, "high_gain", "High gain", "dB", -18.0f, 18.0f, 0.0f, KnobKind::Continuous,
              "Boost or cut the treble."},
             {11, "high_q", "High slope", "", 0.3f, 2.0f, 0.7f, KnobKind::Continuous,
              "How sharply the treble control bends."},
             {12, "output_gain", "Output", "dB", -24.0f, 24.0f, 0.0f, KnobKind::Continuous,
              "Overall level after the EQ."},
         }},
        {"vireon.autofilter",
         "Auto-Filter",
         {
             {0, "cutoff", "Cutoff", "Hz", 20.0f, 20000.0f, 1000.0f, KnobKind::Continuous,
              "The filter's base place: sounds below this are kept, above it are rolled off. The "
              "LFO and the envelope move it from here."},
             {1, "resonance", "Resonance", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "How much the cut rings: 0% is a smooth roll-off, 100% is a sharp, singing peak at "
              "the cutoff."},
             {2, "rate", "Rate", "Hz", 0.1f, 20.0f, 1.0f, KnobKind::Continuous,
              "How often the sweep rocks up and down each second."},
             {3, "depth", "Depth", "oct", 0.0f, 4.0f, 1.5f, KnobKind::Continuous,
              "How far the sweep moves the cutoff, in octaves above and below the base. 0 octaves "
              "keeps it still."},
             {4, "envelope", "Envelope", "oct", 0.0f, 4.0f, 0.0f, KnobKind::Continuous,
              "How far a louder incoming sound pushes the cutoff open (octaves). 0 octaves ignores "
              "the loudness."},
         }},
        {"vireon.comb",
         "Comb",
         {
             {0, "frequency_hz", "Frequency", "Hz", 40.0f, 8000.0f, 440.0f, KnobKind::Continuous,
              "The pitch the comb rings at. Set it to the note you want to resonate; higher tuning "
              "is a brighter ring."},
             {1, "feedback", "Feedback", "%", 0.0f, 0.95f, 0.5f, KnobKind::Continuous,
              "How long the ring sustains. More makes the resonant pitch sing longer and stronger "
              "after the note stops."},
             {2, "damping", "Damping", "", 0.0f, 1.0f, 0.3f, KnobKind::Continuous,
              "How dark the repeat gets. More damping takes the metallic brightness off the tail."},
             {3, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "Balance between the dry sound and the resonant comb. 0 is a clean pass-through; 1 "
              "is fully resonant."},
         }},
        {"vireon.reverb",
         "Reverb",
         {
             {0, "room_size", "Room size", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "How big the room is. Bigger rooms have longer tails."},
             {1, "damping", "Damping", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "How quickly high pitches die away. Higher = a softer, darker room."},
             {2, "width", "Width", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "How wide the reverb sounds. 0 = mono, 1 = full stereo."},
             {3, "mix", "Mix", "%", 0.0f, 1.0f, 0.3f, KnobKind::Continuous,
              "Balance between the original sound (0) and the reverb (1)."},
             {4, "predelay_ms", "Pre-delay", "ms", 0.0f, 100.0f, 0.0f, KnobKind::Continuous,
              "A short gap before the reverb starts, which keeps the original sound clear."},
         }},
        {"vireon.convolutionreverb",
         "Convolution Reverb",
         {
             {0, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "Balance between your dry sound (0) and the space (1). A real room recording usually "
              "wants 100% here, with how much is sent decided by the track's send."},
             {1, "level_db", "Level", "dB", -60.0f, 12.0f, 0.0f, KnobKind::Continuous,
              "How loud the space is, in decibels. Impulse responses vary a lot in loudness, so "
              "this is how you match one recording to another."},
             {2, "predelay_ms", "Pre-delay", "ms", 0.0f, 200.0f, 0.0f, KnobKind::Continuous,
              "A short gap before the space starts, which keeps the original sound clear."},
             {3, "width", "Width", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "How wide the space sounds. 0 collapses the space to mono; 1 keeps the recording's "
              "own stereo picture. Your dry sound is never affected."},
             {4, "tail_trim", "Tail trim", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "How much of the recording's tail to keep. Shortening it makes a big space sound "
              "like a smaller one, and costs less to run."},
         }},
        {"vireon.compressor",
         "Compressor",
         {
             {0, "threshold_db", "Threshold", "dB", -60.0f, 0.0f, -18.0f, KnobKind::Continuous,
              "Sound louder than this gets turned down."},
             {1, "ratio", "Ratio", ":1", 1.0f, 20.0f, 4.0f, KnobKind::Continuous,
              "How strongly loud sound is turned down. 4:1 means 4 dB over the threshold becomes 1 "
              "dB."},
             {2, "attack_ms", "Attack", "ms", 0.1f, 200.0f, 10.0f, KnobKind::Continuous,
              "How fast the compressor reacts to a loud sound."},
             {3, "release_ms", "Release", "ms", 5.0f, 2000.0f, 120.0f, KnobKind::Continuous,
              "How fast the compressor lets go after the loud sound is over."},
             {4, "makeup_db", "Makeup", "dB", 0.0f, 24.0f, 0.0f, KnobKind::Continuous,
              "Turns the whole sound back up after compression."},
             {5, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "Blends the compressed sound with the original (parallel compression)."},
         }},
        {"vireon.gate",
         "Gate",
         {
             {0, "threshold_db", "Threshold", "dB", -80.0f, 0.0f, -45.0f, KnobKind::Continuous,
              "The level at which the gate reacts: sound quieter than this is pulled down, sound "
              "louder passes through."},
             {1, "range_db", "Range", "dB", -80.0f, 0.0f, -80.0f, KnobKind::Continuous,
              "How far the quiet parts are pulled down: -80 dB is a full cut to silence, 0 dB "
              "leaves them alone (no gating)."},
             {2, "attack_ms", "Attack", "ms", 0.1f, 100.0f, 2.0f, KnobKind::Continuous,
              "How quickly the gate opens when the sound gets loud (a very short attack keeps a "
              "drum's first hit intact)."},
             {3, "hold_ms", "Hold", "ms", 0.0f, 500.0f, 50.0f, KnobKind::Continuous,
              "How long the gate stays open after the sound drops below the threshold, so a gap in "
              "a note is not chopped."},
             {4, "release_ms", "Release", "ms", 1.0f, 2000.0f, 150.0f, KnobKind::Continuous,
              "How smoothly the gate closes again once the hold is over (longer is gentler)."},
         }},
        {"vireon.expander",
         "Expander",
         {
             {0, "threshold_db", "Threshold", "dB", -80.0f, 0.0f, -40.0f, KnobKind::Continuous,
              "The level below which the sound starts being made quieter. Above it the sound "
              "passes through untouched."},
             {1, "ratio", "Ratio", " : 1", 1.0f, 8.0f, 2.0f, KnobKind::Continuous,
              "How much quieter the quiet parts become: 1:1 leaves the sound alone, 2:1 pulls it "
              "down 2 dB for every dB below the threshold, 8:1 is nearly a gate. Unlike a gate it "
              "follows the sound down instead of cutting flat."},
             {2, "range_db", "Range", "dB", -80.0f, 0.0f, -60.0f, KnobKind::Continuous,
              "The most the quietest parts can be pulled down, so a very low level is never "
              "silenced completely. 0 dB turns expansion off."},
             {3, "attack_ms", "Attack", "ms", 0.1f, 100.0f, 5.0f, KnobKind::Continuous,
              "How quickly the expander reacts when the sound drops below the threshold (a longer "
              "attack lets a note's own decay through untouched)."},
             {4, "release_ms", "Release", "ms", 1.0f, 2000.0f, 150.0f, KnobKind::Continuous,
              "How smoothly the expander lets the sound back up once it rises above the threshold "
              "again."},
         }},
        {"vireon.limiter",
         "Limiter",
         {
             {0, "threshold_db", "Threshold", "dB", -60.0f, 0.0f, -6.0f, KnobKind::Continuous,
              "How loud the sound may get before the limiter starts tucking the peaks down. Lower "
              "catches more of the signal."},
             {1, "ceiling_db", "Ceiling", "dB", -60.0f, 0.0f, -1.0f, KnobKind::Continuous,
              "The absolute loudest the output is allowed to be. The limiter turns the sound down "
              "so it never crosses this."},
             {2, "release_ms", "Release", "ms", 1.0f, 1000.0f, 100.0f, KnobKind::Continuous,
              "How quickly the limiter lets the gain recover to normal after a loud passage. "
              "Faster keeps the level up; slower glues."},
             {3, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "Balance between the dry sound and the limited one. 0 is a clean pass-through; 1 is "
              "fully limited."},
         }},
        {"vireon.lookaheadlimiter",
         "Look-ahead Limiter",
         {
             {0, "threshold_db", "Threshold", "dB", -60.0f, 0.0f, -6.0f, KnobKind::Continuous,
              "How loud the sound may get before the limiter starts tucking the peaks down. Lower "
              "catches more of the signal."},
             {1, "ceiling_db", "Ceiling", "dB", -60.0f, 0.0f, -1.0f, KnobKind::Continuous,
              "The absolute loudest the output is allowed to be. The limiter turns the sound down "
              "so it never crosses this."},
             {2, "lookahead_ms", "Look-ahead", "ms", 0.0f, 5.0f, 3.0f, KnobKind::Continuous,
              "How far ahead the limiter listens. Longer catches a spike earlier and controls it "
              "more gently. The device always delays the sound by the same small amount (5 ms) so "
              "the graph can line it up with everything else; this knob sets how much of that "
              "delay is used as advance warning, and 0 ms reacts like an ordinary limiter."},
             {3, "release_ms", "Release", "ms", 1.0f, 1000.0f, 100.0f, KnobKind::Continuous,
              "How quickly the limiter lets the gain recover to normal after a loud passage. "
              "Faster keeps the level up; slower glues."},
             {4, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "Balance between the dry sound and the limited one. 0 is a clean pass-through; 1 is "
              "fully limited."},
         }},
        {"vireon.multibandcompressor",
         "Multiband Compressor",
         {
             {0, "low_threshold_db", "Low Threshold", "dB", -60.0f, 0.0f, -24.0f,
              KnobKind::Continuous,
              "Where the LOW band (kick and bass) starts being turned down. The low band is the "
              "one that makes a mix feel heavy."},
             {1, "low_ratio", "Low Ratio", " : 1", 1.0f, 20.0f, 2.0f, KnobKind::Continuous,
              "How hard the low band is controlled. 1:1 leaves the bass completely alone."},
             {2, "mid_threshold_db", "Mid Threshold", "dB", -60.0f, 0.0f, -18.0f,
              KnobKind::Continuous,
              "Where the MID band (voice, guitars, most of the music) starts being turned down."},
             {3, "mid_ratio", "Mid Ratio", " : 1", 1.0f, 20.0f, 2.0f, KnobKind::Continuous,
              "How hard the mid band is controlled. The mid band is where the mix sits, so gentle "
              "settings usually win."},
             {4, "high_threshold_db", "High Threshold", "dB", -60.0f, 0.0f, -18.0f,
              KnobKind::Continuous,
              "Where the HIGH band (hats, cymbals, air) starts being turned down. Useful for "
              "taming a hissy top end."},
             {5, "high_ratio", "High Ratio", " : 1", 1.0f, 20.0f, 2.0f, KnobKind::Continuous,
              "How hard the high band is controlled."},
             {6, "crossover_low_hz", "Low Split", "Hz", 60.0f, 800.0f, 200.0f, KnobKind::Continuous,
              "Where the low band ends and the mid band begins. Around 150-250 Hz suits most "
              "music; lower keeps more of the kick's body in the low band."},
             {7, "crossover_high_hz", "High Split", "Hz", 800.0f, 12000.0f, 3000.0f,
              KnobKind::Continuous,
              "Where the mid band ends and the high band begins. Around 3-5 kHz is the usual "
              "place."},
             {8, "attack_ms", "Attack", "ms", 0.1f, 200.0f, 12.0f, KnobKind::Continuous,
              "How fast every band reacts to a loud sound. A short attack controls peaks; a longer "
              "one lets the first instant of a hit through."},
             {9, "release_ms", "Release", "ms", 5.0f, 2000.0f, 140.0f, KnobKind::Continuous,
              "How fast every band lets go again once the loud part is over."},
             {10, "makeup_db", "Makeup", "dB", 0.0f, 24.0f, 0.0f, KnobKind::Continuous,
              "Turns the whole sound back up after compression, so a controlled mix is not just a "
              "quieter one."},
             {11, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "Blends the compressed sound with the original. 0 is a clean pass-through."},
         }},
        {"vireon.deesser",
         "De-Esser",
         {
             {0, "frequency_hz", "Frequency", "Hz", 2000.0f, 12000.0f, 6000.0f,
              KnobKind::Continuous,
              "Where the hissy part of the voice starts. Around 5-7 kHz suits most voices; lower "
              "catches more of the \"sh\" as well as the \"s\"."},
             {1, "threshold_db", "Threshold", "dB", -60.0f, 0.0f, -30.0f, KnobKind::Continuous,
              "How loud the hiss has to be before it is turned down. Lower catches more of it."},
             {2, "ratio", "Ratio", " : 1", 1.0f, 20.0f, 4.0f, KnobKind::Continuous,
              "How hard the hiss is turned down once it is over the threshold. 1:1 does nothing at "
              "all."},
             {3, "range_db", "Range", "dB", -40.0f, 0.0f, -20.0f, KnobKind::Continuous,
              "The most the hiss can be turned down, so a strong \"s\" is never silenced "
              "completely."},
             {4, "release_ms", "Release", "ms", 5.0f, 500.0f, 60.0f, KnobKind::Continuous,
              "How quickly it lets go once the hiss has passed. Short can sound lispy; long is "
              "smoother."},
             {5, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "Blends the de-essed sound with the original. 0 is a clean pass-through."},
         }},
        {"vireon.transientshaper",
         "Transient Shaper",
         {
             {0, "attack_amount", "Attack", "", -1.0f, 1.0f, 0.0f, KnobKind::Continuous,
              "Push the first instant of each hit up (right) or down (left). More attack makes a "
              "drum bus sound punchy and up-front; less softens a harsh pick. Leaves the body that "
              "rings on alone."},
             {1, "sustain_amount", "Sustain", "", -1.0f, 1.0f, 0.0f, KnobKind::Continuous,
              "Push the body that rings on after the hit up or down. More sustain lets a room ring "
              "longer; less makes a kit sound tight and dry. Leaves the first instant alone."},
             {2, "sensitivity", "Sensitivity", "", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "How sharp a sound has to be before it counts as a hit. Lower treats gentler sounds "
              "as hits; higher only reacts to sharp ones."},
             {3, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "Blends the shaped sound with the original. 0 is a clean pass-through."},
         }},
    };
    // Returned by reference to a static object, so the row references and id pointers taken by the
    // callers stay valid while the tests run.
    return table;
}

// The parameter is a row number in expected_effects(), not the row itself, which makes each effect
// a separate test that can pass, fail or be selected alone.
class KnobTable : public ::testing::TestWithParam<size_t> {};

// Runs once per table row. Checks that later lines depend on are ASSERTs and end the test for that
// effect; the others are EXPECTs, so a single run reports all the fields that differ.
TEST_P(KnobTable, MatchesExactly) {
    // The index needs no bounds check, because the instantiation below takes its upper end from
    // this same table.
    const ExpectedEffect& e = expected_effects()[GetParam()];
    // The lookup covers only registry rows whose category is "Effect". A device registered under
    // another category is not found, even if its id matches.
    const EffectFactory* factory = find_effect(e.typeId);
    // Without this stop, the next line would call through a null pointer when an expected effect
    // is not registered.
    ASSERT_NE(factory, nullptr) << e.typeId;
    // The device is made but never prepared or rendered, so its names and knob table must be
    // complete straight after construction. The smart pointer keeps it alive until the test ends,
    // which covers the use of specs below.
    const auto effect = factory->make();
    // The factory was found by the registry row's id, while this asks the device for its own. The
    // two can differ if a row is paired with the wrong factory, and then every later comparison
    // would be against another effect.
    EXPECT_STREQ(effect->typeId(), e.typeId);
    EXPECT_STREQ(effect->displayName(), e.displayName);
    // Within this table only the compressor may accept a sidechain. For "vireon.expander" the
    // second half is true, so supportsSidechain() must return false; for the compressor it is
    // false, so the check passes with either answer. The std::string is needed to compare text,
    // since comparing the bare pointer with a literal would compare addresses.
    EXPECT_FALSE(effect->supportsSidechain() && std::string(e.typeId) != "vireon.compressor");
    // Read once from the freshly made device. The loop uses these specs while effect is still in
    // scope, so the device outlives them whether they are a copy or a view.
    const auto specs = effect->knobs.specs();
    // Equal sizes make e.knobs[i] valid for each i in the loop. If the EQ reported 14 knobs
    // against the 13 expected, the loop would read past the end of the expected row, so the test
    // stops first.
    ASSERT_EQ(specs.size(), e.knobs.size());
    // Walks both tables by position. A knob inserted in the middle of a device shifts the ones
    // after it and makes them fail too, so the first knob reported is the place to start looking.
    for (size_t i = 0; i < specs.size(); ++i) {
        const KnobSpec& got = specs[i];
        // Taken from the row for this effect, so knobs with the same id can differ between
        // effects: release_ms ends at 2000 for the gate, 1000 for the limiter and 500 for the
        // de-esser.
        const KnobSpec& want = e.knobs[i];
        // Adds the expected knob's id to any failure message until the end of this loop pass.
        // Without it, a mismatch such as 0.5 against 0.3 would not say which knob it belongs to.
        SCOPED_TRACE(want.id);
        // A knob's stored index must equal its place in the table. The catalogue test relies on
        // this when it uses the index from find_knob both to read specs[index] and to set the
        // knob.
        EXPECT_EQ(got.index, want.index);
        // Compares the characters, not the pointers, which would differ for equal text held in
        // different places. Presets name their knobs by this id, so renaming one also breaks any
        // preset that stores it.
        EXPECT_STREQ(got.id, want.id);
        EXPECT_STREQ(got.label, want.label);
        // Spacing counts here: the compressor's ratio uses ":1", while the expander, multiband
        // compressor and de-esser use " : 1". Knobs without a unit must report an empty string, as
        // a null pointer is not equal to "" in this check.
        EXPECT_STREQ(got.unit, want.unit);
        // Exact, with no tolerance. Both sides are fields of the same KnobSpec type, so the same
        // literal gives the same bits, while a limit reached by arithmetic might differ in the
        // last one. Raising a minimum can also push a stored preset out of range: the EQ's "Low
        // Cut" uses low_gain at -18, right on this limit.
        EXPECT_EQ(got.min, want.min);
        // Some limits work as pairs. The multiband compressor's crossover_low_hz ends at 800 and
        // its crossover_high_hz starts at 800, so values within range cannot put the low split
        // above the high one. Widening either range would remove that guarantee.
        EXPECT_EQ(got.max, want.max);
        // Checks the default declared in the spec, not the knob's current value. Defaults differ
        // between effects even for the same id: mix starts at 0.3 in the reverb, 0.5 in the comb
        // and 1 in the compressor.
        EXPECT_EQ(got.defaultValue, want.defaultValue);
        // All the rows in this table expect Continuous, so changing the kind of any of these knobs
        // fails here even when its range stays the same.
        EXPECT_EQ(got.kind, want.kind);
        // The whole help text must match, including punctuation and the spaces where literals are
        // joined. The compressor's ratio text ends one piece with "1 " and starts the next with
        // "dB.", which gives "1 dB."; dropping that trailing space would fail the comparison.
        EXPECT_STREQ(got.description, want.description);
    }
}

// Creates one test per row: the range leaves out its end, so 13 rows give the parameters 0 to 12.
// The size is read from the table, so a new row is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(FiltersReverbsDynamics, KnobTable,
                         ::testing::Range<size_t>(0, expected_effects().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // Skips the seven characters of "vireon.", so "vireon.eq" becomes
                             // "eq" and the full name reads
                             // FiltersReverbsDynamics/KnobTable.MatchesExactly/eq. GoogleTest
                             // accepts only letters, digits and underscores in this part, so the
                             // dot has to go. It also requires the names to be unique, so two rows
                             // must not share an id.
                             std::string name = expected_effects()[info.param].typeId + 7;
                             return name;
                         });

} // namespace
} // namespace vireon::engine::testing
