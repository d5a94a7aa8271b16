#include "engine/effects/dynamics/limiter_effect.h"

#include "engine/dsp/dynamics.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace {

constexpr KnobSpec kKnobs[] = {
    {0, "threshold_db", "Threshold", "dB", -60.0f, 0.0f, -6.0f, KnobKind::Continuous,
     "How loud the sound may get before the limiter starts tucking the peaks down. Lower "
     "catches more of the signal."},
    {1, "ceiling_db", "Ceiling", "dB", -60.0f, 0.0f, -1.0f, KnobKind::Continuous,
     "The absolute loudest the output is allowed to be. The limiter turns the sound down so it "
     "never crosses this."},
    {2, "release_ms", "Release", "ms", 1.0f, 1000.0f, 100.0f, KnobKind::Continuous,
     "How quickly the limiter lets the gain recover to normal after a loud passage. Faster "
     "keeps the level up; slower glues."},
    {3, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Balance between the dry sound and the limited one. 0 is a clean pass-through; 1 is "
     "fully limited."},
};

} // namespace

LimiterEffect::LimiterEffect() : DeviceNode(kKnobs) {}

void LimiterEffect::prepare(double sampleRate, int) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void LimiterEffect::reset() {
    envelope_ = 0.0f;
    smoothedMix_ = 0.0f;
    firstBlock_ = true;
}

void LimiterEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const double threshold = std::pow(10.0, knobs.value(0) / 20.0);
    const double ceiling = std::pow(10.0, knobs.value(1) / 20.0);
    const float mix = std::clamp(knobs.value(3), 0.0f, 1.0f);
    // One-pole release: a longer time falls more slowly.
    const float release = dsp::time_constant_coefficient(
        std::max(static_cast<double>(knobs.value(2)), 1.0) / 1000.0 * sampleRate_);
    if (firstBlock_) {
        smoothedMix_ = mix;
        envelope_ = 0.0f;
        firstBlock_ = false;
    }

    for (int i = 0; i < block.frames; ++i) {
        smoothedMix_ += (mix - smoothedMix_) * kMixGlide;
        float peak = 0.0f;
        for (int ch = 0; ch < block.channels; ++ch)
            peak = std::max(peak, std::fabs(block.in(ch)[i]));
        envelope_ = dsp::follow_peak(envelope_, peak, release);
        const auto g = static_cast<float>(dsp::limiter_gain(envelope_, threshold, ceiling));
        for (int ch = 0; ch < block.channels; ++ch) {
            const float x = block.in(ch)[i];
            out.channel(ch)[i] = x * g * smoothedMix_ + (1.0f - smoothedMix_) * x;
        }
    }
}

} // namespace vireon::engine
