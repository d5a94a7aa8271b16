/*
 * Multiplies the sound by a sine carrier, mixed with a constant gain so that the effect can be
 * faded in. process() fixes the carrier frequency for the whole block but follows the amount knob
 * frame by frame while it ramps, and applies one gain to both channels. The carrier phase runs on
 * from one block to the next, which keeps the sine unbroken; prepare() and reset() restart it at
 * zero.
 */
#include "engine/effects/amplitude/ring_mod_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace ring_mod_local {
namespace {

enum : uint32_t { kFrequency, kAmount };

constexpr KnobSpec kKnobs[] = {
    {kFrequency, "frequency", "Frequency", "Hz", 20.0f, 20000.0f, 440.0f, KnobKind::Continuous,
     "The carrier tone that rings: the sound is multiplied by this frequency, like a bell or a "
     "telephone."},
    {kAmount, "amount", "Amount", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How much of the carrier rings through: 0% is the original sound, 100% is fully "
     "ring-modulated."},
};

} // namespace
} // namespace ring_mod_local

RingModEffect::RingModEffect() : DeviceNode(ring_mod_local::kKnobs) {}

void RingModEffect::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    phase_.cycles = 0.0;
}

void RingModEffect::reset() {
    phase_.cycles = 0.0;
}

void RingModEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    using namespace ring_mod_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const double increment = std::clamp(knobs.value(kFrequency), 20.0f, 20000.0f) / sampleRate_;
    const KnobRamp amountPath = knob_ramp(knobs, kAmount, block.frames);
    const float amountHeld = std::clamp(amountPath.start, 0.0f, 1.0f);

    float* outL = out.channel(0);
    float* outR = block.channels > 1 ? out.channel(1) : nullptr;
    for (int i = 0; i < block.frames; ++i) {
        // The sine repeats with each whole cycle, so the count needs no reduction to its fraction
        // first.
        const double s = std::sin(dsp::kTwoPi * phase_.cycles);
        const float amount =
            amountPath.moving() ? std::clamp(amountPath[i], 0.0f, 1.0f) : amountHeld;
        // The two weights add up to 1, so the gain stays within -1 and 1: at 0.5 it swings from 0
        // to 1, and at 1 it is the bare carrier.
        const float g = static_cast<float>(s) * amount + (1.0f - amount);
        outL[i] = g * block.left[i];
        if (outR) outR[i] = g * block.right[i];
        phase_.advance(increment);
    }
}

} // namespace vireon::engine
