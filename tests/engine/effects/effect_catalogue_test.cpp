/*
 * Checks the built-in effect catalogue and its presets against hand-written lists, then checks
 * that the stored data works on real devices. The first tests compare ids, names, tags and chosen
 * knob values with literals. The loading test finds a factory by each preset's deviceId, makes a
 * fresh device, sets its knobs and renders noise through it. The last test ties the catalogue to
 * the device registry by lookup and by count. Adding or moving an effect or preset therefore means
 * updating the lists here together with the counts 33 and 114.
 */
#include "effect_registry.h"
#include "signal_test_support.h"

#include "engine/effects/effect_catalogue.h"
#include "engine/instruments/device_registry.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vireon::engine::testing {
namespace {

// Position matters: the list is compared as a whole vector, so swapping two ids fails just as a
// missing one does.
const std::vector<std::string> kCatalogueOrder = {
    "vireon.delay",
    "vireon.reverb",
    "vireon.eq",
    "vireon.compressor",
    "vireon.convolutionreverb",
    "vireon.multibandcompressor",
    "vireon.deesser",
    "vireon.transientshaper",
    "vireon.chorus",
    "vireon.flanger",
    "vireon.phaser",
    "vireon.distortion",
    "vireon.bitcrusher",
    "vireon.utility",
    "vireon.tremolo",
    "vireon.autopan",
    "vireon.ringmod",
    "vireon.autofilter",
    "vireon.gate",
    "vireon.expander",
    "vireon.vibrato",
    "vireon.wavefolder",
    "vireon.pingpong",
    "vireon.limiter",
    "vireon.lookaheadlimiter",
    "vireon.saturator",
    "vireon.comb",
    "vireon.stutter",
    "vireon.haas",
    "vireon.octave",
    "vireon.pitchshifter",
    "vireon.vocoder",
    "vireon.granular",
};

// Rows follow the preset vector, not groups by effect. Distortion's "Clean High-Gain" is followed
// by a saturator and a wavefolder preset before "Fat Overdrive", and "Soften Pick" comes long
// after the other two transient shaper rows. Sorting this list by effect would break the
// comparison.
const std::vector<std::pair<std::string, std::string>> kPresetOrder = {
    {"vireon.delay", "Slapback"},
    {"vireon.delay", "Eighth Echo"},
    {"vireon.delay", "Dotted Ping"},
    {"vireon.delay", "Tape Long"},
    {"vireon.reverb", "Small Room"},
    {"vireon.reverb", "Bright Plate"},
    {"vireon.reverb", "Big Hall"},
    {"vireon.reverb", "Cathedral"},
    {"vireon.eq", "Warm"},
    {"vireon.eq", "Bright"},
    {"vireon.eq", "Telephone"},
    {"vireon.eq", "Low Cut"},
    {"vireon.compressor", "Gentle Glue"},
    {"vireon.compressor", "Punch"},
    {"vireon.compressor", "Squash"},
    {"vireon.compressor", "Transparent"},
    {"vireon.chorus", "Subtle"},
    {"vireon.chorus", "Wide Ensemble"},
    {"vireon.chorus", "Retro Chorus"},
    {"vireon.chorus", "Vibrato"},
    {"vireon.flanger", "Jet Sweep"},
    {"vireon.flanger", "Subtle Flange"},
    {"vireon.flanger", "Metallic"},
    {"vireon.flanger", "Tape Flange"},
    {"vireon.phaser", "Warm Phaser"},
    {"vireon.phaser", "Slow Swirl"},
    {"vireon.phaser", "Deep Phase"},
    {"vireon.phaser", "Fishtail"},
    {"vireon.distortion", "Warm Crunch"},
    {"vireon.distortion", "Clean High-Gain"},
    {"vireon.saturator", "Clean Warmth"},
    {"vireon.wavefolder", "Clean Fold"},
    {"vireon.distortion", "Fat Overdrive"},
    {"vireon.distortion", "Fuzz"},
    {"vireon.distortion", "Keep It Clean"},
    {"vireon.bitcrusher", "Lo-Fi"},
    {"vireon.bitcrusher", "8-Bit"},
    {"vireon.bitcrusher", "Telephone"},
    {"vireon.bitcrusher", "Downsample Smear"},
    {"vireon.utility", "Level"},
    {"vireon.utility", "+6 dB"},
    {"vireon.utility", "Mono"},
    {"vireon.tremolo", "Slow Pulse"},
    {"vireon.tremolo", "Classic Wobble"},
    {"vireon.tremolo", "Tremolo Chop"},
    {"vireon.autopan", "Slow Drift"},
    {"vireon.autopan", "Stereo Swing"},
    {"vireon.autopan", "Hard Left-Right"},
    {"vireon.ringmod", "Telephone"},
    {"vireon.ringmod", "Bell Chime"},
    {"vireon.ringmod", "Sci-Fi Robot"},
    {"vireon.autofilter", "Slow Wobble"},
    {"vireon.autofilter", "Filter LFO"},
    {"vireon.autofilter", "Bass Pump"},
    {"vireon.autofilter", "Vocal Swell"},
    {"vireon.expander", "Gently Tighten"},
    {"vireon.expander", "Drum Bus Tighten"},
    {"vireon.expander", "Room Control"},
    {"vireon.lookaheadlimiter", "Transparent Safety"},
    {"vireon.lookaheadlimiter", "Sub Tamer"},
    {"vireon.lookaheadlimiter", "Drum Bus Control"},
    {"vireon.convolutionreverb", "Big Room"},
    {"vireon.convolutionreverb", "Tight Space"},
    {"vireon.convolutionreverb", "Clear Plate"},
    {"vireon.multibandcompressor", "Glue the Mix"},
    {"vireon.multibandcompressor", "Firm Bass"},
    {"vireon.multibandcompressor", "Tame the Top"},
    {"vireon.deesser", "Vocal S"},
    {"vireon.deesser", "Gentle Hiss"},
    {"vireon.deesser", "Hard S Control"},
    {"vireon.transientshaper", "Punchy Drums"},
    {"vireon.transientshaper", "Tighten Kit"},
    {"vireon.pitchshifter", "Octave Up"},
    {"vireon.pitchshifter", "Octave Down"},
    {"vireon.pitchshifter", "Fifth Up"},
    {"vireon.pitchshifter", "Thickener"},
    {"vireon.vocoder", "Robot Voice"},
    {"vireon.vocoder", "Talking Drums"},
    {"vireon.vocoder", "Slow Choir"},
    {"vireon.granular", "Ambient Cloud"},
    {"vireon.granular", "Shimmer"},
    {"vireon.granular", "Tight Stutter"},
    {"vireon.transientshaper", "Soften Pick"},
    {"vireon.gate", "Gentle Gate"},
    {"vireon.gate", "Tight Drums"},
    {"vireon.gate", "Vocal Cleanup"},
    {"vireon.gate", "Silence the Room"},
    {"vireon.vibrato", "Classic Vibrato"},
    {"vireon.vibrato", "Slow Sing"},
    {"vireon.vibrato", "Square Wiggle"},
    {"vireon.wavefolder", "Warm Fold"},
    {"vireon.wavefolder", "Fizzy"},
    {"vireon.wavefolder", "Subtle Fold"},
    {"vireon.pingpong", "Bounce"},
    {"vireon.pingpong", "Long Trail"},
    {"vireon.pingpong", "Tight Slap"},
    {"vireon.limiter", "Master Glue"},
    {"vireon.limiter", "Peak Tamer"},
    {"vireon.limiter", "Drum Slap"},
    {"vireon.saturator", "Warm Tube"},
    {"vireon.saturator", "Tape Touch"},
    {"vireon.saturator", "Valve Drive"},
    {"vireon.comb", "Bell Resonance"},
    {"vireon.comb", "Sub Ring"},
    {"vireon.comb", "Pluck Body"},
    {"vireon.stutter", "Vocal Chop"},
    {"vireon.stutter", "Beat Slice"},
    {"vireon.stutter", "Fast Tremolo Chop"},
    {"vireon.haas", "Stereo Lift"},
    {"vireon.haas", "Wide Mono"},
    {"vireon.haas", "Gentle Spread"},
    {"vireon.octave", "Bass Sub"},
    {"vireon.octave", "Round Sub"},
    {"vireon.octave", "Lean Sub"},
};

TEST(EffectCatalogue, ThirtyThreeIdsInCatalogueOrder) {
    EXPECT_EQ(effect_ids_in_catalogue_order(), kCatalogueOrder);
    // Compares addresses, not contents: two calls must hand back the same vector object, so
    // references and iterators taken from separate calls can be used together.
    EXPECT_EQ(&effect_ids_in_catalogue_order(), &effect_ids_in_catalogue_order()); // built once
}

TEST(EffectCatalogue, PresetsInOrderWithExactNames) {
    const std::vector<EffectPreset>& presets = builtin_effect_presets();
    // Stops the test on a wrong count, so a missing or extra preset shows up as one number before
    // the long list comparison.
    ASSERT_EQ(presets.size(), 114u);
    std::vector<std::pair<std::string, std::string>> order;
    for (const EffectPreset& p : presets) order.emplace_back(p.deviceId, p.name);
    EXPECT_EQ(order, kPresetOrder);

    // The set drops repeated pairs, so a smaller size means a duplicate. The pair is the key:
    // "Telephone" under the EQ, the bitcrusher and the ring modulator counts as three entries. A
    // duplicate added to both the catalogue and kPresetOrder would pass the comparison above but
    // fail here.
    std::set<std::pair<std::string, std::string>> unique(order.begin(), order.end());
    EXPECT_EQ(unique.size(), order.size()); // a name is unique within its effect
    for (const EffectPreset& p : presets) {
        EXPECT_EQ(p.number, 1u);
        EXPECT_EQ(p.author, "Vireon");
        ASSERT_FALSE(p.tags.empty()) << p.name;
        for (const std::string& tag : p.tags)
            EXPECT_TRUE(std::none_of(tag.begin(), tag.end(), [](unsigned char ch) {
                // The lambda takes unsigned char because std::isupper is undefined for negative
                // values other than EOF, which a plain char can hold for non-ASCII bytes.
                return std::isupper(ch);
            })) << tag;
        EXPECT_FALSE(p.knobs.empty()) << p.name;
    }
}

TEST(EffectCatalogue, EveryEffectHasItsPresetsInVectorOrder) {
    // Rescans the whole preset vector on each call and keeps its order, so presets of one effect
    // are gathered even when other effects' rows lie between them.
    const auto names_of = [](const std::string& id) {
        std::vector<std::string> names;
        for (const EffectPreset& p : builtin_effect_presets())
            if (p.deviceId == id) names.push_back(p.name);
        return names;
    };
    // Three is the floor for any effect; the transient shaper meets it exactly, and only because
    // "Soften Pick" is counted with its two earlier presets.
    for (const std::string& id : effect_ids_in_catalogue_order())
        EXPECT_GE(names_of(id).size(), 3u) << id;
    EXPECT_EQ(names_of("vireon.distortion"),
              (std::vector<std::string>{"Warm Crunch", "Clean High-Gain", "Fat Overdrive", "Fuzz",
                                        "Keep It Clean"}));
    EXPECT_EQ(names_of("vireon.saturator"),
              (std::vector<std::string>{"Clean Warmth", "Warm Tube", "Tape Touch", "Valve Drive"}));
    EXPECT_EQ(names_of("vireon.wavefolder"),
              (std::vector<std::string>{"Clean Fold", "Warm Fold", "Fizzy", "Subtle Fold"}));
    EXPECT_EQ(names_of("vireon.transientshaper"),
              (std::vector<std::string>{"Punchy Drums", "Tighten Kit", "Soften Pick"}));
    EXPECT_EQ(names_of("vireon.distortion").size(), 5u);
    EXPECT_EQ(names_of("vireon.convolutionreverb").size(), 3u);
}

TEST(EffectCatalogue, KnobValuesAsStored) {
    // Two lists gathered in one pass: telephone keeps device ids, because the name is shared,
    // while oversampled keeps preset names.
    std::vector<std::string> telephone, oversampled;
    for (const EffectPreset& p : builtin_effect_presets()) {
        if (p.name == "Telephone") telephone.push_back(p.deviceId);
        // The key is looked for first because at() throws when a preset does not store this knob.
        if (p.knobs.count("oversample")) {
            oversampled.push_back(p.name);
            EXPECT_EQ(p.knobs.at("oversample"), 4.0);
        }
        // Map equality also rejects extra keys, so this preset must store these two knobs and
        // nothing else. The -18 sits exactly on the lower limit that the knob table test expects
        // for low_gain.
        if (p.deviceId == "vireon.eq" && p.name == "Low Cut") {
            EXPECT_EQ(p.knobs,
                      (std::map<std::string, double>{{"low_freq", 120}, {"low_gain", -18}}));
        }
        // The name alone is enough here, as no other effect has a preset called this. Values are
        // compared as doubles without tolerance: 0.45 passes, but 0.45f widened to double would
        // not.
        if (p.name == "Dotted Ping") {
            EXPECT_EQ(p.knobs, (std::map<std::string, double>{{"time_ms", 375},
                                                              {"feedback", 0.45},
                                                              {"mix", 0.3},
                                                              {"ping_pong", 1},
                                                              {"tone_hz", 7000}}));
        }
        // Twelve is also the number of knobs in the multiband compressor's expected table, so this
        // preset sets every one and leaves none at its default.
        if (p.name == "Glue the Mix") {
            EXPECT_EQ(p.knobs.size(), 12u);
        }
    }
    // These lists also show that the guarded checks above were reached: had no preset stored
    // "oversample", the value check would never have run and this comparison would fail.
    EXPECT_EQ(telephone,
              (std::vector<std::string>{"vireon.eq", "vireon.bitcrusher", "vireon.ringmod"}));
    EXPECT_EQ(oversampled,
              (std::vector<std::string>{"Clean High-Gain", "Clean Warmth", "Clean Fold"}));
}

TEST(EffectCatalogue, MakeEffectPresetFillsTheFixedFields) {
    // The caller supplies id, name, tags and knobs; the author and the number 1 are filled in by
    // the function.
    const EffectPreset p = make_effect_preset("vireon.delay", "Mine", {"delay"}, {{"mix", 0.5}});
    EXPECT_EQ(p.deviceId, "vireon.delay");
    EXPECT_EQ(p.name, "Mine");
    EXPECT_EQ(p.author, "Vireon");
    EXPECT_EQ(p.number, 1u);
    EXPECT_EQ(p.tags, std::vector<std::string>{"delay"});
    EXPECT_EQ(p.knobs.at("mix"), 0.5);
    // A default-made preset must already carry number 1, so that value comes from the type itself
    // and not just from make_effect_preset.
    const EffectPreset empty;
    EXPECT_EQ(empty.number, 1u);
    EXPECT_TRUE(empty.name.empty() && empty.tags.empty() && empty.knobs.empty());
}

// Every preset: its knob ids exist and lie in range, and the loaded effect
// renders finite audio.
TEST(EffectCatalogue, PresetsLoadIntoTheirEffectsAndRenderFiniteAudio) {
    const AudioBuffer in = noise(2, 12000, 1, 0.7f);
    int checked = 0;
    for (const EffectPreset& p : builtin_effect_presets()) {
        const testing::EffectFactory* factory = testing::find_effect(p.deviceId.c_str());
        ASSERT_NE(factory, nullptr) << p.deviceId;
        // A new device for each preset keeps knob values and audio state of one preset from
        // leaking into the next.
        std::unique_ptr<DeviceNode> fx = factory->make();
        EXPECT_STREQ(fx->typeId(), p.deviceId.c_str());
        const auto specs = fx->knobs.specs();
        for (const auto& [id, value] : p.knobs) {
            uint32_t index = 0;
            // Stopping here matters: after a failed lookup index could still be 0, and the lines
            // below would then check and set the wrong knob.
            ASSERT_TRUE(fx->find_knob(id.c_str(), &index))
                << p.deviceId << " " << p.name << " " << id;
            // The stored double is compared before narrowing. A limit written 0.1f is slightly
            // above 0.1 as a double, so a preset storing 0.1 at such a minimum would count as out
            // of range.
            EXPECT_GE(value, specs[index].min) << p.name << " " << id;
            EXPECT_LE(value, specs[index].max) << p.name << " " << id;
            fx->set_knob(index, static_cast<float>(value));
            // Both sides are narrowed to float, so 0.45 compares equal to what was set. A device
            // that clamped or rounded the value would fail.
            EXPECT_EQ(fx->knobs.value(index), static_cast<float>(value)) << p.name << " " << id;
        }
        const AudioBuffer out = prepare_and_render(*fx, in, 512);
        EXPECT_TRUE(all_finite(out)) << p.deviceId << " " << p.name;
        // Finite output can still run away, for example through strong feedback, so the level of
        // channel 0 is bounded too.
        EXPECT_LT(peak(out.channel(0), 12000), 100.0f) << p.deviceId << " " << p.name;
        ++checked;
    }
    // Guards against a loop that passes because it had nothing to visit.
    EXPECT_EQ(checked, 114);
}

TEST(EffectCatalogue, EveryCatalogueIdIsRegistered) {
    ASSERT_EQ(effect_ids_in_catalogue_order().size(), 33u);
    for (const std::string& id : effect_ids_in_catalogue_order())
        EXPECT_NE(testing::find_effect(id.c_str()), nullptr) << id;
    // Every preset is of a registered effect.
    for (const EffectPreset& p : builtin_effect_presets())
        EXPECT_NE(testing::find_effect(p.deviceId.c_str()), nullptr) << p.deviceId;
    // With 33 distinct catalogue ids all found among exactly 33 registered effects, the two sets
    // match: an effect registered but left out of the catalogue would raise this count.
    EXPECT_EQ(testing::effect_registry().size(), 33u);
}

} // namespace
} // namespace vireon::engine::testing
