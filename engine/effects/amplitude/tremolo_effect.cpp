/*
 * Makes the volume rise and fall by scaling both channels with one slow periodic gain. process()
 * takes the rate and wave shape once per block, follows the depth knob within the block while it
 * ramps, and works out the gain from the phase before advancing it. That phase outlives the block,
 * so the wobble does not restart at each call; prepare() and reset() set it back to zero, where
 * both shapes are at full level.
 */
#include "engine/effects/amplitude/tremolo_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace tremolo_local {
namespace {

enum : uint32_t { kRate, kDepth, kWaveform };

constexpr KnobSpec kKnobs[] = {
    {kRate, "rate", "Rate", "Hz", 0.1f, 20.0f, 5.0f, KnobKind::Continuous,
     "How quickly the volume wobbles each second."},
    {kDepth, "depth", "Depth", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How far the volume dips: 0% is unchanged, 100% reaches silence on every trough."},
    {kWaveform, "waveform", "Wave", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
     "The wobble shape: OFF is a smooth sine, ON is a hard square (on-off switching)."},
};

} // namespace
} // namespace tremolo_local

TremoloEffect::TremoloEffect() : DeviceNode(tremolo_local::kKnobs) {}

void TremoloEffect::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    phase_.cycles = 0.0;
}

void TremoloEffect::reset() {
    phase_.cycles = 0.0;
}

void TremoloEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    using namespace tremolo_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const bool square = knobs.value(kWaveform) >= 0.5f;
    const KnobRamp depthPath = knob_ramp(knobs, kDepth, block.frames);
    const float depthHeld = std::clamp(depthPath.start, 0.0f, 1.0f);
    // At 5 Hz and 48000 Hz the phase needs 9600 frames for one dip and recovery.
    const double increment =
        static_cast<float>(std::clamp(knobs.value(kRate), 0.1f, 20.0f) / sampleRate_);

    float* outL = out.channel(0);
    float* outR = block.channels > 1 ? out.channel(1) : nullptr;
    for (int i = 0; i < block.frames; ++i) {
        const double x = phase_.fraction();
        const float depth = depthPath.moving() ? std::clamp(depthPath[i], 0.0f, 1.0f) : depthHeld;
        // Both shapes run between 1 and 1 - depth, so the effect never boosts. At a depth of 0.5
        // the sine gives 0.75 a quarter of the way through and 0.5 halfway.
        const float g =
            square ? (x < 0.5 ? 1.0f : 1.0f - depth)
                   : 1.0f - (1.0f - static_cast<float>(std::cos(dsp::kTwoPi * x))) * 0.5f * depth;
        outL[i] = g * block.left[i];
        if (outR) outR[i] = g * block.right[i];
        phase_.advance(increment);
    }
}

} // namespace vireon::engine
