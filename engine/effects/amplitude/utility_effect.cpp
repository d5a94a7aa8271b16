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

    // Gains for the whole block.
    const float gain = dsp::db_to_gain(knobs.value(kLevel));
    const float pan = std::clamp(knobs.value(kPan), -1.0f, 1.0f);
    const float width = std::clamp(knobs.value(kWidth), 0.0f, 1.0f);
    const float sign = knobs.value(kPhase) >= 0.5f ? -1.0f : 1.0f;
    const float gainL = (pan > 0.0f ? 1.0f - pan : 1.0f) * gain * sign;
    const float gainR = (pan < 0.0f ? 1.0f + pan : 1.0f) * gain * sign;

    float* outL = out.channel(0);
    if (block.channels < 2) {
        for (int i = 0; i < block.frames; ++i) outL[i] = block.left[i] * gainL;
        return;
    }
    float* outR = out.channel(1);
    if (width >= 1.0f) { // full width: each side as it is, without a mid/side round trip
        for (int i = 0; i < block.frames; ++i) {
            outL[i] = block.left[i] * gainL;
            outR[i] = block.right[i] * gainR;
        }
        return;
    }
    for (int i = 0; i < block.frames; ++i) {
        const float l = block.left[i], r = block.right[i];
        const float mid = (l + r) * 0.5f, side = (l - r) * 0.5f;
        outL[i] = (mid + side * width) * gainL;
        outR[i] = (mid - side * width) * gainR;
    }
}

} // namespace vireon::engine
