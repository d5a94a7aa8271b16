/*
 * Splits each channel into a low part and the hiss above a chosen frequency, and turns down only
 * the hiss when it gets loud. The louder hiss of the two channels feeds one envelope, whose level
 * over the threshold sets a gain change in dB. That change glides through a smoother before it is
 * applied, and the low part is then added back. Filter states, envelope and smoother run on
 * between blocks, and reset clears them together.
 */
#include "engine/effects/dynamics/de_esser_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/dynamics.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace de_esser_local {
namespace {

enum : uint32_t { kFrequency, kThreshold, kRatio, kRange, kRelease, kMix };

constexpr KnobSpec kKnobs[] = {
    {kFrequency, "frequency_hz", "Frequency", "Hz", 2000.0f, 12000.0f, 6000.0f,
     KnobKind::Continuous,
     "Where the hissy part of the voice starts. Around 5-7 kHz suits most voices; lower "
     "catches more of the \"sh\" as well as the \"s\"."},
    {kThreshold, "threshold_db", "Threshold", "dB", -60.0f, 0.0f, -30.0f, KnobKind::Continuous,
     "How loud the hiss has to be before it is turned down. Lower catches more of it."},
    {kRatio, "ratio", "Ratio", " : 1", 1.0f, 20.0f, 4.0f, KnobKind::Continuous,
     "How hard the hiss is turned down once it is over the threshold. 1:1 does nothing at "
     "all."},
    {kRange, "range_db", "Range", "dB", -40.0f, 0.0f, -20.0f, KnobKind::Continuous,
     "The most the hiss can be turned down, so a strong \"s\" is never silenced completely."},
    {kRelease, "release_ms", "Release", "ms", 5.0f, 500.0f, 60.0f, KnobKind::Continuous,
     "How quickly it lets go once the hiss has passed. Short can sound lispy; long is "
     "smoother."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Blends the de-essed sound with the original. 0 is a clean pass-through."},
};

} // namespace
} // namespace de_esser_local

DeEsserEffect::DeEsserEffect() : DeviceNode(de_esser_local::kKnobs) {}

void DeEsserEffect::prepare(double sampleRate, int) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Must follow the sample rate assignment, since reset uses the rate to set up the smoother.
    reset();
}

void DeEsserEffect::reset() {
    for (int ch = 0; ch < 2; ++ch) l1_[ch] = l2_[ch] = 0.0f;
    envelope_ = 0.0f;
    gainChangeDb_.prepare(0.001, sampleRate_);
    gainChangeDb_.reset(0.0f);
}

void DeEsserEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                            AudioBuffer& out) {
    using namespace de_esser_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const auto k =
        static_cast<float>(dsp::one_pole_coefficient(knobs.value(kFrequency), sampleRate_));
    const float threshold = knobs.value(kThreshold);
    // Ratio 4 gives 0.75 dB of reduction per dB over the threshold; ratio 1 gives 0.
    const float slope = 1.0f - 1.0f / knobs.value(kRatio);
    const float range = knobs.value(kRange);
    const auto release =
        static_cast<float>(dsp::smoothing_coefficient(knobs.value(kRelease) * 0.001, sampleRate_));
    const KnobRamp mixPath = knob_ramp(knobs, kMix, block.frames);

    for (int i = 0; i < block.frames; ++i) {
        // Split off the hiss above the frequency (two one-poles).
        float x[2] = {0.0f, 0.0f}, hiss[2] = {0.0f, 0.0f};
        for (int ch = 0; ch < block.channels; ++ch) {
            x[ch] = block.in(ch)[i];
            // Two one-pole low-passes in series: the second one filters the output of the first.
            l1_[ch] += (x[ch] - l1_[ch]) * k;
            l2_[ch] += (l1_[ch] - l2_[ch]) * k;
            // Taking the hiss as the remainder means low part and hiss add up to the input again,
            // so at unity gain the wet signal matches the dry one apart from rounding.
            hiss[ch] = x[ch] - l2_[ch];
        }

        // In mono, hiss[1] stays 0 and has no effect here.
        const float detector = std::max(std::fabs(hiss[0]), std::fabs(hiss[1]));
        envelope_ = dsp::follow_peak(envelope_, detector, release);
        const float over = dsp::level_db(envelope_, 1e-6f) - threshold;
        // Both values are negative, so max picks the smaller cut. With threshold -30, ratio 4 and
        // range -20, a level of -10 gives -15 dB, while a level of 0 would give -22.5 and is held
        // at -20.
        const float target = over > 0.0f ? std::max(range, -over * slope) : 0.0f;
        gainChangeDb_.set_target(target);
        // The smoother advances once per frame, outside the channel loop, so both channels get the
        // same gain.
        const float gain = dsp::db_to_gain_fast(gainChangeDb_.process());
        const float mix = mixPath[i];

        for (int ch = 0; ch < block.channels; ++ch)
            out.channel(ch)[i] = (1.0f - mix) * x[ch] + (gain * hiss[ch] + l2_[ch]) * mix;
    }
}

} // namespace vireon::engine
