// Level-like knobs (mix, levels and thresholds in dB, ratios, widths, depths,
// feedback, drive) turned while a steady tone passes: the output follows the
// knob's path frame by frame, so the turn is never rougher than twice the
// steady tone at large and small blocks, it sets out from the old setting's
// sound, and the block size does not change it.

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

bool level_like(const char* typeId, const KnobSpec& row) {
    if (row.kind != KnobKind::Continuous) return false;
    for (const Exclusion& e : kNotLevels)
        if (std::strcmp(e.typeId, typeId) == 0 && std::strcmp(e.knob, row.id) == 0) return false;
    for (const char* id : kAmounts)
        if (std::strcmp(id, row.id) == 0) return true;
    std::string unit(row.unit);
    std::erase(unit, ' ');
    return unit == "%" || unit == "dB" || unit == ":1";
}

std::vector<EffectFactory> with_level_knobs() {
    std::vector<EffectFactory> chosen;
    for (const EffectFactory& factory : effect_registry()) {
        const auto rows = factory.make()->knobs.specs();
        if (std::any_of(rows.begin(), rows.end(),
                        [&](const KnobSpec& s) { return level_like(factory.typeId, s); }))
            chosen.push_back(factory);
    }
    return chosen;
}

class LevelKnobGlide : public ::testing::TestWithParam<EffectFactory> {};

TEST_P(LevelKnobGlide, TurnIsNoRougherThanTheSteadyTone) {
    const EffectFactory& factory = GetParam();
    for (const KnobSpec& row : factory.make()->knobs.specs()) {
        if (!level_like(factory.typeId, row)) continue;
        const float low = row.min + 0.25f * (row.max - row.min);
        const float high = row.min + 0.75f * (row.max - row.min);
        for (const int block : {512, 64}) {
            for (const bool up : {true, false}) {
                auto effect = factory.make();
                const double roughness =
                    knob_turn_roughness(*effect, row.id, up ? low : high, up ? high : low, block);
                EXPECT_GE(roughness, 0.0) << row.id;
                EXPECT_LT(roughness, 2.0) << factory.typeId << " " << row.id << " turned "
                                          << (up ? "up" : "down") << " at blocks of " << block;
            }
        }
    }
}

// The tone through the effect with the knob turned from `from` to `to` after
// 8192 frames, in blocks of `block`: the first 8192 + 4800 frames of the left side.
std::vector<float> turned(const EffectFactory& factory, const char* id, float from, float to,
                          int block) {
    constexpr int kBefore = 8192, kAfter = 4800;
    auto effect = factory.make();
    uint32_t index = 0;
    if (!effect->find_knob(id, &index)) return {};
    const AudioBuffer tone = sine(2, kBefore + kAfter, 1000.0, 48000.0, 0.25f);
    AudioBuffer first(2, kBefore), second(2, kAfter);
    for (int c = 0; c < 2; ++c) {
        std::copy_n(tone.channel(c), kBefore, first.channel(c));
        std::copy_n(tone.channel(c) + kBefore, kAfter, second.channel(c));
    }
    effect->prepare(48000.0, block);
    effect->set_knob(index, from);
    const AudioBuffer a = render(*effect, first, block);
    effect->set_knob(index, to);
    const AudioBuffer b = render(*effect, second, block, 2, 48000.0, {}, kBefore);
    std::vector<float> out(a.channel(0), a.channel(0) + kBefore);
    out.insert(out.end(), b.channel(0), b.channel(0) + kAfter);
    return out;
}

// Effects whose sound depends on the block size whatever the knobs do.
constexpr Exclusion kBlockBound[] = {
    {"vireon.convolutionreverb", "", "its partitions follow the block size"},
    {"vireon.utility", "level", "glides in gain, straight from one block's end to the next"},
};

bool block_bound(const char* typeId, const char* knob) {
    for (const Exclusion& e : kBlockBound)
        if (std::strcmp(e.typeId, typeId) == 0 &&
            (*e.knob == '\0' || std::strcmp(e.knob, knob) == 0))
            return true;
    return false;
}

// A knob's path does not depend on the block size, so neither does what is
// heard while it moves: a value read once per block would, even where the
// effect's own roughness hides the step.
TEST_P(LevelKnobGlide, TurnSoundsTheSameAtAnyBlockSize) {
    const EffectFactory& factory = GetParam();
    for (const KnobSpec& row : factory.make()->knobs.specs()) {
        if (!level_like(factory.typeId, row) || block_bound(factory.typeId, row.id)) continue;
        const float low = row.min + 0.25f * (row.max - row.min);
        const float high = row.min + 0.75f * (row.max - row.min);
        const std::vector<float> large = turned(factory, row.id, low, high, 512);
        const std::vector<float> small = turned(factory, row.id, low, high, 64);
        ASSERT_EQ(large.size(), small.size());
        float most = 0.0f;
        for (size_t i = 0; i < large.size(); ++i)
            most = std::max(most, std::fabs(large[i] - small[i]));
        EXPECT_LT(most, 1e-4f) << factory.typeId << " " << row.id;
    }
}

// Just after the turn the sound has barely left the old setting's: a glide
// has moved a few frames of its way, a step all of it. Unlike the roughness,
// this holds where the effect's own sound is rough.
TEST_P(LevelKnobGlide, TurnStartsFromTheOldSetting) {
    const EffectFactory& factory = GetParam();
    constexpr size_t kTurn = 8192, kEarly = 8;
    for (const KnobSpec& row : factory.make()->knobs.specs()) {
        if (!level_like(factory.typeId, row)) continue;
        const float low = row.min + 0.25f * (row.max - row.min);
        const float high = row.min + 0.75f * (row.max - row.min);
        for (const bool up : {true, false}) {
            const float from = up ? low : high, to = up ? high : low;
            const std::vector<float> moved = turned(factory, row.id, from, to, 512);
            const std::vector<float> held = turned(factory, row.id, from, from, 512);
            const std::vector<float> other = turned(factory, row.id, to, to, 512);
            ASSERT_EQ(moved.size(), held.size());
            float apart = 0.0f, early = 0.0f;
            for (size_t i = kTurn; i < moved.size(); ++i)
                apart = std::max(apart, std::fabs(other[i] - held[i]));
            for (size_t i = kTurn; i < kTurn + kEarly; ++i)
                early = std::max(early, std::fabs(moved[i] - held[i]));
            EXPECT_LE(early, 0.1f * apart + 1e-6f)
                << factory.typeId << " " << row.id << " turned " << (up ? "up" : "down");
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
