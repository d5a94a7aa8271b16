/*
 * Turns a constant table of factory presets into preset objects and hands them out as one shared
 * list. Each table row names an effect, a preset, up to three tags and up to twelve knob values,
 * with null marking the places left over. The builder walks the rows in order, drops the null
 * places, and passes the rest to a small helper that fills in the fields common to all factory
 * presets. The list is built on the first request and then kept, so later calls return the same
 * objects.
 */
#include "engine/effects/effect_catalogue.h"

#include <array>
#include <cstddef>
#include <utility>

namespace vireon::engine {

namespace effect_catalogue_local {
namespace {

// A plain pair of literal pointer and number, so that the whole table can be constexpr and needs
// no allocation until the presets are built. A place left out of a row is zero-initialised, which
// gives a null id and a value of 0.
struct EffectKnobSetting {
    const char* id; // null when unused
    // In the knob's own unit and not normalised: time_ms 250 is 250 ms and threshold_db -18 is -18
    // dB, while a mix of 0.3 means 30 percent. The number is passed on without a range check here,
    // so a row has to keep to the range in the effect's knob table, such as 1 to 20 for low_ratio.
    double value;
};

// One factory preset; unused tags and knobs are null.
struct EffectPresetRow {
    // Has to equal the string that the effect's typeId returns, such as vireon.lookaheadlimiter or
    // vireon.transientshaper. The compiler does not compare the two, so a misspelt id still builds
    // and yields a preset that matches no effect.
    const char* device;
    // Not unique across the table: Telephone exists for the equaliser, the bit crusher and the
    // ring modulator. A lookup therefore needs the device as well as the name.
    const char* name;
    // A row may give fewer than three, as Slapback does with two, and the last place is then null.
    // A fourth tag in a row would not compile until this size is raised.
    std::array<const char*, 3> tags;
    // Twelve is exactly what the multiband compressor needs, as its rows set all of its knobs.
    // Such a row has no null place at the end, so a reader has to stop at the array's size and
    // cannot wait for a terminator. An effect with more knobs to set needs a larger size here,
    // which also grows the rows of the other effects.
    std::array<EffectKnobSetting, 12> knobs;
};

// The factory presets, grouped by effect.
// clang-format off
constexpr EffectPresetRow kEffectPresetRows[] = {
    {"vireon.delay", "Slapback", {"delay", "short"},
     {{{"time_ms", 90}, {"feedback", 0.15}, {"mix", 0.28}, {"ping_pong", 0}, {"tone_hz", 6000}}}},
    {"vireon.delay", "Eighth Echo", {"delay", "rhythmic"},
     {{{"time_ms", 250}, {"feedback", 0.35}, {"mix", 0.3}, {"ping_pong", 0}, {"tone_hz", 8000}}}},
    {"vireon.delay", "Dotted Ping", {"delay", "stereo"},
     {{{"time_ms", 375}, {"feedback", 0.45}, {"mix", 0.3}, {"ping_pong", 1}, {"tone_hz", 7000}}}},
    {"vireon.delay", "Tape Long", {"delay", "long", "dark"},
     {{{"time_ms", 520}, {"feedback", 0.55}, {"mix", 0.35}, {"ping_pong", 0}, {"tone_hz", 3500}}}},
    {"vireon.reverb", "Small Room", {"reverb", "short"},
     {{{"room_size", 0.25}, {"damping", 0.6}, {"width", 0.8}, {"mix", 0.2}, {"predelay_ms", 0}}}},
    {"vireon.reverb", "Bright Plate", {"reverb", "bright"},
     {{{"room_size", 0.5}, {"damping", 0.2}, {"width", 1}, {"mix", 0.28}, {"predelay_ms", 10}}}},
    {"vireon.reverb", "Big Hall", {"reverb", "long"},
     {{{"room_size", 0.8}, {"damping", 0.45}, {"width", 1}, {"mix", 0.3}, {"predelay_ms", 25}}}},
    {"vireon.reverb", "Cathedral", {"reverb", "huge"},
     {{{"room_size", 0.95}, {"damping", 0.55}, {"width", 1}, {"mix", 0.38}, {"predelay_ms", 40}}}},
    {"vireon.eq", "Warm", {"eq", "warm"},
     {{{"low_freq", 100}, {"low_gain", 3}, {"mid2_freq", 3000}, {"mid2_gain", -2}, {"high_freq", 9000}, {"high_gain", -3}}}},
    {"vireon.eq", "Bright", {"eq", "bright"},
     {{{"low_freq", 90}, {"low_gain", -1}, {"mid2_freq", 3500}, {"mid2_gain", 2}, {"high_freq", 8000}, {"high_gain", 4}}}},
    {"vireon.eq", "Telephone", {"eq", "effect"},
     {{{"low_freq", 400}, {"low_gain", -18}, {"mid1_freq", 1000}, {"mid1_gain", 6}, {"high_freq", 3000}, {"high_gain", -18}}}},
    {"vireon.eq", "Low Cut", {"eq", "clean-up"},
     {{{"low_freq", 120}, {"low_gain", -18}}}},
    {"vireon.compressor", "Gentle Glue", {"compressor", "gentle"},
     {{{"threshold_db", -18}, {"ratio", 2}, {"attack_ms", 30}, {"release_ms", 200}, {"makeup_db", 2}, {"mix", 1}}}},
    {"vireon.compressor", "Punch", {"compressor", "punchy"},
     {{{"threshold_db", -20}, {"ratio", 4}, {"attack_ms", 5}, {"release_ms", 100}, {"makeup_db", 4}, {"mix", 1}}}},
    {"vireon.compressor", "Squash", {"compressor", "heavy"},
     {{{"threshold_db", -30}, {"ratio", 10}, {"attack_ms", 1}, {"release_ms", 60}, {"makeup_db", 8}, {"mix", 0.8}}}},
    {"vireon.compressor", "Transparent", {"compressor", "subtle", "clean"},
     {{{"threshold_db", -12}, {"ratio", 1.5}, {"attack_ms", 40}, {"release_ms", 300}, {"makeup_db", 0}, {"mix", 0.7}}}},
    {"vireon.chorus", "Subtle", {"chorus", "subtle"},
     {{{"rate_hz", 0.3}, {"depth_ms", 1.5}, {"delay_ms", 10}, {"feedback", 0}, {"mix", 0.2}}}},
    {"vireon.chorus", "Wide Ensemble", {"chorus", "wide"},
     {{{"rate_hz", 0.6}, {"depth_ms", 4}, {"delay_ms", 14}, {"feedback", 0.1}, {"mix", 0.45}}}},
    {"vireon.chorus", "Retro Chorus", {"chorus", "classic"},
     {{{"rate_hz", 1.1}, {"depth_ms", 5}, {"delay_ms", 8}, {"feedback", 0.15}, {"mix", 0.5}}}},
    {"vireon.chorus", "Vibrato", {"chorus", "vibrato"},
     {{{"rate_hz", 5}, {"depth_ms", 6}, {"delay_ms", 4}, {"feedback", 0}, {"mix", 1}}}},
    {"vireon.flanger", "Jet Sweep", {"flanger", "classic"},
     {{{"rate_hz", 0.2}, {"depth_ms", 3}, {"delay_ms", 1.5}, {"feedback", 0.5}, {"mix", 0.5}}}},
    {"vireon.flanger", "Subtle Flange", {"flanger", "subtle"},
     {{{"rate_hz", 0.5}, {"depth_ms", 1.5}, {"delay_ms", 2.5}, {"feedback", 0.2}, {"mix", 0.3}}}},
    {"vireon.flanger", "Metallic", {"flanger", "metallic"},
     {{{"rate_hz", 0.8}, {"depth_ms", 4}, {"delay_ms", 1}, {"feedback", 0.75}, {"mix", 0.6}}}},
    {"vireon.flanger", "Tape Flange", {"flanger", "vinyl", "tape"},
     {{{"rate_hz", 1.2}, {"depth_ms", 2}, {"delay_ms", 2}, {"feedback", 0.35}, {"mix", 0.45}}}},
    {"vireon.phaser", "Warm Phaser", {"phaser", "warm"},
     {{{"rate_hz", 0.3}, {"depth", 0.5}, {"freq_hz", 700}, {"feedback", 0.2}, {"mix", 0.5}}}},
    {"vireon.phaser", "Slow Swirl", {"phaser", "slow"},
     {{{"rate_hz", 0.1}, {"depth", 0.7}, {"freq_hz", 500}, {"feedback", 0.1}, {"mix", 0.5}}}},
    {"vireon.phaser", "Deep Phase", {"phaser", "deep"},
     {{{"rate_hz", 0.6}, {"depth", 0.9}, {"freq_hz", 900}, {"feedback", 0.4}, {"mix", 0.55}}}},
    {"vireon.phaser", "Fishtail", {"phaser", "psychedelic"},
     {{{"rate_hz", 0.9}, {"depth", 0.7}, {"freq_hz", 600}, {"feedback", 0.6}, {"mix", 0.6}}}},
    {"vireon.distortion", "Warm Crunch", {"distortion", "warm"},
     {{{"drive_db", 10}, {"shape", 0.25}, {"tone_hz", 8000}, {"mix", 0.5}}}},
    {"vireon.distortion", "Clean High-Gain", {"distortion", "clean", "oversampled"},
     {{{"drive_db", 22}, {"shape", 0.7}, {"tone_hz", 9000}, {"mix", 1}, {"oversample", 4}}}},
    {"vireon.saturator", "Clean Warmth", {"saturator", "clean", "oversampled"},
     {{{"drive_db", 14}, {"asym", 0.3}, {"mix", 0.7}, {"oversample", 4}}}},
    {"vireon.wavefolder", "Clean Fold", {"wavefolder", "clean", "oversampled"},
     {{{"drive_db", 12}, {"fold", 0.6}, {"mix", 1}, {"oversample", 4}}}},
    {"vireon.distortion", "Fat Overdrive", {"distortion", "overdrive"},
     {{{"drive_db", 16}, {"shape", 0.5}, {"tone_hz", 5000}, {"mix", 0.7}}}},
    {"vireon.distortion", "Fuzz", {"distortion", "fuzz", "hard"},
     {{{"drive_db", 26}, {"shape", 1}, {"tone_hz", 3000}, {"mix", 0.8}}}},
    {"vireon.distortion", "Keep It Clean", {"distortion", "subtle", "transparent"},
     {{{"drive_db", 4}, {"shape", 0.1}, {"tone_hz", 15000}, {"mix", 0.3}}}},
    {"vireon.bitcrusher", "Lo-Fi", {"bitcrusher", "lofi"},
     {{{"bits", 8}, {"decimate", 2}, {"mix", 0.6}}}},
    {"vireon.bitcrusher", "8-Bit", {"bitcrusher", "8bit", "vintage"},
     {{{"bits", 4}, {"decimate", 2}, {"mix", 0.7}}}},
    {"vireon.bitcrusher", "Telephone", {"bitcrusher", "phone", "vocal"},
     {{{"bits", 6}, {"decimate", 4}, {"mix", 0.8}}}},
    {"vireon.bitcrusher", "Downsample Smear", {"bitcrusher", "aliased", "glitch"},
     {{{"bits", 10}, {"decimate", 12}, {"mix", 0.5}}}},
    {"vireon.utility", "Level", {"utility", "gain"},
     {{{"level", 0}, {"pan", 0}, {"width", 1}, {"phase", 0}}}},
    {"vireon.utility", "+6 dB", {"utility", "gain", "boost"},
     {{{"level", 6}, {"pan", 0}, {"width", 1}, {"phase", 0}}}},
    {"vireon.utility", "Mono", {"utility", "mono"},
     {{{"level", 0}, {"pan", 0}, {"width", 0}, {"phase", 0}}}},
    {"vireon.tremolo", "Slow Pulse", {"tremolo", "slow"},
     {{{"rate", 1}, {"depth", 0.5}, {"waveform", 0}}}},
    {"vireon.tremolo", "Classic Wobble", {"tremolo", "vibrato-like"},
     {{{"rate", 5}, {"depth", 0.6}, {"waveform", 0}}}},
    {"vireon.tremolo", "Tremolo Chop", {"tremolo", "square", "stutter"},
     {{{"rate", 8}, {"depth", 0.8}, {"waveform", 1}}}},
    {"vireon.autopan", "Slow Drift", {"autopan", "slow", "ambient"},
     {{{"rate", 0.15}, {"depth", 0.6}, {"waveform", 0}}}},
    {"vireon.autopan", "Stereo Swing", {"autopan", "wide"},
     {{{"rate", 0.4}, {"depth", 0.8}, {"waveform", 0}}}},
    {"vireon.autopan", "Hard Left-Right", {"autopan", "square", "effect"},
     {{{"rate", 1.5}, {"depth", 1}, {"waveform", 1}}}},
    {"vireon.ringmod", "Telephone", {"ringmod", "voice", "telephone"},
     {{{"frequency", 1850}, {"amount", 0.8}}}},
    {"vireon.ringmod", "Bell Chime", {"ringmod", "bell", "metallic"},
     {{{"frequency", 440}, {"amount", 0.35}}}},
    {"vireon.ringmod", "Sci-Fi Robot", {"ringmod", "robot", "sfx"},
     {{{"frequency", 880}, {"amount", 0.6}}}},
    {"vireon.autofilter", "Slow Wobble", {"autofilter", "wobble", "lfo"},
     {{{"cutoff", 400}, {"resonance", 0.6}, {"rate", 0.5}, {"depth", 2}, {"envelope", 0}}}},
    {"vireon.autofilter", "Filter LFO", {"autofilter", "lfo", "sweep"},
     {{{"cutoff", 800}, {"resonance", 0.4}, {"rate", 1.5}, {"depth", 2.5}, {"envelope", 0}}}},
    {"vireon.autofilter", "Bass Pump", {"autofilter", "wobble", "bass"},
     {{{"cutoff", 200}, {"resonance", 0.7}, {"rate", 0.25}, {"depth", 1}, {"envelope", 0.8}}}},
    {"vireon.autofilter", "Vocal Swell", {"autofilter", "envelope", "vocal"},
     {{{"cutoff", 1500}, {"resonance", 0.3}, {"rate", 0.8}, {"depth", 1.5}, {"envelope", 1.5}}}},
    {"vireon.expander", "Gently Tighten", {"expander", "gentle"},
     {{{"threshold_db", -45}, {"ratio", 2}, {"range_db", -30}, {"attack_ms", 8}, {"release_ms", 200}}}},
    {"vireon.expander", "Drum Bus Tighten", {"expander", "drums", "bus"},
     {{{"threshold_db", -30}, {"ratio", 3}, {"range_db", -45}, {"attack_ms", 3}, {"release_ms", 120}}}},
    {"vireon.expander", "Room Control", {"expander", "room", "noise"},
     {{{"threshold_db", -55}, {"ratio", 4}, {"range_db", -60}, {"attack_ms", 15}, {"release_ms", 300}}}},
    {"vireon.lookaheadlimiter", "Transparent Safety", {"limiter", "safety", "master"},
     {{{"threshold_db", -3}, {"ceiling_db", -1}, {"lookahead_ms", 3}, {"release_ms", 150}, {"mix", 1}}}},
    {"vireon.lookaheadlimiter", "Sub Tamer", {"limiter", "sub", "bass"},
     {{{"threshold_db", -12}, {"ceiling_db", -1}, {"lookahead_ms", 5}, {"release_ms", 250}, {"mix", 1}}}},
    {"vireon.lookaheadlimiter", "Drum Bus Control", {"limiter", "drums", "bus"},
     {{{"threshold_db", -8}, {"ceiling_db", -2}, {"lookahead_ms", 2}, {"release_ms", 60}, {"mix", 1}}}},
    {"vireon.convolutionreverb", "Big Room", {"reverb", "convolution", "room"},
     {{{"mix", 1}, {"level_db", 0}, {"predelay_ms", 20}, {"width", 1}, {"tail_trim", 1}}}},
    {"vireon.convolutionreverb", "Tight Space", {"reverb", "convolution", "small"},
     {{{"mix", 1}, {"level_db", -2}, {"predelay_ms", 0}, {"width", 0.8}, {"tail_trim", 0.3}}}},
    {"vireon.convolutionreverb", "Clear Plate", {"reverb", "convolution", "plate"},
     {{{"mix", 1}, {"level_db", -1}, {"predelay_ms", 60}, {"width", 1}, {"tail_trim", 0.6}}}},
    {"vireon.multibandcompressor", "Glue the Mix", {"multiband", "mix", "glue"},
     {{{"low_threshold_db", -26}, {"low_ratio", 2}, {"mid_threshold_db", -20}, {"mid_ratio", 1.5}, {"high_threshold_db", -22}, {"high_ratio", 1.5}, {"crossover_low_hz", 220}, {"crossover_high_hz", 3200}, {"attack_ms", 15}, {"release_ms", 180}, {"makeup_db", 2}, {"mix", 1}}}},
    {"vireon.multibandcompressor", "Firm Bass", {"multiband", "bass", "low"},
     {{{"low_threshold_db", -30}, {"low_ratio", 4}, {"mid_threshold_db", -14}, {"mid_ratio", 1}, {"high_threshold_db", -14}, {"high_ratio", 1}, {"crossover_low_hz", 180}, {"crossover_high_hz", 3000}, {"attack_ms", 20}, {"release_ms", 220}, {"makeup_db", 2.5}, {"mix", 1}}}},
    {"vireon.multibandcompressor", "Tame the Top", {"multiband", "high", "harsh"},
     {{{"low_threshold_db", -12}, {"low_ratio", 1}, {"mid_threshold_db", -16}, {"mid_ratio", 1.2}, {"high_threshold_db", -26}, {"high_ratio", 4}, {"crossover_low_hz", 240}, {"crossover_high_hz", 4000}, {"attack_ms", 5}, {"release_ms", 120}, {"makeup_db", 1}, {"mix", 1}}}},
    {"vireon.deesser", "Vocal S", {"deesser", "vocal", "sibilance"},
     {{{"frequency_hz", 6500}, {"threshold_db", -32}, {"ratio", 4}, {"range_db", -18}, {"release_ms", 60}, {"mix", 1}}}},
    {"vireon.deesser", "Gentle Hiss", {"deesser", "gentle"},
     {{{"frequency_hz", 7500}, {"threshold_db", -40}, {"ratio", 2}, {"range_db", -10}, {"release_ms", 120}, {"mix", 1}}}},
    {"vireon.deesser", "Hard S Control", {"deesser", "hard", "vocal"},
     {{{"frequency_hz", 5500}, {"threshold_db", -28}, {"ratio", 8}, {"range_db", -30}, {"release_ms", 40}, {"mix", 1}}}},
    {"vireon.transientshaper", "Punchy Drums", {"transient", "drums", "punch"},
     {{{"attack_amount", 0.6}, {"sustain_amount", -0.2}, {"sensitivity", 0.45}, {"mix", 1}}}},
    {"vireon.transientshaper", "Tighten Kit", {"transient", "drums", "tight"},
     {{{"attack_amount", 0.3}, {"sustain_amount", -0.5}, {"sensitivity", 0.5}, {"mix", 1}}}},
    {"vireon.pitchshifter", "Octave Up", {"pitch", "octave", "shimmer"},
     {{{"cents", 1200}, {"mix", 1}}}},
    {"vireon.pitchshifter", "Octave Down", {"pitch", "octave", "sub"},
     {{{"cents", -1200}, {"mix", 1}}}},
    {"vireon.pitchshifter", "Fifth Up", {"pitch", "harmony", "fifth"},
     {{{"cents", 700}, {"mix", 1}}}},
    {"vireon.pitchshifter", "Thickener", {"pitch", "detune", "wide"},
     {{{"cents", 12}, {"mix", 0.5}}}},
    {"vireon.vocoder", "Robot Voice", {"vocoder", "robot", "vocal"},
     {{{"vowel", 0.25}, {"bands", 12}, {"response", 40}, {"mix", 1}}}},
    {"vireon.vocoder", "Talking Drums", {"vocoder", "drums", "rhythmic"},
     {{{"vowel", 0.5}, {"bands", 8}, {"response", 25}, {"mix", 1}}}},
    {"vireon.vocoder", "Slow Choir", {"vocoder", "pad", "choir"},
     {{{"vowel", 0.75}, {"bands", 12}, {"response", 150}, {"mix", 1}}}},
    {"vireon.granular", "Ambient Cloud", {"granular", "cloud", "ambient"},
     {{{"time_ms", 600}, {"size_ms", 200}, {"density", 25}, {"spray", 0.6}, {"pitch", 0}, {"feedback", 0.3}, {"mix", 0.5}}}},
    {"vireon.granular", "Shimmer", {"granular", "shimmer", "bright"},
     {{{"time_ms", 400}, {"size_ms", 80}, {"density", 60}, {"spray", 0.4}, {"pitch", 12}, {"feedback", 0.4}, {"mix", 0.4}}}},
    {"vireon.granular", "Tight Stutter", {"granular", "stutter", "rhythmic"},
     {{{"time_ms", 120}, {"size_ms", 30}, {"density", 40}, {"spray", 0}, {"pitch", 0}, {"feedback", 0}, {"mix", 0.6}}}},
    {"vireon.transientshaper", "Soften Pick", {"transient", "guitar", "soft"},
     {{{"attack_amount", -0.5}, {"sustain_amount", 0.2}, {"sensitivity", 0.5}, {"mix", 1}}}},
    {"vireon.gate", "Gentle Gate", {"gate", "gentle"},
     {{{"threshold_db", -55}, {"range_db", -18}, {"attack_ms", 5}, {"hold_ms", 80}, {"release_ms", 300}}}},
    {"vireon.gate", "Tight Drums", {"gate", "drums", "tight"},
     {{{"threshold_db", -35}, {"range_db", -80}, {"attack_ms", 0.5}, {"hold_ms", 20}, {"release_ms", 80}}}},
    {"vireon.gate", "Vocal Cleanup", {"gate", "vocal", "clean"},
     {{{"threshold_db", -45}, {"range_db", -30}, {"attack_ms", 10}, {"hold_ms", 120}, {"release_ms", 250}}}},
    {"vireon.gate", "Silence the Room", {"gate", "room", "noise"},
     {{{"threshold_db", -30}, {"range_db", -80}, {"attack_ms", 1}, {"hold_ms", 5}, {"release_ms", 60}}}},
    {"vireon.vibrato", "Classic Vibrato", {"vibrato", "vocal", "classic"},
     {{{"rate_hz", 5}, {"depth_ms", 1}, {"waveform", 0}}}},
    {"vireon.vibrato", "Slow Sing", {"vibrato", "gentle", "slow"},
     {{{"rate_hz", 4}, {"depth_ms", 0.6}, {"waveform", 0}}}},
    {"vireon.vibrato", "Square Wiggle", {"vibrato", "extreme", "square"},
     {{{"rate_hz", 6}, {"depth_ms", 2}, {"waveform", 2}}}},
    {"vireon.wavefolder", "Warm Fold", {"wavefolder", "warm", "soft"},
     {{{"drive_db", 6}, {"fold", 0.35}, {"mix", 0.6}}}},
    {"vireon.wavefolder", "Fizzy", {"wavefolder", "bright", "extreme"},
     {{{"drive_db", 18}, {"fold", 1}, {"mix", 0.8}}}},
    {"vireon.wavefolder", "Subtle Fold", {"wavefolder", "clean", "subtle"},
     {{{"drive_db", 3}, {"fold", 0.2}, {"mix", 0.35}}}},
    {"vireon.pingpong", "Bounce", {"pingpong", "classic"},
     {{{"time_ms", 300}, {"feedback", 0.4}, {"mix", 0.35}}}},
    {"vireon.pingpong", "Long Trail", {"pingpong", "long", "space"},
     {{{"time_ms", 700}, {"feedback", 0.7}, {"mix", 0.4}}}},
    {"vireon.pingpong", "Tight Slap", {"pingpong", "short", "slap"},
     {{{"time_ms", 120}, {"feedback", 0.2}, {"mix", 0.3}}}},
    {"vireon.limiter", "Master Glue", {"limiter", "master", "glue"},
     {{{"threshold_db", -8}, {"ceiling_db", -1}, {"release_ms", 120}, {"mix", 1}}}},
    {"vireon.limiter", "Peak Tamer", {"limiter", "gentle", "peaks"},
     {{{"threshold_db", -6}, {"ceiling_db", -3}, {"release_ms", 80}, {"mix", 1}}}},
    {"vireon.limiter", "Drum Slap", {"limiter", "drums", "glue"},
     {{{"threshold_db", -12}, {"ceiling_db", -2}, {"release_ms", 50}, {"mix", 1}}}},
    {"vireon.saturator", "Warm Tube", {"saturator", "warm", "tube"},
     {{{"drive_db", 10}, {"asym", 0.4}, {"mix", 0.5}}}},
    {"vireon.saturator", "Tape Touch", {"saturator", "tape", "gentle"},
     {{{"drive_db", 6}, {"asym", 0.2}, {"mix", 0.35}}}},
    {"vireon.saturator", "Valve Drive", {"saturator", "valve", "thick"},
     {{{"drive_db", 18}, {"asym", 0.6}, {"mix", 0.7}}}},
    {"vireon.comb", "Bell Resonance", {"comb", "bell", "metallic"},
     {{{"frequency_hz", 880}, {"feedback", 0.7}, {"damping", 0.3}, {"mix", 0.5}}}},
    {"vireon.comb", "Sub Ring", {"comb", "sub", "ring"},
     {{{"frequency_hz", 110}, {"feedback", 0.6}, {"damping", 0.5}, {"mix", 0.4}}}},
    {"vireon.comb", "Pluck Body", {"comb", "pluck", "karplus"},
     {{{"frequency_hz", 440}, {"feedback", 0.8}, {"damping", 0.6}, {"mix", 0.6}}}},
    {"vireon.stutter", "Vocal Chop", {"stutter", "vocal", "glitch"},
     {{{"rate_hz", 8}, {"length", 0.5}, {"mix", 0.6}}}},
    {"vireon.stutter", "Beat Slice", {"stutter", "rhythmic", "slice"},
     {{{"rate_hz", 4}, {"length", 0.4}, {"mix", 0.5}}}},
    {"vireon.stutter", "Fast Tremolo Chop", {"stutter", "chop", "fast"},
     {{{"rate_hz", 16}, {"length", 0.5}, {"mix", 0.7}}}},
    {"vireon.haas", "Stereo Lift", {"haas", "width", "stereo"},
     {{{"delay_ms", 12}, {"width", 0.8}, {"mix", 0.5}}}},
    {"vireon.haas", "Wide Mono", {"haas", "width", "mono"},
     {{{"delay_ms", 8}, {"width", 1}, {"mix", 0.6}}}},
    {"vireon.haas", "Gentle Spread", {"haas", "subtle", "width"},
     {{{"delay_ms", 5}, {"width", 0.5}, {"mix", 0.4}}}},
    {"vireon.octave", "Bass Sub", {"octave", "sub", "bass"},
     {{{"sub_level", 0.8}, {"tone", 0.5}, {"mix", 0.7}}}},
    {"vireon.octave", "Round Sub", {"octave", "sub", "round"},
     {{{"sub_level", 0.7}, {"tone", 0}, {"mix", 0.6}}}},
    {"vireon.octave", "Lean Sub", {"octave", "sub", "square"},
     {{{"sub_level", 0.6}, {"tone", 1}, {"mix", 0.5}}}},
};
// clang-format on

} // namespace
} // namespace effect_catalogue_local

// Assembles one preset from its own data plus the values that factory presets share. Tags and
// knobs are taken by value, so a caller that is done with its containers can move them in and no
// strings are copied, while a caller that passes a named container without moving keeps its own
// copy intact.
EffectPreset make_effect_preset(const char* deviceId, const char* name,
                                std::vector<std::string> tags,
                                std::map<std::string, double> knobs) {
    EffectPreset preset;
    preset.deviceId = deviceId;
    // The same for each preset made here, so the number does not tell two presets of one device
    // apart; the name does that.
    preset.number = 1;
    preset.name = name;
    preset.author = "Vireon";
    // The parameters belong to this function and are not read again afterwards, so their contents
    // can be handed over instead of copied.
    preset.tags = std::move(tags);
    preset.knobs = std::move(knobs);
    return preset;
}

// Appends to the list and leaves what is already in it untouched. A second call on the same list
// would therefore add the whole set again, which is why the accessor below calls it once on an
// empty vector. Presets come out in table order. Rows of one device are not always next to each
// other, since distortion rows stand on both sides of a saturator and a wavefolder row, so code
// that wants one effect's presets has to compare the device id and not rely on a contiguous range.
void build_builtin_effect_presets(std::vector<EffectPreset>& out) {
    using namespace effect_catalogue_local;
    // Counts the entries already present as well, so the loop can append one preset per row
    // without the vector growing and moving its elements on the way.
    out.reserve(out.size() + std::size(kEffectPresetRows));
    for (const EffectPresetRow& row : kEffectPresetRows) {
        // Fresh containers for each row, so nothing from one preset leaks into the next and both
        // can be moved away at the end of the pass.
        std::vector<std::string> tags;
        // Each place is tested for null, because building a string from a null pointer is
        // undefined behaviour. A row with the tags eq and warm gives a list of exactly two
        // strings, with no empty third one.
        for (const char* tag : row.tags)
            if (tag != nullptr) tags.emplace_back(tag);
        // Keyed by knob id, so the entries end up sorted by id and the order written in the row is
        // lost. A preset holds only the knobs its row names: Low Cut of the equaliser yields two
        // entries, low_freq and low_gain, and other knobs are absent from the map instead of being
        // stored as 0.
        std::map<std::string, double> knobs;
        // The test is on the id and not on the value, so a deliberate 0 such as ping_pong 0 or
        // feedback 0 is kept. If a row named the same knob twice, emplace would keep the first
        // value and silently ignore the second.
        for (const EffectKnobSetting& knob : row.knobs)
            if (knob.id != nullptr) knobs.emplace(knob.id, knob.value);
        // The device and name pointers refer to string literals in the table, which live as long
        // as the program. The two containers are given up here and are not used again in this
        // pass.
        out.push_back(make_effect_preset(row.device, row.name, std::move(tags), std::move(knobs)));
    }
}

// Gives read-only access to the shared list. The reference stays valid until static objects are
// destroyed at program exit, so callers can hold on to it or to elements in it without copying;
// the vector is not changed after it has been built.
const std::vector<EffectPreset>& builtin_effect_presets() {
    // A function-local static is initialised when control first reaches it, and C++ makes other
    // threads that arrive meanwhile wait for the result. That first call pays for all the
    // allocations, while later ones only return the reference, so it is better made outside
    // time-critical code such as audio processing. If an allocation throws, the static counts as
    // not initialised and the next call tries again.
    static const std::vector<EffectPreset> presets = [] {
        std::vector<EffectPreset> all;
        // Filling a local vector first lets the static be const from the start, as the builder
        // needs a list it can change.
        build_builtin_effect_presets(all);
        return all;
    }();
    return presets;
}

} // namespace vireon::engine
