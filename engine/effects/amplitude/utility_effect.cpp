/*
 * Scales, balances, narrows and flips a stereo signal with plain arithmetic on each frame. process
 * turns the knobs into one set of gains for the block's start and another for its end, then picks
 * a loop: mono or stereo, steady or moving, and full width or not. The steady loops skip the
 * interpolation, and the full-width one skips the mid/side step too. prepare and reset are empty
 * because the class keeps no audio between blocks.
 */
#include "engine/effects/amplitude/utility_effect.h"
#include "engine/dsp/dsp_math.h"

#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace utility_local {
namespace {

enum : uint32_t { kLevel, kPan, kWidth, kPhase };

constexpr KnobSpec kKnobs[] = {
    {kLevel, "level", "Level", "dB", -24.0f, 6.0f, 0.0f, KnobKind::Continuous,
     "How much louder or quieter the sound is (0 dB is unchanged)."},
    {kPan, "pan", "Pan", "", -1.0f, 1.0f, 0.0f, KnobKind::Continuous,
     "Balance: left (-1), centre (0) or right (+1). The middle leaves both sides unchanged."},
    {kWidth, "width", "Width", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Stereo width: 0% collapses the copy to mono (its middle), 100% keeps the full stereo."},
    {kPhase, "phase", "Phase", "", 0.0f, 1.0f, 0.0f, KnobKind::Toggle,
     "Flip both channels' polarity at once (on), for the 'sounds thin / sums to silence' case."},
};

} // namespace
} // namespace utility_local

UtilityEffect::UtilityEffect() : DeviceNode(utility_local::kKnobs) {}

void UtilityEffect::prepare(double /*sampleRate*/, int /*maxFrames*/) {}

void UtilityEffect::reset() {}

void UtilityEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    using namespace utility_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    // Each side's gain at the block's start and end, in a straight line
    // between: a knob that moves is heard moving, never stepping.
    struct Gains {
        float left, right, width;
    };
    // Takes raw knob values and folds level, pan and polarity into one factor a side. Pan turns
    // the far side down and never lifts the near one: 0.5 gives left 0.5 and right 1, and -1 gives
    // left 1 and right 0.
    const auto gains = [](float levelDb, float pan, float width, float phase) {
        const float gain = dsp::db_to_gain(levelDb);
        pan = std::clamp(pan, -1.0f, 1.0f);
        // The polarity turns over through silence rather than flipping.
        const float sign = 1.0f - 2.0f * std::clamp(phase, 0.0f, 1.0f);
        // A phase of 0, 0.5 and 1 gives a sign of 1, 0 and -1.
        return Gains{(pan > 0.0f ? 1.0f - pan : 1.0f) * gain * sign,
                     (pan < 0.0f ? 1.0f + pan : 1.0f) * gain * sign, std::clamp(width, 0.0f, 1.0f)};
    };
    const Gains end = gains(knobs.block_end(kLevel), knobs.block_end(kPan), knobs.block_end(kWidth),
                            knobs.block_end(kPhase));
    const bool moving = knobs.gliding(kLevel) || knobs.gliding(kPan) || knobs.gliding(kWidth) ||
                        knobs.gliding(kPhase);
    const Gains start = moving ? gains(knobs.block_start(kLevel), knobs.block_start(kPan),
                                       knobs.block_start(kWidth), knobs.block_start(kPhase))
                               : end;
    const int frames = block.frames;
    const float per = 1.0f / static_cast<float>(frames);
    // The line runs through the gains, not the decibels: from -24 dB to 0 dB the halfway gain is
    // about 0.53, where -12 dB would be 0.25.
    const float stepL = (end.left - start.left) * per;
    const float stepR = (end.right - start.right) * per;
    const float stepW = (end.width - start.width) * per;

    float* outL = out.channel(0);
    if (block.channels < 2) {
        if (!moving) {
            for (int i = 0; i < frames; ++i) outL[i] = block.left[i] * end.left;
            return;
        }
        // Frame i uses i + 1 steps, so the last frame lands on the end gain. With 4 frames from 0
        // to 1 the gains are 0.25, 0.5, 0.75 and 1.
        for (int i = 0; i < frames; ++i)
            outL[i] = block.left[i] * (start.left + stepL * static_cast<float>(i + 1));
        return;
    }
    float* outR = out.channel(1);
    if (!moving && end.width >= 1.0f) { // full width: each side as it is
        for (int i = 0; i < frames; ++i) {
            outL[i] = block.left[i] * end.left;
            outR[i] = block.right[i] * end.right;
        }
        return;
    }
    if (!moving) {
        const float width = end.width;
        for (int i = 0; i < frames; ++i) {
            const float l = block.left[i], r = block.right[i];
            // Width scales the side part alone: l = 1 and r = 0 at width 0.5 give mid 0.5 and a
            // scaled side of 0.25, so 0.75 and 0.25 before the gains.
            const float mid = (l + r) * 0.5f, side = (l - r) * 0.5f;
            outL[i] = (mid + side * width) * end.left;
            outR[i] = (mid - side * width) * end.right;
        }
        return;
    }
    for (int i = 0; i < frames; ++i) {
        const auto t = static_cast<float>(i + 1);
        const float width = start.width + stepW * t;
        const float l = block.left[i], r = block.right[i];
        const float mid = (l + r) * 0.5f, side = (l - r) * 0.5f;
        outL[i] = (mid + side * width) * (start.left + stepL * t);
        outR[i] = (mid - side * width) * (start.right + stepR * t);
    }
}

} // namespace vireon::engine
