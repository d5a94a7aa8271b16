/*
 * Widens a sound by adding a delayed copy of each channel to the opposite one, with the sign
 * flipped on the right. process() turns the delay knob into a tap distance once per block, then
 * for each frame reads both taps, stores the input and blends the crossed result with the dry
 * signal. The delay lines and the smoothed mix carry state between blocks. prepare() has to size
 * the lines first, as process() returns early while they are empty.
 */
#include "engine/effects/amplitude/haas_effect.h"

#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace haas_local {
namespace {

enum : uint32_t { kDelay, kWidth, kMix };

constexpr KnobSpec kKnobs[] = {
    {kDelay, "delay_ms", "Delay", "ms", 0.0f, 20.0f, 12.0f, KnobKind::Continuous,
     "How far the opposite side's copy trails the other side. A few ms opens the width without "
     "becoming an echo."},
    {kWidth, "width", "Width", "%", 0.0f, 1.0f, 0.8f, KnobKind::Continuous,
     "How much of the opposite side is mixed in. 0 is the original narrow sound; 1 is the widest "
     "cross."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "Balance between the dry sound and the widened copy. 0 is a clean pass-through; 1 is fully "
     "widened."},
};

constexpr double kLineSeconds = 0.025;

} // namespace
} // namespace haas_local

HaasEffect::HaasEffect() : DeviceNode(haas_local::kKnobs) {}

void HaasEffect::prepare(double sampleRate, int /*maxFrames*/) {
    using namespace haas_local;
    sampleRate_ = sampleRate;
    // At 48000 Hz this asks for 1200 + 8 = 1208 samples, while the delay knob's longest 20 ms
    // needs 960, so the farthest tap stays within the line.
    lines_.prepare(static_cast<int32_t>(std::ceil(sampleRate * kLineSeconds)) + 8);
    mix_.reset();
}

void HaasEffect::reset() {
    lines_.reset();
    mix_.reset();
}

void HaasEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                         AudioBuffer& out) {
    using namespace haas_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (block.empty() || lines_.empty()) return;

    // Taps are read before the current sample is written, so a delay under one
    // sample would reach the oldest sample of the line.
    const double delay = std::max<double>(
        static_cast<float>(sampleRate_) * knobs.value(kDelay) / 1000.0f, dsp::kMinimumTapDelay);
    const KnobRamp widthPath = knob_ramp(knobs, kWidth, block.frames);
    const float widthHeld = std::clamp(widthPath.start, 0.0f, 1.0f);
    const float mix = std::clamp(knobs.value(kMix), 0.0f, 1.0f);
    mix_.set_target(mix);

    float* outL = out.channel(0);
    float* outR = block.channels > 1 ? out.channel(1) : nullptr;
    for (int i = 0; i < block.frames; ++i) {
        const float smoothedMix = mix_.process();
        const float width = widthPath.moving() ? std::clamp(widthPath[i], 0.0f, 1.0f) : widthHeld;
        const float inL = block.l(i), inR = block.r(i);
        const double r = lines_.position(delay);
        const float dL = lines_.tap_left(r), dR = lines_.tap_right(r);
        lines_.write(inL, inR);
        lines_.advance();

        // The delayed right side joins the left; the delayed left leaves the right.
        const float wetL = inL + width * dR;
        // The opposite signs matter for a mono sum: when both channels are equal, dL equals dR,
        // and at any width the delayed parts cancel in wetL + wetR.
        const float wetR = inR - width * dL;
        // This comes to inL + smoothedMix * width * dR: with a mix of 0.5 and a width of 0.8, the
        // delayed side enters at 0.4.
        outL[i] = (1.0f - smoothedMix) * inL + smoothedMix * wetL;
        if (outR) outR[i] = (1.0f - smoothedMix) * inR + smoothedMix * wetR;
    }
}

} // namespace vireon::engine
