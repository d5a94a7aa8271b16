/*
 * Lowers a signal further the more it falls below a threshold, down to a set floor. For each frame
 * the linked peak of the channels feeds an envelope, the envelope's level gives a target gain, and
 * gain_ glides towards that target before it scales every channel. Both envelope_ and gain_ last
 * from block to block, so the movement continues across block borders. The knobs are read once per
 * block.
 */
#include "engine/effects/dynamics/expander_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/dynamics.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace expander_local {
namespace {

enum : uint32_t { kThreshold, kRatio, kRange, kAttack, kRelease };

constexpr KnobSpec kKnobs[] = {
    {kThreshold, "threshold_db", "Threshold", "dB", -80.0f, 0.0f, -40.0f, KnobKind::Continuous,
     "The level below which the sound starts being made quieter. Above it the sound passes "
     "through untouched."},
    {kRatio, "ratio", "Ratio", " : 1", 1.0f, 8.0f, 2.0f, KnobKind::Continuous,
     "How much quieter the quiet parts become: 1:1 leaves the sound alone, 2:1 pulls it down "
     "2 dB for every dB below the threshold, 8:1 is nearly a gate. Unlike a gate it follows "
     "the sound down instead of cutting flat."},
    {kRange, "range_db", "Range", "dB", -80.0f, 0.0f, -60.0f, KnobKind::Continuous,
     "The most the quietest parts can be pulled down, so a very low level is never silenced "
     "completely. 0 dB turns expansion off."},
    {kAttack, "attack_ms", "Attack", "ms", 0.1f, 100.0f, 5.0f, KnobKind::Continuous,
     "How quickly the expander reacts when the sound drops below the threshold (a longer "
     "attack lets a note's own decay through untouched)."},
    {kRelease, "release_ms", "Release", "ms", 1.0f, 2000.0f, 150.0f, KnobKind::Continuous,
     "How smoothly the expander lets the sound back up once it rises above the threshold "
     "again."},
};

} // namespace
} // namespace expander_local

ExpanderEffect::ExpanderEffect() : DeviceNode(expander_local::kKnobs) {}

void ExpanderEffect::prepare(double sampleRate, int) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void ExpanderEffect::reset() {
    envelope_ = 0.0f;
    // Starts at unity, so the first sound passes at full level and is pulled down only if it is
    // quiet.
    gain_ = 1.0f;
}

void ExpanderEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                             AudioBuffer& out) {
    using namespace expander_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const double rate = sampleRate_;
    const float threshold = std::clamp(knobs.value(kThreshold), -80.0f, 0.0f);
    // Extra dB of cut per dB below the threshold: ratio 2 gives 1, and ratio 1 gives 0, which
    // leaves the level alone.
    const float slope = std::clamp(knobs.value(kRatio), 1.0f, 8.0f) - 1.0f;
    // A range of 0 dB makes the floor 1, so the target can never drop below unity.
    const float floor = dsp::db_to_gain(std::clamp(knobs.value(kRange), -80.0f, 0.0f));
    const auto attack = static_cast<float>(
        dsp::smoothing_coefficient(std::clamp(knobs.value(kAttack), 0.1f, 100.0f) * 0.001, rate));
    const auto release = static_cast<float>(
        dsp::smoothing_coefficient(std::clamp(knobs.value(kRelease), 1.0f, 2000.0f) * 0.001, rate));
    // A fixed 20 ms fall, separate from the release knob, keeps the envelope from collapsing
    // between the crests of a wave.
    const auto detectorRelease = static_cast<float>(dsp::smoothing_coefficient(0.02, rate));

    for (int i = 0; i < block.frames; ++i) {
        envelope_ = dsp::follow_peak(envelope_, block.linked_peak(i), detectorRelease);

        const float below = dsp::level_db(envelope_, 1e-6f) - threshold;
        const float gainDb = below < 0.0f ? slope * below : 0.0f;
        // With threshold -40 and ratio 2, a level of -50 gets -10 dB and comes out near -60. At
        // ratio 8 the same level asks for -70 dB, and a range of -60 stops it there.
        const float target = below < 0.0f ? std::max(floor, dsp::db_to_gain_fast(gainDb)) : 1.0f;

        // Attack is used while the gain falls and release while it recovers, the reverse of the
        // gate's choice.
        gain_ += (target - gain_) * (gain_ > target ? attack : release);

        for (int ch = 0; ch < block.channels; ++ch) out.channel(ch)[i] = block.in(ch)[i] * gain_;
    }
}

} // namespace vireon::engine
