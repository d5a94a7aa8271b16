/*
 * Replaces the input with a copy read from a moving point in a delay line, so the pitch rises as
 * the delay shrinks and falls as it grows. There is no dry signal and no feedback: the input goes
 * into the line as it is, and the output is the tap alone. Both channels share one LFO and one
 * read position, so they bend together. The phase and the line contents carry over from block to
 * block.
 */
#include "engine/effects/modulation/vibrato_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace vibrato_local {
namespace {

enum : uint32_t { kRate, kDepth, kWaveform };

constexpr KnobSpec kKnobs[] = {
    {kRate, "rate_hz", "Rate", "Hz", 0.02f, 20.0f, 0.5f, KnobKind::Continuous,
     "How fast the pitch wobble cycles. About 4 to 6 Hz is a natural voice or violin vibrato."},
    {kDepth, "depth_ms", "Depth", "ms", 0.0f, 8.0f, 1.0f, KnobKind::Continuous,
     "How far the delay time rocks, and so how wide the pitch bend is. 0 is a clean "
     "pass-through; a few ms is a subtle, natural wobble."},
    {kWaveform, "waveform", "Waveform", "", 0.0f, 2.0f, 0.0f, KnobKind::Stepped,
     "The shape of the wobble: a smooth sine, a gentler triangle, or a hard square with no "
     "middle \xE2\x80\x94 the extreme wiggle."},
};

constexpr float kCentreMs = 6.0f;
// Must cover the centre plus the full depth: 6 + 8 = 14 ms fits within these 20 ms.
constexpr double kLineSeconds = 0.02;

} // namespace
} // namespace vibrato_local

VibratoEffect::VibratoEffect() : DeviceNode(vibrato_local::kKnobs) {}

void VibratoEffect::prepare(double sampleRate, int /*maxFrames*/) {
    using namespace vibrato_local;
    sampleRate_ = sampleRate;
    lines_.prepare(static_cast<int32_t>(std::ceil(sampleRate * kLineSeconds)) + 8);
    phase_.value = 0.0f;
}

void VibratoEffect::reset() {
    lines_.reset();
    // The wobble restarts too, so that a reset render repeats exactly.
    phase_.value = 0.0f;
}

void VibratoEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    using namespace vibrato_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (block.empty() || lines_.empty()) return;

    const float rate = static_cast<float>(sampleRate_);
    const float increment = knobs.value(kRate) * dsp::kTwoPiF / rate;
    const float depth = rate * knobs.value(kDepth) / 1000.0f;
    // Adding a half rounds to the nearest step, so a value such as 0.9999 selects 1 rather than
    // being cut down to 0.
    const int wave = static_cast<int>(knobs.value(kWaveform) + 0.5f);
    const float centre = rate * kCentreMs / 1000.0f;

    float* outL = out.channel(0);
    float* outR = block.channels > 1 ? out.channel(1) : nullptr;
    dsp::Rotor lfo;
    lfo.start(phase_.value, increment);
    for (int i = 0; i < block.frames; ++i) {
        // The three shapes come from the same sine, so changing the waveform keeps the place in
        // the cycle. The square jumps between two delays, 7 and 5 ms at a depth of 1 ms.
        const float sine = static_cast<float>(lfo.s);
        float s = sine;
        if (wave == 1)
            s = dsp::triangle_from_sine(sine);
        else if (wave == 2)
            s = sine >= 0.0f ? 1.0f : -1.0f;

        // Depths beyond the centre would read ahead of the write index.
        const double d = std::max<double>(s * depth + centre, dsp::kMinimumTapDelay);
        const double r = lines_.position(d);
        const float dL = lines_.tap_left(r), dR = lines_.tap_right(r);
        lines_.write(block.l(i), block.r(i));
        lines_.advance();
        // Kept in step with the rotor, which lasts only for this block, so that the next block can
        // start from the right phase.
        phase_.advance(increment);
        lfo.advance();

        outL[i] = dL;
        if (outR) outR[i] = dR;
    }
}

} // namespace vireon::engine
