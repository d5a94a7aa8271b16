/*
 * Compares the knob table of each effect with a literal copy kept here, so a changed name, range,
 * default, kind or help text fails until the copy is changed too. The list of makers from
 * effects2_soak.h builds one fresh instance per effect, its type id selects the expected entry,
 * and the rows are then compared position by position. Both sides are only read: no audio runs and
 * no knob is moved, which is why the live knob values can be compared with the defaults as well.
 */
#include "effects2_soak.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The knob tables are the keys of stored projects and presets: every row of
// every table, as the users and the files see it.
namespace vireon::engine {
namespace {

// Filled by position in kExpected. The three names have the same type, so swapping two of these
// members still compiles and puts the wrong text in each.
struct ExpectedDevice {
    const char* className;
    // The lookup key of the test, so it must be unique within kExpected. It can't be worked out
    // from the other names: the Octaver is stored as vireon.octave and the Granular Delay as
    // vireon.granular.
    const char* typeId;
    // Compared on its own because it may differ from the id in more than case: vireon.pingpong is
    // shown as Ping-Pong Delay.
    const char* displayName;
    // Rows stand in knob order. The test compares row i here with row i of the effect, so a row's
    // place in the list matters as much as its content.
    std::vector<KnobSpec> knobs;
};

// Each row gives index, id, label, unit, minimum, maximum, default, kind and description. Rows
// with the unit % hold fractions, not percent: the Delay's feedback runs from 0 to 0.95 and starts
// at 0.4, which is 40 %. Units such as ms, Hz and dB are stored as they read, so 350 is 350 ms.
// The order of the devices is free, since they are found by type id; it already differs from the
// order of the makers, where Utility comes before Tremolo. The numbers are written out rather than
// taken from the effects' own headers, as shared constants would change on both sides at once and
// hide the change.
const std::vector<ExpectedDevice> kExpected = {
    {"DelayEffect",
     "vireon.delay",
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
    {"PingPongDelayEffect",
     "vireon.pingpong",
     "Ping-Pong Delay",
     {
         {0, "time_ms", "Time", "ms", 10.0f, 2000.0f, 300.0f, KnobKind::Continuous,
          "How far apart the echoes are (the delay time)."},
         {1, "feedback", "Feedback", "%", 0.0f, 0.9f, 0.4f, KnobKind::Continuous,
          "How many echoes bounce before they die out. More is a longer, more repeating trail."},
         {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.35f, KnobKind::Continuous,
          "Balance between the dry sound and the bouncing echoes."},
     }},
    {"ChorusEffect",
     "vireon.chorus",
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
    {"FlangerEffect",
     "vireon.flanger",
     "Flanger",
     {
         {0, "rate_hz", "Rate", "Hz", 0.02f, 6.0f, 0.25f, KnobKind::Continuous,
          "How fast the sweep cycles."},
         {1, "depth_ms", "Depth", "ms", 0.0f, 6.0f, 2.5f, KnobKind::Continuous,
          "How far the delay time wavers. More = a wider, more obvious sweep."},
         {2, "delay_ms", "Delay", "ms", 0.5f, 8.0f, 2.0f, KnobKind::Continuous,
          "The centre delay the wobble happens around. Shorter is a tighter, more flanging comb."},
         {3, "feedback", "Feedback", "%", 0.0f, 0.9f, 0.5f, KnobKind::Continuous,
          "Feeds the wobbled sound back in. A lot makes the metallic resonant sweep a flanger is "
          "known for."},
         {4, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
          "Balance between the original sound (0) and the flanged copies (1)."},
     }},
    {"PhaserEffect",
     "vireon.phaser",
     "Phaser",
     {
         {0, "rate_hz", "Rate", "Hz", 0.02f, 6.0f, 0.4f, KnobKind::Continuous,
          "How fast the notches sweep the spectrum."},
         {1, "depth", "Depth", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
          "How far the notches travel around the centre frequency. 0 = a fixed filter."},
         {2, "freq_hz", "Freq", "Hz", 100.0f, 8000.0f, 600.0f, KnobKind::Continuous,
          "The middle of the spectrum the notches swing around."},
         {3, "feedback", "Feedback", "%", 0.0f, 0.9f, 0.2f, KnobKind::Continuous,
          "Feeds the end of the chain back to the start. More = a sharper, more resonant sweep."},
         {4, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
          "Balance between the original sound (0) and the phase-notched copy (1)."},
     }},
    {"VibratoEffect",
     "vireon.vibrato",
     "Vibrato",
     {
         {0, "rate_hz", "Rate", "Hz", 0.02f, 20.0f, 0.5f, KnobKind::Continuous,
          "How fast the pitch wobble cycles. About 4 to 6 Hz is a natural voice or violin "
          "vibrato."},
         {1, "depth_ms", "Depth", "ms", 0.0f, 8.0f, 1.0f, KnobKind::Continuous,
          "How far the delay time rocks, and so how wide the pitch bend is. 0 is a clean "
          "pass-through; a few ms is a subtle, natural wobble."},
         {2, "waveform", "Waveform", "", 0.0f, 2.0f, 0.0f, KnobKind::Stepped,
          "The shape of the wobble: a smooth sine, a gentler triangle, or a hard square with no "
          "middle — the extreme wiggle."},
     }},
    {"TremoloEffect",
     "vireon.tremolo",
     "Tremolo",
     {
         {0, "rate", "Rate", "Hz", 0.1f, 20.0f, 5.0f, KnobKind::Continuous,
          "How quickly the volume wobbles each second."},
         {1, "depth", "Depth", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
          "How far the volume dips: 0% is unchanged, 100% reaches silence on every trough."},
         {2, "waveform", "Wave", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
          "The wobble shape: OFF is a smooth sine, ON is a hard square (on-off switching)."},
     }},
    {"AutoPanEffect",
     "vireon.autopan",
     "Auto-Pan",
     {
         {0, "rate", "Rate", "Hz", 0.1f, 20.0f, 5.0f, KnobKind::Continuous,
          "How quickly the sound sways from one side to the other each second."},
         {1, "depth", "Depth", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
          "How far it travels: 0% stays put in the centre, 100% swings fully from left to right."},
         {2, "waveform", "Wave", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
          "The sway shape: off is a smooth sine, on is a hard left↔right square switch."},
     }},
    {"RingModEffect",
     "vireon.ringmod",
     "Ring Mod",
     {
         {0, "frequency", "Frequency", "Hz", 20.0f, 20000.0f, 440.0f, KnobKind::Continuous,
          "The carrier tone that rings: the sound is multiplied by this frequency, like a bell or "
          "a telephone."},
         {1, "amount", "Amount", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
          "How much of the carrier rings through: 0% is the original sound, 100% is fully "
          "ring-modulated."},
     }},
    {"HaasEffect",
     "vireon.haas",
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
    {"UtilityEffect",
     "vireon.utility",
     "Utility",
     {
         {0, "level", "Level", "dB", -24.0f, 6.0f, 0.0f, KnobKind::Continuous,
          "How much louder or quieter the sound is (0 dB is unchanged)."},
         {1, "pan", "Pan", "", -1.0f, 1.0f, 0.0f, KnobKind::Continuous,
          "Balance: left (-1), centre (0) or right (+1). The middle leaves both sides unchanged."},
         {2, "width", "Width", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
          "Stereo width: 0% collapses the copy to mono (its middle), 100% keeps the full stereo."},
         {3, "phase", "Phase", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
          "Flip both channels' polarity at once (on), for the 'sounds thin / sums to silence' "
          "case."},
     }},
    {"DistortionEffect",
     "vireon.distortion",
     "Distortion",
     {
         {0, "drive_db", "Drive", "dB", 0.0f, 30.0f, 12.0f, KnobKind::Continuous,
          "How hard the sound is pushed into the shaper. More = a thicker, more distorted tone."},
         {1, "shape", "Shape", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
          "Soft (warm, smooth bent-over wave) to hard (sharp, buzzy, brighter) clipping."},
         {2, "tone_hz", "Tone", "Hz", 200.0f, 20000.0f, 6000.0f, KnobKind::Continuous,
          "How dark the distorted copy is: a low-pass cut on the wet sound. Lower = warmer."},
         {3, "mix", "Mix", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
          "Balance between the original sound (0) and the distorted copy (1)."},
         {4, "oversample", "Oversample", "x", 1.0f, 4.0f, 1.0f, KnobKind::Stepped,
          "Bend the sound at a higher rate so the harsh buzz that distortion creates above the top "
          "of the range is filtered out instead of folding back down. 1x is off; 4x is the "
          "cleanest and costs the most."},
     }},
    {"SaturatorEffect",
     "vireon.saturator",
     "Saturator",
     {
         {0, "drive_db", "Drive", "dB", 0.0f, 30.0f, 12.0f, KnobKind::Continuous,
          "How hard the sound is pushed into the saturating curve. More is thicker, warmer "
          "colouring; 0 dB is almost clean."},
         {1, "asym", "Asymmetry", "", 0.0f, 1.0f, 0.3f, KnobKind::Continuous,
          "How uneven the curve is between the top and bottom of the wave. 0 is a symmetric (even, "
          "open) bend; more adds the warm even harmonics."},
         {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
          "Balance between the dry sound and the saturated copy. 0 is a clean pass-through; 1 is "
          "fully saturated."},
         {3, "oversample", "Oversample", "x", 1.0f, 4.0f, 1.0f, KnobKind::Stepped,
          "Bend the sound at a higher rate so the harsh buzz saturation creates above the top of "
          "the range is filtered out instead of folding back down. 1x is off; 4x is the cleanest "
          "and costs the most."},
     }},
    {"WavefolderEffect",
     "vireon.wavefolder",
     "Wavefolder",
     {
         {0, "drive_db", "Drive", "dB", 0.0f, 24.0f, 6.0f, KnobKind::Continuous,
          "How hard the sound is pushed into the folder. More makes the harmonics jump out."},
         {1, "fold", "Fold", "", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
          "How many times the wave bounces before it gives up. A little adds warmth; a lot gets "
          "aggressively buzzy."},
         {2, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
          "Balance between the original sound (0) and the folded copy (1)."},
         {3, "oversample", "Oversample", "x", 1.0f, 4.0f, 1.0f, KnobKind::Stepped,
          "Fold the sound at a higher rate so the harsh buzz folding creates above the top of the "
          "range is filtered out instead of folding back down. 1x is off; 4x is the cleanest and "
          "costs the most."},
     }},
    {"BitCrusherEffect",
     "vireon.bitcrusher",
     "Bit Crusher",
     {
         {0, "bits", "Bits", "bit", 2.0f, 16.0f, 8.0f, KnobKind::Continuous,
          "How many bits each wet sample is squashed to. Lower = grittier, noisier detail."},
         {1, "decimate", "Decimate", "x", 1.0f, 16.0f, 2.0f, KnobKind::Continuous,
          "How many samples each one is held for. Higher = more aliasing and buzz."},
         {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
          "Balance between the original sound (0) and the crushed copy (1)."},
     }},
    {"StutterEffect",
     "vireon.stutter",
     "Stutter",
     {
         {0, "rate_hz", "Rate", "Hz", 0.5f, 16.0f, 4.0f, KnobKind::Continuous,
          "How often each second the stutter re-grabs a fresh slice. Faster is a tighter, more "
          "frantic chop."},
         {1, "length", "Length", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
          "How long the repeated slice is, relative to the slice length. Short is a tap; long "
          "holds longer before re-grabbing."},
         {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
          "Balance between the dry sound and the stuttered copy. 0 is a clean pass-through; 1 is "
          "the full glitch."},
     }},
    {"GranularDelayEffect",
     "vireon.granular",
     "Granular Delay",
     {
         {0, "time_ms", "Time", "ms", 20.0f, 2000.0f, 350.0f, KnobKind::Continuous,
          "How far back in the sound each grain is taken from. Short is a stutter, long is a "
          "drifting cloud."},
         {1, "size_ms", "Size", "ms", 5.0f, 500.0f, 120.0f, KnobKind::Continuous,
          "How long each little grain lasts. Short grains are dusty and bright; long grains are "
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
    {"OctaverEffect",
     "vireon.octave",
     "Octaver",
     {
         {0, "sub_level", "Sub Level", "%", 0.0f, 1.0f, 0.7f, KnobKind::Continuous,
          "How loud the octave-down sub is against the dry note. 0 adds no sub at all."},
         {1, "tone", "Tone", "", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
          "The shape of the sub: round and sine-like at the low end, lean and square at the high "
          "end."},
         {2, "mix", "Mix", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
          "Balance between the dry sound and the sub-added copy. 0 is a clean pass-through; 1 is "
          "fully subbed."},
     }},
    {"PitchShifterEffect",
     "vireon.pitchshifter",
     "Pitch Shifter",
     {
         {0, "cents", "Cents", "ct", -1200.0f, 1200.0f, 0.0f, KnobKind::Continuous,
          "How far to move the pitch. 100 cents is one semitone; a few cents thickens a sound "
          "without changing the note."},
         {1, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
          "Balance between the original sound (0) and the shifted copy (1)."},
     }},
    {"VocoderEffect",
     "vireon.vocoder",
     "Vocoder",
     {
         {0, "vowel", "Vowel", "", 0.0f, 1.0f, 0.0f, KnobKind::Continuous,
          "Which vowel shape is imposed on the sound. Sweeping it is the classic talking-robot "
          "effect."},
         {1, "bands", "Bands", "", 4.0f, 12.0f, 12.0f, KnobKind::Stepped,
          "How many slices the sound is split into. More slices = clearer words, fewer = a "
          "coarser, buzzier robot."},
         {2, "response", "Response", "ms", 5.0f, 200.0f, 40.0f, KnobKind::Continuous,
          "How quickly the shape follows the sound. Fast is choppy and speech-like; slow is smooth "
          "and pad-like."},
         {3, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
          "Balance between the original sound (0) and the vocoded one (1)."},
     }},
};

// ASSERT is used where the following lines depend on the result, and EXPECT elsewhere, so one run
// lists every differing field of a table instead of stopping at the first.
TEST(Effects2KnobTables, EveryRowAsPublished) {
    // The loop below walks the makers, so by itself it would not notice an entry here that has no
    // effect. Equal counts close that gap as long as the type ids are distinct: with 20 on each
    // side and every effect finding its entry, none is left over. A new effect therefore needs
    // both a maker and an entry.
    ASSERT_EQ(kExpected.size(), test2::effects2_makers().size());
    for (test2::EffectMaker make : test2::effects2_makers()) {
        // A new instance for each maker, neither prepared nor given a knob value, so the value
        // check at the end of the row loop sees what the constructor left.
        const auto fx = make();
        // Starts as null for every effect, so a failed search can't carry on with the entry of the
        // effect before it. The pointer stays valid because kExpected is never changed after it is
        // built.
        const ExpectedDevice* expected = nullptr;
        // A plain scan without an early exit: if two entries had the same id, the later one would
        // win. strcmp compares the characters; comparing the pointers would only tell whether both
        // are the same literal in memory.
        for (const ExpectedDevice& d : kExpected)
            if (std::strcmp(d.typeId, fx->typeId()) == 0) expected = &d;
        // Leaves the test before the null pointer is read below. The effects after this one are
        // then not compared in that run, so mend a missing entry first and run again.
        ASSERT_NE(expected, nullptr) << fx->typeId();
        EXPECT_STREQ(fx->displayName(), expected->displayName);
        // Holds for the whole group, so there is no column for it in ExpectedDevice. An effect
        // that takes a sidechain would need one, or a place outside this list.
        EXPECT_FALSE(fx->supportsSidechain()) << fx->typeId();
        const auto specs = fx->knobs.specs();
        // Must come before the row loop, which indexes the expected vector by the effect's row
        // count, and operator[] checks no bounds. A third row on the Pitch Shifter, say, stops
        // here at 3 against 2 instead of reading past the end.
        ASSERT_EQ(specs.size(), expected->knobs.size()) << fx->typeId();
        // Rows are paired by position and not searched by id, so two swapped rows fail even though
        // the table still holds the same knobs.
        for (size_t i = 0; i < specs.size(); ++i) {
            const KnobSpec& a = specs[i];
            const KnobSpec& e = expected->knobs[i];
            // Names the row in each message. The second row of the Delay reads "vireon.delay row
            // 1", counted from zero like the index field; without it a failed range would show
            // only two numbers.
            const std::string where = std::string(fx->typeId()) + " row " + std::to_string(i);
            // The expected indices count up from 0 in every entry, so this also proves that a
            // row's index equals its place in the table. The value check below relies on that when
            // it passes i as the knob index.
            EXPECT_EQ(a.index, e.index) << where;
            // Similar knobs have different ids on different effects: the Chorus has rate_hz where
            // the Tremolo has rate, and the Flanger has depth_ms where the Phaser has depth.
            // Making them uniform would change the keys that saved files hold. EXPECT_STREQ
            // compares characters, and a null pointer on one side only counts as a difference.
            EXPECT_STREQ(a.id, e.id) << where;
            // Labels are free to differ from the id and from each other: the id waveform is
            // labelled Waveform on the Vibrato but Wave on the Tremolo and the Auto-Pan.
            EXPECT_STREQ(a.label, e.label) << where;
            EXPECT_STREQ(a.unit, e.unit) << where;
            // Exact float comparison is right here, because both sides should be the same constant
            // with no arithmetic in between. A limit computed at run time could differ in the last
            // bit and fail.
            EXPECT_EQ(a.min, e.min) << where;
            // The limits belong to each effect even where the id is the same: feedback ends at
            // 0.95 on the Delay, 0.9 on the Ping-Pong Delay and 0.5 on the Chorus.
            EXPECT_EQ(a.max, e.max) << where;
            // Checks the default that the table states; the last line of the loop checks the value
            // the knob really starts with. The two can drift apart, so both are needed.
            EXPECT_EQ(a.defaultValue, e.defaultValue) << where;
            // The range alone does not tell the kind. Depth and waveform of the Tremolo both run
            // from 0 to 1, but one is Continuous and the other a Toggle, while the Vibrato's
            // waveform is Stepped from 0 to 2.
            EXPECT_EQ(a.kind, e.kind) << where;
            // Adjacent literals are joined by the compiler, so where a text is wrapped here makes
            // no difference, but a space lost at a join does. A few texts hold characters outside
            // ASCII, such as the dash in the Vibrato's waveform and the arrow in the Auto-Pan's;
            // they are compared byte by byte, so both source files need the same encoding.
            EXPECT_STREQ(a.description, e.description) << where;
            // Reads the live value through the knob index, not the table. For the first Delay row,
            // value(0) must already be 350 before anything sets it.
            EXPECT_EQ(fx->knobs.value(static_cast<uint32_t>(i)), e.defaultValue) << where;
        }
    }
}

} // namespace
} // namespace vireon::engine
