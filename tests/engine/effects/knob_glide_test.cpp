// Level-like knobs (mix, levels and thresholds in dB, ratios, widths, depths,
// feedback, drive) turned while a steady tone passes: the output follows the
// knob's path frame by frame, so the turn is never rougher than twice the
// steady tone, at large and small blocks.

#include "effect_registry.h"
#include "signal_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace vireon::engine::testing {
namespace knob_glide_local {

// Knobs without a level unit that still scale what is heard.
constexpr const char* kAmounts[] = {"attack_amount", "sustain_amount"};

struct Exclusion {
    const char* typeId;
    const char* knob;
    const char* reason;
};
// Knobs with a level unit that set a time or a shape instead, and one whose
// effect is itself rougher than the tone.
constexpr Exclusion kNotLevels[] = {
    {"vireon.stutter", "length", "the slice's length, a time"},
    {"vireon.stutter", "mix", "the chop's own jumps, 3-5x the tone with the knob still"},
    {"vireon.convolutionreverb", "tail_trim", "the response's length, a time"},
    {"vireon.autofilter", "resonance", "the filter's shape, set with its cutoff"},
};

bool level_like(const char* typeId, const KnobSpec& spec) {
    if (spec.kind != KnobKind::Continuous) return false;
    for (const Exclusion& e : kNotLevels)
        if (std::strcmp(e.typeId, typeId) == 0 && std::strcmp(e.knob, spec.id) == 0) return false;
    for (const char* id : kAmounts)
        if (std::strcmp(id, spec.id) == 0) return true;
    std::string unit(spec.unit);
    std::erase(unit, ' ');
    return unit == "%" || unit == "dB" || unit == ":1";
}

std::vector<EffectFactory> with_level_knobs() {
    std::vector<EffectFactory> chosen;
    for (const EffectFactory& factory : effect_registry()) {
        const auto specs = factory.make()->knobs.specs();
        if (std::any_of(specs.begin(), specs.end(),
                        [&](const KnobSpec& s) { return level_like(factory.typeId, s); }))
            chosen.push_back(factory);
    }
    return chosen;
}

class LevelKnobGlide : public ::testing::TestWithParam<EffectFactory> {};

TEST_P(LevelKnobGlide, TurnIsNoRougherThanTheSteadyTone) {
    const EffectFactory& factory = GetParam();
    for (const KnobSpec& spec : factory.make()->knobs.specs()) {
        if (!level_like(factory.typeId, spec)) continue;
        const float low = spec.min + 0.25f * (spec.max - spec.min);
        const float high = spec.min + 0.75f * (spec.max - spec.min);
        for (const int block : {512, 64}) {
            for (const bool up : {true, false}) {
                auto effect = factory.make();
                const double roughness =
                    knob_turn_roughness(*effect, spec.id, up ? low : high, up ? high : low, block);
                EXPECT_GE(roughness, 0.0) << spec.id;
                EXPECT_LT(roughness, 2.0) << factory.typeId << " " << spec.id << " turned "
                                          << (up ? "up" : "down") << " at blocks of " << block;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllEffects, LevelKnobGlide, ::testing::ValuesIn(with_level_knobs()),
                         [](const ::testing::TestParamInfo<EffectFactory>& info) {
                             std::string name = info.param.typeId;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace knob_glide_local
} // namespace vireon::engine::testing
