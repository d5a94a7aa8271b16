/*
 * Holds peaks down by applying one gain to all channels, worked out from a peak envelope, the
 * threshold and the ceiling. For each frame, process moves the mix smoother on, updates any moving
 * limits, feeds the loudest channel into envelope_ and scales the current samples by the resulting
 * gain. There is no look-ahead, so no delay is added. The envelope and the mix smoother carry over
 * between blocks.
 */
#include "engine/effects/dynamics/limiter_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/dynamics.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace limiter_local {
namespace {

enum : uint32_t { kThreshold, kCeiling, kRelease, kMix };

constexpr KnobSpec kKnobs[] = {
    {kThreshold, "threshold_db", "Threshold", "dB", -60.0f, 0.0f, -6.0f, KnobKind::Continuous,
     "How loud the sound may get before the limiter starts tucking the peaks down. Lower "
     "catches more of the signal."},
    {kCeiling, "ceiling_db", "Ceiling", "dB", -60.0f, 0.0f, -1.0f, KnobKind::Continuous,
     "The absolute loudest the output is allowed to be. The limiter turns the sound down so it "
     "never crosses this."},
    {kRelease, "release_ms", "Release", "ms", 1.0f, 1000.0f, 100.0f, KnobKind::Continuous,
     "How quickly the limiter lets the gain recover to normal after a loud passage. Faster "
     "keeps the level up; slower glues."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Balance between the dry sound and the limited one. 0 is a clean pass-through; 1 is "
     "fully limited."},
};

} // namespace
} // namespace limiter_local

LimiterEffect::LimiterEffect() : DeviceNode(limiter_local::kKnobs) {}

void LimiterEffect::prepare(double sampleRate, int) {
    // A rate of zero or less falls back to 48000, so the release coefficient is always worked out
    // from a positive rate.
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void LimiterEffect::reset() {
    envelope_ = 0.0f;
    mix_.reset();
}

void LimiterEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    using namespace limiter_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    // Threshold and ceiling follow their paths frame by frame while they move.
    const KnobRamp thresholdPath = knob_ramp(knobs, kThreshold, block.frames);
    const KnobRamp ceilingPath = knob_ramp(knobs, kCeiling, block.frames);
    // The limits are kept as linear gains because the envelope they are used with is linear too.
    double threshold = dsp::db_to_gain(static_cast<double>(thresholdPath.start));
    double ceiling = dsp::db_to_gain(static_cast<double>(ceilingPath.start));
    const float mix = std::clamp(knobs.value(kMix), 0.0f, 1.0f);
    // One-pole release: a longer time falls more slowly.
    const auto release = static_cast<float>(dsp::smoothing_coefficient(
        std::max(static_cast<double>(knobs.value(kRelease)), 1.0) / 1000.0, sampleRate_));
    // Sets only the goal: the mix glides there frame by frame, so a knob jump does not click.
    mix_.set_target(mix);

    for (int i = 0; i < block.frames; ++i) {
        // Advanced once per frame, before the channel loop. Inside that loop, stereo would glide
        // twice as fast and its channels would get different mixes.
        const float smoothedMix = mix_.process();
        if (thresholdPath.moving())
            threshold = dsp::db_to_gain(static_cast<double>(thresholdPath[i]));
        if (ceilingPath.moving()) ceiling = dsp::db_to_gain(static_cast<double>(ceilingPath[i]));
        float peak = 0.0f;
        for (int ch = 0; ch < block.channels; ++ch)
            peak = std::max(peak, std::fabs(block.in(ch)[i]));
        // Only a release is passed in; this limiter has no attack setting.
        envelope_ = dsp::follow_peak(envelope_, peak, release);
        const auto g = static_cast<float>(dsp::limiter_gain(envelope_, threshold, ceiling));
        for (int ch = 0; ch < block.channels; ++ch) {
            const float x = block.in(ch)[i];
            // The dry share is added without limiting: with g 0.5 and mix 0.5, the output is 0.75
            // of x. The gain therefore works in full only at mix 1.
            out.channel(ch)[i] = x * g * smoothedMix + (1.0f - smoothedMix) * x;
        }
    }
}

} // namespace vireon::engine
