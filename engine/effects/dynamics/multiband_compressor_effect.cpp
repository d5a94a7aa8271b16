#include "engine/effects/dynamics/multiband_compressor_effect.h"

#include "engine/dsp/dynamics.h"
#include "engine/dsp/gain.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace {

constexpr KnobSpec kKnobs[] = {
    {0, "low_threshold_db", "Low Threshold", "dB", -60.0f, 0.0f, -24.0f, KnobKind::Continuous,
     "Where the LOW band (kick and bass) starts being turned down. The low band is the one "
     "that makes a mix feel heavy."},
    {1, "low_ratio", "Low Ratio", " : 1", 1.0f, 20.0f, 2.0f, KnobKind::Continuous,
     "How hard the low band is controlled. 1:1 leaves the bass completely alone."},
    {2, "mid_threshold_db", "Mid Threshold", "dB", -60.0f, 0.0f, -18.0f, KnobKind::Continuous,
     "Where the MID band (voice, guitars, most of the music) starts being turned down."},
    {3, "mid_ratio", "Mid Ratio", " : 1", 1.0f, 20.0f, 2.0f, KnobKind::Continuous,
     "How hard the mid band is controlled. The mid band is where the mix sits, so gentle "
     "settings usually win."},
    {4, "high_threshold_db", "High Threshold", "dB", -60.0f, 0.0f, -18.0f, KnobKind::Continuous,
     "Where the HIGH band (hats, cymbals, air) starts being turned down. Useful for taming a "
     "hissy top end."},
    {5, "high_ratio", "High Ratio", " : 1", 1.0f, 20.0f, 2.0f, KnobKind::Continuous,
     "How hard the high band is controlled."},
    {6, "crossover_low_hz", "Low Split", "Hz", 60.0f, 800.0f, 200.0f, KnobKind::Continuous,
     "Where the low band ends and the mid band begins. Around 150-250 Hz suits most music; "
     "lower keeps more of the kick's body in the low band."},
    {7, "crossover_high_hz", "High Split", "Hz", 800.0f, 12000.0f, 3000.0f, KnobKind::Continuous,
     "Where the mid band ends and the high band begins. Around 3-5 kHz is the usual place."},
    {8, "attack_ms", "Attack", "ms", 0.1f, 200.0f, 12.0f, KnobKind::Continuous,
     "How fast every band reacts to a loud sound. A short attack controls peaks; a longer one "
     "lets the first instant of a hit through."},
    {9, "release_ms", "Release", "ms", 5.0f, 2000.0f, 140.0f, KnobKind::Continuous,
     "How fast every band lets go again once the loud part is over."},
    {10, "makeup_db", "Makeup", "dB", 0.0f, 24.0f, 0.0f, KnobKind::Continuous,
     "Turns the whole sound back up after compression, so a controlled mix is not just a "
     "quieter one."},
    {11, "mix", "Mix", "%", 0.0f, 1.0f, 1.0f, KnobKind::Continuous,
     "Blends the compressed sound with the original. 0 is a clean pass-through."},
};

} // namespace

MultibandCompressorEffect::MultibandCompressorEffect() : DeviceNode(kKnobs) {}

void MultibandCompressorEffect::prepare(double sampleRate, int) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void MultibandCompressorEffect::reset() {
    for (int ch = 0; ch < 2; ++ch) lowA_[ch] = lowB_[ch] = highP_[ch] = highQ_[ch] = 0.0f;
    for (float& e : envelope_) e = 0.0f;
}

void MultibandCompressorEffect::process(const ProcessContext& ctx,
                                        std::span<AudioBuffer* const> inputs, AudioBuffer& out) {
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const auto kL = static_cast<float>(dsp::one_pole_coefficient(knobs.value(6), sampleRate_));
    const auto kH = static_cast<float>(dsp::one_pole_coefficient(knobs.value(7), sampleRate_));
    // One-pole attack and release: a longer time follows more slowly.
    const float ca = dsp::time_constant_coefficient(
        std::max(static_cast<double>(knobs.value(8)) * 0.001 * sampleRate_, 1.0));
    const float cr = dsp::time_constant_coefficient(
        std::max(static_cast<double>(knobs.value(9)) * 0.001 * sampleRate_, 1.0));
    const float makeup = knobs.value(10);
    const float makeupGain = dsp::gain_from_db(makeup);
    const float mix = knobs.value(11);
    const float threshold[3] = {knobs.value(0), knobs.value(2), knobs.value(4)};
    // Below its threshold a band keeps the makeup gain; the logarithm is only
    // needed above it.
    float thresholdLevel[3];
    for (int b = 0; b < 3; ++b) thresholdLevel[b] = dsp::gain_from_db(threshold[b]);
    const float slope[3] = {1.0f - 1.0f / knobs.value(1), 1.0f - 1.0f / knobs.value(3),
                            1.0f - 1.0f / knobs.value(5)};

    // Work on local copies of the filter and envelope states, so the
    // compiler keeps them in registers across the output stores.
    const int channels = block.channels;
    const float* src[2] = {block.in(0), block.in(channels > 1 ? 1 : 0)};
    float* dst[2] = {out.channel(0), channels > 1 ? out.channel(1) : nullptr};
    float lowA[2] = {lowA_[0], lowA_[1]}, lowB[2] = {lowB_[0], lowB_[1]};
    float highP[2] = {highP_[0], highP_[1]}, highQ[2] = {highQ_[0], highQ_[1]};
    float envelope[3] = {envelope_[0], envelope_[1], envelope_[2]};

    for (int i = 0; i < block.frames; ++i) {
        // Split: low = two one-poles at the low split, high = the input minus two
        // one-poles at the high split, mid = the rest, so the bands sum to x.
        float x[2] = {0.0f, 0.0f};
        float band[3][2] = {}; // low, mid, high per channel
        for (int ch = 0; ch < channels; ++ch) {
            x[ch] = src[ch][i];
            lowA[ch] += (x[ch] - lowA[ch]) * kL;
            lowB[ch] += (lowA[ch] - lowB[ch]) * kL;
            highP[ch] += (x[ch] - highP[ch]) * kH;
            highQ[ch] += (highP[ch] - highQ[ch]) * kH;
            band[0][ch] = lowB[ch];
            band[2][ch] = x[ch] - highQ[ch];
            band[1][ch] = x[ch] - band[0][ch] - band[2][ch];
        }

        float gain[3];
        for (int b = 0; b < 3; ++b) {
            const float detector = std::max(std::fabs(band[b][0]), std::fabs(band[b][1]));
            envelope[b] = dsp::follow_attack_release(envelope[b], detector, ca, cr);
            gain[b] = makeupGain;
            if (envelope[b] > thresholdLevel[b]) {
                const float over = dsp::level_db(envelope[b], 1e-6f) - threshold[b];
                if (over > 0.0f) gain[b] = dsp::gain_from_db(makeup - slope[b] * over);
            }
        }

        for (int ch = 0; ch < channels; ++ch) {
            const float wet = gain[1] * band[1][ch] + gain[0] * band[0][ch] + gain[2] * band[2][ch];
            dst[ch][i] = wet * mix + (1.0f - mix) * x[ch];
        }
    }

    for (int ch = 0; ch < 2; ++ch) {
        lowA_[ch] = lowA[ch];
        lowB_[ch] = lowB[ch];
        highP_[ch] = highP[ch];
        highQ_[ch] = highQ[ch];
    }
    for (int b = 0; b < 3; ++b) envelope_[b] = envelope[b];
}

} // namespace vireon::engine
