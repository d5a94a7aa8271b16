/*
 * Raises or lowers the level depending on whether a hit has just begun or its body is ringing on.
 * A fast envelope follows the louder channel, a steep relative rise in it sets an onset weight to
 * 1, and that weight fades between the attack and the sustain amount to give one gain for both
 * channels. The envelope and the weight persist between blocks, so a hit near the end of one block
 * keeps shaping the next until reset clears them.
 */
#include "engine/effects/dynamics/transient_shaper_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/dynamics.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace transient_shaper_local {
namespace {

enum : uint32_t { kAttackAmount, kSustainAmount, kSensitivity, kMix };

// The attack and sustain amounts are signed strengths, not times; process scales them to decibels.
constexpr KnobSpec kKnobs[] = {
    {kAttackAmount, "attack_amount", "Attack", "", -1.0f, 1.0f, 0.0f, KnobKind::Continuous,
     "Push the first instant of each hit up (right) or down (left). More attack makes a drum "
     "bus sound punchy and up-front; less softens a harsh pick. Leaves the body that rings on "
     "alone."},
    {kSustainAmount, "sustain_amount", "Sustain", "", -1.0f, 1.0f, 0.0f, KnobKind::Continuous,
     "Push the body that rings on after the hit up or down. More sustain lets a room ring "
     "longer; less makes a kit sound tight and dry. Leaves the first instant alone."},
    {kSensitivity, "sensitivity", "Sensitivity", "", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How sharp a sound has to be before it counts as a hit. Lower treats gentler sounds as "
     "hits; higher only reacts to sharp ones."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Blends the shaped sound with the original. 0 is a clean pass-through."},
};

} // namespace
} // namespace transient_shaper_local

TransientShaperEffect::TransientShaperEffect() : DeviceNode(transient_shaper_local::kKnobs) {}

void TransientShaperEffect::prepare(double sampleRate, int) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void TransientShaperEffect::reset() {
    envelope_ = 0.0f;
    onset_ = 0.0f;
}

void TransientShaperEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                                    AudioBuffer& out) {
    using namespace transient_shaper_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const KnobRamp attackPath = knob_ramp(knobs, kAttackAmount, block.frames);
    const KnobRamp sustainPath = knob_ramp(knobs, kSustainAmount, block.frames);
    const KnobRamp mixPath = knob_ramp(knobs, kMix, block.frames);
    // Maps the knob to a relative rise per frame between 0.02 and 0.05; the default of 0.5 gives
    // 0.035.
    const float threshold = knobs.value(kSensitivity) * 0.03f + 0.02f;
    // The envelope follows with a time of 1 ms and the onset weight fades with 20 ms. Both are
    // fixed times, converted for the current rate.
    const auto follow = static_cast<float>(dsp::smoothing_coefficient(0.001, sampleRate_));
    const auto decay = static_cast<float>(dsp::smoothing_coefficient(0.02, sampleRate_));

    for (int i = 0; i < block.frames; ++i) {
        float peak = 0.0f;
        for (int ch = 0; ch < block.channels; ++ch)
            peak = std::max(peak, std::fabs(block.in(ch)[i]));
        // Kept from before the update, because the rise is the change within this one frame.
        const float previous = envelope_;
        envelope_ += (peak - envelope_) * follow;

        // A steep relative rise marks a hit; the onset weight then decays.
        const float rise = std::max(envelope_ - previous, 0.0f) / (envelope_ + 1e-9f);
        // Dividing by the envelope makes the test independent of loudness, and the tiny addend
        // avoids 0 / 0 in silence. The first sound after silence gives a rise close to 1 and
        // counts as a hit. The weight stays at 1 for as long as the rise remains steep.
        if (rise > threshold)
            onset_ = 1.0f;
        else
            onset_ += (0.0f - onset_) * decay;

        const float attack = attackPath[i], sustain = sustainPath[i], mix = mixPath[i];
        // The two weights sum to 1, so the gain stays within 12 dB either way. A weight of 0.5
        // with attack 0.6 and sustain -0.2 gives 12 * (0.3 - 0.1) = 2.4 dB.
        const float gain =
            dsp::db_to_gain_fast(onset_ * attack * 12.0f + (1.0f - onset_) * sustain * 12.0f);
        for (int ch = 0; ch < block.channels; ++ch) {
            const float x = block.in(ch)[i];
            out.channel(ch)[i] = x * gain * mix + (1.0f - mix) * x;
        }
    }
}

} // namespace vireon::engine
