// Every effect carries its exact knob table: ids, labels, units, ranges,
// defaults, kinds and help texts are what files, presets, automation and the
// views rely on.

#include "effect_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireon::engine::testing {
namespace {

// One effect as it is expected to appear: the registry key, the name shown for it, and its
// complete knob table. It is a plain aggregate, so the order of these three fields is the order of
// the braces in expected_effects(), and a field added in the middle would shift every entry. The
// table is written out by hand instead of being derived from the effects, which is what lets a
// changed range or help text show up as a failure.
struct ExpectedEffect {
    // The key of an entry, used in three ways: find_effect() looks the effect up by it, the built
    // effect has to report the same text, and the test's name is cut from it by dropping the first
    // seven characters. It therefore has to start with "vireon.", continue in letters, digits or
    // underscores, and occur once in the table, because googletest refuses two parameters with the
    // same name.
    const char* typeId;
    // The name can't be worked out from the id, so it is pinned separately: "vireon.octave" is
    // shown as "Octaver" and "vireon.pingpong" as "Ping-Pong Delay".
    const char* displayName;
    // The rows in the order the effect itself lists them. MatchesExactly pairs the two lists by
    // position, so two swapped rows count as a mismatch even when their contents are otherwise
    // right.
    std::vector<KnobSpec> knobs;
};

// Returns the single shared table, built on the first call and reused by later ones. The test
// generator, the name function and both tests go through here, so a position taken in one place
// means the same entry in the others. The function-local static also avoids depending on the order
// in which globals are initialised.
const std::vector<ExpectedEffect>& expected_effects() {
    // A row reads: index, id, label, unit, min, max, default, kind, help text. The comb's {1,
    // "feedback", "Feedback", "%", 0.0f, 0.95f, 0.5f, ...} is thus knob 1, running from 0 to 0.95
    // and starting at 0.5. Knobs with the unit "%" hold fractions, so 1.0f stands for 100%.
    // Indices count up from 0 within an effect. The order of the effects is free, because they are
    // looked up by id, but the order of the rows inside one effect is compared. Min, max and
    // default are neighbouring floats, so swapping them still compiles.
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
        {"vireon.delay",
         "Delay",
         {
             {0, "time_ms", "Time", "ms", 1.0f, 2000.0f, 350.0f, KnobKind::Continuous,
              "How long until the echo is heard."},
             {1, "feedback", "Feedback", "%", 0.0f, 0.95f, 0.4f, KnobKind::Continuous,
              "How many times the echo repeats. Higher = more repeats."},
             {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.3f, KnobKind::Continuous,
              "Balance between the original sound (0) and the echoes (1)."},
             {3, "ping_pong", "Ping-pong", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
              "Makes the echoes bounce between the left and right speakers."},
             {4, "tone_hz", "Tone", "Hz", 500.0f, 20000.0f, 8000.0f, KnobKind::Continuous,
              "Darkens each repeat. Lower = duller, more tape-like echoes."},
         }},
        {"vireon.pingpong",
         "Ping-Pong Delay",
         {
             {0, "time_ms", "Time", "ms", 10.0f, 2000.0f, 300.0f, KnobKind::Continuous,
              "How far apart the echoes are (the delay time)."},
             {1, "feedback", "Feedback", "%", 0.0f, 0.9f, 0.4f, KnobKind::Continuous,
              "How many echoes bounce before they die out. More is a longer, more repeating "
              "trail."},
             {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.35f, KnobKind::Continuous,
              "Balance between the dry sound and the bouncing echoes."},
         }},
        {"vireon.chorus",
         "Chorus",
         {
             {0, "rate_hz", "Rate", "Hz", 0.02f, 8.0f, 0.5f, KnobKind::Continuous,
              "How fast the pitch wobble cycles."},
             {1, "depth_ms", "Depth", "ms", 0.0f, 8.0f, 3.0f, KnobKind::Continuous,
              "How far the delay time wobbles up and down. More = a stronger, wavier chorus."},
             {2, "delay_ms", "Delay", "ms", 2.0f, 30.0f, 12.0f, KnobKind::Continuous,
              "The centre delay the wobble happens around. Short and wobbly is a classic chorus; "
              "longer and gentle is a subtle doubling."},
             {3, "feedback", "Feedback", "%", 0.0f, 0.5f, 0.0f, KnobKind::Continuous,
              "Feeds a little of the wobbled sound back in, for a more resonant, flangy colour."},
             {4, "mix", "Mix", "%", 0.0f, 1.0f, 0.35f, KnobKind::Continuous,
              "Balance between the original sound (0) and the wobbled copies (1)."},
         }},
        {"vireon.flanger",
         "Flanger",
         {
             {0, "rate_hz", "Rate", "Hz", 0.02f, 6.0f, 0.25f, KnobKind::Continuous,
              "How fast the sweep cycles."},
             {1, "depth_ms", "Depth", "ms", 0.0f, 6.0f, 2.5f, KnobKind::Continuous,
              "How far the delay time wavers. More = a wider, more obvious sweep."},
             {2, "delay_ms", "Delay", "ms", 0.5f, 8.0f, 2.0f, KnobKind::Continuous,
              "The centre delay the wobble happens around. Shorter is a tighter, more flanging "
              "comb."},
             {3, "feedback", "Feedback", "%", 0.0f, 0.9f, 0.5f, KnobKind::Continuous,
              "Feeds the wobbled sound back in. A lot makes the metallic resonant sweep a flanger "
              "is "
              "known for."},
             {4, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "Balance between the original sound (0) and the flanged copies (1)."},
         }},
        {"vireon.phaser",
         "Phaser",
         {
             {0, "rate_hz", "Rate", "Hz", 0.02f, 6.0f, 0.4f, KnobKind::Continuous,
              "How fast the notches sweep the spectrum."},
             {1, "depth", "Depth", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
              "How far the notches travel around the centre frequency. 0 = a fixed filter."},
             {2, "freq_hz", "Freq", "Hz", 100.0f, 8000.0f, 600.0f, KnobKind::Continuous,
              "The middle of the spectrum the notches swing around."},
             {3, "feedback", "Feedback", "%", 0.0f, 0.9f, 0.2f, KnobKind::Continuous,
              "Feeds the end of the chain back to the start. More = a sharper, more resonant "
              "sweep."},
             {4, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "Balance between the original sound (0) and the phase-notched copy (1)."},
         }},
        {"vireon.vibrato",
         "Vibrato",
         {
             {0, "rate_hz", "Rate", "Hz", 0.02f, 20.0f, 0.5f, KnobKind::Continuous,
              "How fast the pitch wobble cycles. About 4 to 6 Hz is a natural voice or violin "
              "vibrato."},
             {1, "depth_ms", "Depth", "ms", 0.0f, 8.0f, 1.0f, KnobKind::Continuous,
              "How far the delay time rocks, and so how wide the pitch bend is. 0 is a clean "
              "pass-through; a few ms is a subtle, natural wobble."},
             {2, "waveform", "Waveform", "", 0.0f, 2.0f, 0.0f, KnobKind::Stepped,
              "The shape of the wobble: a smooth sine, a gentler triangle, or a hard square with "
              "no "
              "middle — the extreme wiggle."},
         }},
        {"vireon.tremolo",
         "Tremolo",
         {
             {0, "rate", "Rate", "Hz", 0.1f, 20.0f, 5.0f, KnobKind::Continuous,
              "How quickly the volume wobbles each second."},
             {1, "depth", "Depth", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "How far the volume dips: 0% is unchanged, 100% reaches silence on every trough."},
             {2, "waveform", "Wave", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
              "The wobble shape: OFF is a smooth sine, ON is a hard square (on-off switching)."},
         }},
        {"vireon.autopan",
         "Auto-Pan",
         {
             {0, "rate", "Rate", "Hz", 0.1f, 20.0f, 5.0f, KnobKind::Continuous,
              "How quickly the sound sways from one side to the other each second."},
             {1, "depth", "Depth", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "How far it travels: 0% stays put in the centre, 100% swings fully from left to "
              "right."},
             {2, "waveform", "Wave", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
              "The sway shape: off is a smooth sine, on is a hard left↔right square switch."},
         }},
        {"vireon.ringmod",
         "Ring Mod",
         {
             {0, "frequency", "Frequency", "Hz", 20.0f, 20000.0f, 440.0f, KnobKind::Continuous,
              "The carrier tone that rings: the sound is multiplied by this frequency, like a bell "
              "or "
              "a telephone."},
             {1, "amount", "Amount", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "How much of the carrier rings through: 0% is the original sound, 100% is fully "
              "ring-modulated."},
         }},
        {"vireon.haas",
         "Haas",
         {
             {0, "delay_ms", "Delay", "ms", 0.0f, 20.0f, 12.0f, KnobKind::Continuous,
              "How far the opposite side's copy trails the other side. A few ms opens the width "
              "without becoming an echo."},
             {1, "width", "Width", "%", 0.0f, 1.0f, 0.8f, KnobKind::Continuous,
              "How much of the opposite side is mixed in. 0 is the original narrow sound; 1 is the "
              "widest cross."},
             {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "Balance between the dry sound and the widened copy. 0 is a clean pass-through; 1 is "
              "fully widened."},
         }},
        {"vireon.utility",
         "Utility",
         {
             {0, "level", "Level", "dB", -24.0f, 6.0f, 0.0f, KnobKind::Continuous,
              "How much louder or quieter the sound is (0 dB is unchanged)."},
             {1, "pan", "Pan", "", -1.0f, 1.0f, 0.0f, KnobKind::Continuous,
              "Balance: left (-1), centre (0) or right (+1). The middle leaves both sides "
              "unchanged."},
             {2, "width", "Width", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "Stereo width: 0% collapses the copy to mono (its middle), 100% keeps the full "
              "stereo."},
             {3, "phase", "Phase", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
              "Flip both channels' polarity at once (on), for the 'sounds thin / sums to silence' "
              "case."},
         }},
        {"vireon.distortion",
         "Distortion",
         {
             {0, "drive_db", "Drive", "dB", 0.0f, 30.0f, 12.0f, KnobKind::Continuous,
              "How hard the sound is pushed into the shaper. More = a thicker, more distorted "
              "tone."},
             {1, "shape", "Shape", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "Soft (warm, smooth bent-over wave) to hard (sharp, buzzy, brighter) clipping."},
             {2, "tone_hz", "Tone", "Hz", 200.0f, 20000.0f, 6000.0f, KnobKind::Continuous,
              "How dark the distorted copy is: a low-pass cut on the wet sound. Lower = warmer."},
             {3, "mix", "Mix", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
              "Balance between the original sound (0) and the distorted copy (1)."},
             {4, "oversample", "Oversample", "x", 1.0f, 4.0f, 1.0f, KnobKind::Stepped,
              "Bend the sound at a higher rate so the harsh buzz that distortion creates above the "
              "top "
              "of the range is filtered out instead of folding back down. 1x is off; 4x is the "
              "cleanest and costs the most."},
         }},
        {"vireon.saturator",
         "Saturator",
         {
             {0, "drive_db", "Drive", "dB", 0.0f, 30.0f, 12.0f, KnobKind::Continuous,
              "How hard the sound is pushed into the saturating curve. More is thicker, warmer "
              "colouring; 0 dB is almost clean."},
             {1, "asym", "Asymmetry", "", 0.0f, 1.0f, 0.3f, KnobKind::Continuous,
              "How uneven the curve is between the top and bottom of the wave. 0 is a symmetric "
              "(even, "
              "open) bend; more adds the warm even harmonics."},
             {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
              "Balance between the dry sound and the saturated copy. 0 is a clean pass-through; 1 "
              "is "
              "fully saturated."},
             {3, "oversample", "Oversample", "x", 1.0f, 4.0f, 1.0f, KnobKind::Stepped,
              "Bend the sound at a higher rate so the harsh buzz saturation creates above the top "
              "of "
              "the range is filtered out instead of folding back down. 1x is off; 4x is the "
              "cleanest "
              "and costs the most."},
         }},
        {"vireon.wavefolder",
         "Wavefolder",
         {
             {0, "drive_db", "Drive", "dB", 0.0f, 24.0f, 6.0f, KnobKind::Continuous,
              "How hard the sound is pushed into the folder. More makes the harmonics jump out."},
             {1, "fold", "Fold", "", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "How many times the wave bounces before it gives up. A little adds warmth; a lot "
              "gets "
              "aggressively buzzy."},
             {2, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "Balance between the original sound (0) and the folded copy (1)."},
             {3, "oversample", "Oversample", "x", 1.0f, 4.0f, 1.0f, KnobKind::Stepped,
              "Fold the sound at a higher rate so the harsh buzz folding creates above the top of "
              "the "
              "range is filtered out instead of folding back down. 1x is off; 4x is the cleanest "
              "and "
              "costs the most."},
         }},
        {"vireon.bitcrusher",
         "Bit Crusher",
         {
             {0, "bits", "Bits", "bit", 2.0f, 16.0f, 8.0f, KnobKind::Continuous,
              "How many bits each wet sample is squashed to. Lower = grittier, noisier detail."},
             {1, "decimate", "Decimate", "x", 1.0f, 16.0f, 2.0f, KnobKind::Continuous,
              "How many samples each one is held for. Higher = more aliasing and buzz."},
             {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
              "Balance between the original sound (0) and the crushed copy (1)."},
         }},
        {"vireon.stutter",
         "Stutter",
         {
             {0, "rate_hz", "Rate", "Hz", 0.5f, 16.0f, 4.0f, KnobKind::Continuous,
              "How often each second the stutter re-grabs a fresh slice. Faster is a tighter, more "
              "frantic chop."},
             {1, "length", "Length", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "How long the repeated slice is, relative to the slice length. Short is a tap; long "
              "holds longer before re-grabbing."},
             {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "Balance between the dry sound and the stuttered copy. 0 is a clean pass-through; 1 "
              "is "
              "the full glitch."},
         }},
        {"vireon.granular",
         "Granular Delay",
         {
             {0, "time_ms", "Time", "ms", 20.0f, 2000.0f, 350.0f, KnobKind::Continuous,
              "How far back in the sound each grain is taken from. Short is a stutter, long is a "
              "drifting cloud."},
             {1, "size_ms", "Size", "ms", 5.0f, 500.0f, 120.0f, KnobKind::Continuous,
              "How long each little grain lasts. Short grains are dusty and bright; long grains "
              "are "
              "smoother and fuller."},
             {2, "density", "Density", "/s", 1.0f, 200.0f, 30.0f, KnobKind::Continuous,
              "How many grains are sprinkled per second. More grains overlap into a smooth cloud, "
              "fewer chop the sound."},
             {3, "spray", "Spray", "%", 0.0f, 1.0f, 0.3f, KnobKind::Continuous,
              "How widely the grains are scattered around the Time. 0 is a tidy stutter, high is a "
              "loose cloud."},
             {4, "pitch", "Pitch", "st", -12.0f, 12.0f, 0.0f, KnobKind::Continuous,
              "How fast each grain plays. Up an octave gives a shimmering, glassy cloud."},
             {5, "feedback", "Feedback", "%", 0.0f, 0.9f, 0.0f, KnobKind::Continuous,
              "Feeds the cloud back into itself, so grains are taken from earlier grains and the "
              "texture thickens."},
             {6, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "Balance between the original sound (0) and the cloud (1)."},
         }},
        {"vireon.octave",
         "Octaver",
         {
             {0, "sub_level", "Sub Level", "%", 0.0f, 1.0f, 0.7f, KnobKind::Continuous,
              "How loud the octave-down sub is against the dry note. 0 adds no sub at all."},
             {1, "tone", "Tone", "", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
              "The shape of the sub: round and sine-like at the low end, lean and square at the "
              "high "
              "end."},
             {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
              "Balance between the dry sound and the sub-added copy. 0 is a clean pass-through; 1 "
              "is "
              "fully subbed."},
         }},
        {"vireon.pitchshifter",
         "Pitch Shifter",
         {
             {0, "cents", "Cents", "ct", -1200.0f, 1200.0f, 0.0f, KnobKind::Continuous,
              "How far to move the pitch. 100 cents is one semitone; a few cents thickens a sound "
              "without changing the note."},
             {1, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "Balance between the original sound (0) and the shifted copy (1)."},
         }},
        {"vireon.vocoder",
         "Vocoder",
         {
             {0, "vowel", "Vowel", "", 0.0f, 1.0f, 0.0f, KnobKind::Continuous,
              "Which vowel shape is imposed on the sound. Sweeping it is the classic talking-robot "
              "effect."},
             {1, "bands", "Bands", "", 4.0f, 12.0f, 12.0f, KnobKind::Stepped,
              "How many slices the sound is split into. More slices = clearer words, fewer = a "
              "coarser, buzzier robot."},
             {2, "response", "Response", "ms", 5.0f, 200.0f, 40.0f, KnobKind::Continuous,
              "How quickly the shape follows the sound. Fast is choppy and speech-like; slow is "
              "smooth "
              "and pad-like."},
             {3, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
              "Balance between the original sound (0) and the vocoded one (1)."},
         }},
    };
    // Handing out a reference is sound because the table is const and lives until the program
    // ends. MatchesExactly keeps a reference to one entry for its whole run, and the name function
    // points into an entry's id text.
    return table;
}

// The parameter is a position in expected_effects(), not the entry itself. A test instance
// therefore carries just a number, which googletest can print in one short piece, and fetches its
// entry when it runs. The class needs no members, since nothing is shared between instances
// besides the constant table.
class KnobTable : public ::testing::TestWithParam<size_t> {};

// Checks in the direction from table to registry: take the expected entry, find and build the real
// effect, then compare the names and every row of its knob table. A check whose failure would make
// the following lines read something invalid is an ASSERT and ends the test; the others are
// EXPECTs, so a single run lists every differing field of an effect. The opposite direction, an
// effect that has no entry here, is covered by EveryEffectHasATable.
TEST_P(KnobTable, MatchesExactly) {
    // The position is in range by construction, since the generator below stops at the table's
    // size. The reference stays good for the whole test because the table is static.
    const ExpectedEffect& e = expected_effects()[GetParam()];
    // The lookup goes by id text, so entries may stand in a different order from the registry's.
    // An id that is spelled differently on the two sides ends in the null check on the next line.
    const EffectFactory* factory = find_effect(e.typeId);
    // This has to be an ASSERT: the next line dereferences the pointer, so an unknown id must end
    // the test here instead of crashing the program and taking the remaining tests with it. The id
    // is added to the message because the pointer comparison alone would not say which effect was
    // looked for.
    ASSERT_NE(factory, nullptr) << e.typeId;
    // A fresh effect that nothing has touched: no prepare(), no set_knob(), no audio. The last
    // check in the loop relies on that, since it expects the knobs to stand at their defaults. The
    // effect is held in a local so that the rows and the current values below are read from the
    // same living object.
    const auto effect = factory->make();
    // The factory was found by its own id; this checks that the effect it builds reports the same
    // one, which would fail if a registry line paired an id with the wrong class. The STREQ form
    // compares characters. EXPECT_EQ on two C strings would compare addresses, and equal literals
    // in different source files need not share one.
    EXPECT_STREQ(effect->typeId(), e.typeId);
    // Compared character by character, including capitals, hyphens and spaces: "Auto-Pan" and
    // "Auto Pan" are different names here.
    EXPECT_STREQ(effect->displayName(), e.displayName);
    // Fails when an effect other than the compressor says it supports a sidechain. For the gate,
    // an answer of true gives true && true, which EXPECT_FALSE rejects; for the compressor the
    // second half is false, so the line passes with either answer. An effect that gains a
    // sidechain has to be added to this condition. Wrapping the id in std::string makes != compare
    // the text instead of two pointers.
    EXPECT_FALSE(effect->supportsSidechain() && std::string(e.typeId) != "vireon.compressor");
    // The rows as the effect publishes them, in its own order. They are read by position below,
    // next to the expected ones.
    const auto specs = effect->knobs.specs();
    // An ASSERT, because the loop runs to the effect's row count and indexes both lists with the
    // same i. If an effect had 14 rows and its entry here 13, i = 13 would read past the end of
    // e.knobs. It also means that adding or removing a knob is reported once, as a differing
    // count, and not as a string of shifted rows.
    ASSERT_EQ(specs.size(), e.knobs.size());
    // The body uses EXPECTs throughout, so a row that differs does not hide differences in the
    // rows after it.
    for (size_t i = 0; i < specs.size(); ++i) {
        // The real row and the expected one are paired by position, not by id. If two knobs trade
        // places the counts still agree, and both of their rows fail.
        const KnobSpec& got = specs[i];
        // Taken from the hand-written table, so in the checks below the second argument is the
        // wanted value and the first is what the effect really has.
        const KnobSpec& want = e.knobs[i];
        // Adds the knob's id to any failure in this iteration, since a bare "0.5 against 0.3"
        // would not tell which row it came from. It uses the expected id, so the message still
        // names the intended knob when the effect's own id is the thing that differs. The trace
        // ends with the iteration.
        SCOPED_TRACE(want.id);
        // The index is how a knob is addressed while running: find_knob() turns an id into it, and
        // set_knob() and knob events carry it. Putting a new knob in the middle of a table
        // renumbers those behind it, so a number kept from before would then reach a different
        // knob.
        EXPECT_EQ(got.index, want.index);
        // Ids are the names that other code looks knobs up by. The other tests here do so too: the
        // glide tests exclude the auto-filter's "resonance" by effect id and knob id, and since
        // its unit is "%", a renamed knob would no longer match that exclusion and would be tested
        // as a level.
        EXPECT_STREQ(got.id, want.id);
        // The label is wording of its own and need not follow the id: the EQ's "low_q" is labelled
        // "Low slope" and its "mid1_q" "Mid 1 width". Either can change without the other, which
        // is why both are checked.
        EXPECT_STREQ(got.label, want.label);
        // Spaces count here: the compressor's ratio has the unit ":1", the expander's has " : 1",
        // and each must match as written. The unit also decides what else is tested. The glide
        // tests strip the spaces and take "%", "dB" and ":1" as level-like, so a new unit can move
        // a knob into or out of those tests.
        EXPECT_STREQ(got.unit, want.unit);
        // Exact equality of floats is right here because nothing is calculated. A value such as
        // 0.3 has no exact binary form, but the same float literal gives the same float in both
        // places. A limit that the effect computed by some other route could differ in the last
        // bit and fail.
        EXPECT_EQ(got.min, want.min);
        // The range feeds other tests as well. The glide tests turn a knob between the points at
        // one quarter and three quarters of it: the EQ's output gain, from -24 to 24 dB, is turned
        // between -12 and 12 dB. Widening a range therefore also makes that turn larger and harder
        // to pass.
        EXPECT_EQ(got.max, want.max);
        // The default is what a knob has when nobody sets it, and some tests lean on that. The
        // comb's echo test expects a period of 48000 / 440 = 109.09 samples without setting the
        // frequency, and the EQ's reference model repeats the defaults 80, 400, 2500 and 10000 Hz.
        // A changed default has to be carried over to such places too.
        EXPECT_EQ(got.defaultValue, want.defaultValue);
        // The range alone does not tell the kind: the tremolo's "waveform" is a Toggle and its
        // "depth" is Continuous, though both run from 0 to 1. The glide tests skip whatever is not
        // Continuous, so a knob that changes kind by accident could also drop out of them
        // unnoticed.
        EXPECT_EQ(got.kind, want.kind);
        // The help text must agree to the last byte. Adjacent literals are joined by the compiler,
        // so where a text is broken across lines does not matter, but the space at a break does:
        // "a flanger " "is " "known for." gives one sentence with single spaces. A few texts
        // contain characters outside ASCII, such as the arrow in the auto-pan's, and these have to
        // be encoded the same way in both sources.
        EXPECT_STREQ(got.description, want.description);
        // Different from the default check above: that one reads what the row declares, this one
        // reads the value the new effect really holds. An effect whose row says 0.5 but whose
        // stored value begins at 0 would pass the former and fail here. It holds because nothing
        // has set a knob since make().
        EXPECT_EQ(effect->knobs.value(got.index), want.defaultValue);
    }
}

// The counterpart of MatchesExactly, going from the registry to the table. That test runs once per
// expected entry, so a newly registered effect without an entry would get no test there at all;
// here it fails and is named.
TEST(KnobTables, EveryEffectHasATable) {
    // The count catches what the search below can't: an effect registered twice is found both
    // times, yet makes the registry one longer than the table. As an EXPECT it lets the loop go
    // on, so a differing count is followed by the id of the effect that lacks an entry.
    EXPECT_EQ(effect_registry().size(), expected_effects().size());
    // Equal counts alone prove little, since one effect missing from the table and one surplus
    // entry would cancel out. Looking up each registered id settles which effects are covered.
    for (const EffectFactory& f : effect_registry()) {
        // Declared inside the loop so that it starts at false for each effect; a match for one
        // must not count for the next.
        bool found = false;
        // A plain scan is enough for a table of a few dozen entries, and it compares ids without
        // caring about the order on either side.
        for (const ExpectedEffect& e : expected_effects())
            found |= std::string(e.typeId) == f.typeId;
        // An EXPECT, so that one run names every registered effect that still needs an entry, not
        // just the first.
        EXPECT_TRUE(found) << f.typeId;
    }
}

// Makes one test per entry. Range leaves out its end, so a table of 33 entries gives the positions
// 0 to 32, and a new entry gets its test without any change here. The size_t is spelled out
// because the plain 0 is an int and would not agree with the type of size(). The last argument
// names the tests after their effects instead of their positions, so inserting an entry does not
// rename those behind it.
INSTANTIATE_TEST_SUITE_P(AllEffects, KnobTable,
                         ::testing::Range<size_t>(0, expected_effects().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // Adding 7 to the C string skips the seven characters of "vireon.",
                             // before the rest is copied into the std::string: "vireon.eq" becomes
                             // "eq", and the test is called
                             // AllEffects/KnobTable.MatchesExactly/eq. The prefix has to go
                             // because googletest accepts only letters, digits and underscores in
                             // a parameter's name, and it contains a dot. The offset is not
                             // checked against the text, so an id with another prefix needs a
                             // change here; one shorter than seven characters would be read past
                             // its end.
                             std::string name = expected_effects()[info.param].typeId + 7;
                             return name;
                         });

} // namespace
} // namespace vireon::engine::testing
