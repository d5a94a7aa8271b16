/*
 * Sways a stereo signal between its sides by lowering one channel at a time with a slow
 * oscillator. process() reads the wave shape and rate once per block, follows the depth knob frame
 * by frame while it ramps, and turns the phase into a signed position that sets the two gains. The
 * phase carries over from block to block, so the sway runs on across block borders; prepare() and
 * reset() return it to the start of a cycle.
 */
#include "engine/effects/amplitude/auto_pan_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace auto_pan_local {
namespace {

enum : uint32_t { kRate, kDepth, kWaveform };

constexpr KnobSpec kKnobs[] = {
    {kRate, "rate", "Rate", "Hz", 0.1f, 20.0f, 5.0f, KnobKind::Continuous,
     "How quickly the sound sways from one side to the other each second."},
    {kDepth, "depth", "Depth", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How far it travels: 0% stays put in the centre, 100% swings fully from left to right."},
    {kWaveform, "waveform", "Wave", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
     "The sway shape: off is a smooth sine, on is a hard left\xE2\x86\x94right square switch."},
};

} // namespace
} // namespace auto_pan_local

AutoPanEffect::AutoPanEffect() : DeviceNode(auto_pan_local::kKnobs) {}

void AutoPanEffect::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    phase_.cycles = 0.0;
}

void AutoPanEffect::reset() {
    phase_.cycles = 0.0;
}

void AutoPanEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    using namespace auto_pan_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    float* outL = out.channel(0);
    if (block.channels < 2) {
        // Nowhere to pan to: a plain copy, and the LFO holds still.
        std::copy(block.left, block.left + block.frames, outL);
        return;
    }
    float* outR = out.channel(1);
    const bool square = knobs.value(kWaveform) >= 0.5f;
    const KnobRamp depthPath = knob_ramp(knobs, kDepth, block.frames);
    const float depthHeld = std::clamp(depthPath.start, 0.0f, 1.0f);
    // Cycles per frame: 5 Hz at 48000 Hz steps by about 0.000104, one full sway every 9600 frames.
    const double increment =
        static_cast<float>(std::clamp(knobs.value(kRate), 0.1f, 20.0f) / sampleRate_);

    for (int i = 0; i < block.frames; ++i) {
        const double x = phase_.fraction();
        const float depth = depthPath.moving() ? std::clamp(depthPath[i], 0.0f, 1.0f) : depthHeld;
        const float p = square ? (x < 0.5 ? depth : -depth)
                               : static_cast<float>(std::sin(dsp::kTwoPi * x)) * depth;
        // The position only ever turns a side down, so neither gain passes 1: a position of 0.5
        // gives left 0.5 and right 1, and -0.5 gives the reverse.
        const float gainL = p > 0.0f ? 1.0f - p : 1.0f;
        const float gainR = p < 0.0f ? 1.0f + p : 1.0f;
        outL[i] = gainL * block.left[i];
        outR[i] = gainR * block.right[i];
        phase_.advance(increment);
    }
}

} // namespace vireon::engine
