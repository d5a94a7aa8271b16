#include "engine/effects/filter/eq_effect.h"
#include "engine/dsp/dsp_math.h"

#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace eq_local {
namespace {

enum : uint32_t {
    kLowFreq,
    kLowGain,
    kLowQ,
    kMid1Freq,
    kMid1Gain,
    kMid1Q,
    kMid2Freq,
    kMid2Gain,
    kMid2Q,
    kHighFreq,
    kHighGain,
    kHighQ,
    kOutputGain
};

constexpr KnobSpec kKnobs[] = {
    {kLowFreq, "low_freq", "Low freq", "Hz", 20.0f, 500.0f, 80.0f, KnobKind::Continuous,
     "Where the bass control starts working."},
    {kLowGain, "low_gain", "Low gain", "dB", -18.0f, 18.0f, 0.0f, KnobKind::Continuous,
     "Boost or cut the bass."},
    {kLowQ, "low_q", "Low slope", "", 0.3f, 2.0f, 0.7f, KnobKind::Continuous,
     "How sharply the bass control bends."},
    {kMid1Freq, "mid1_freq", "Mid 1 freq", "Hz", 50.0f, 5000.0f, 400.0f, KnobKind::Continuous,
     "Centre pitch of the first bell."},
    {kMid1Gain, "mid1_gain", "Mid 1 gain", "dB", -18.0f, 18.0f, 0.0f, KnobKind::Continuous,
     "Boost or cut around the first bell's pitch."},
    {kMid1Q, "mid1_q", "Mid 1 width", "", 0.2f, 10.0f, 1.0f, KnobKind::Continuous,
     "Higher = narrower bell."},
    {kMid2Freq, "mid2_freq", "Mid 2 freq", "Hz", 200.0f, 12000.0f, 2500.0f, KnobKind::Continuous,
     "Centre pitch of the second bell."},
    {kMid2Gain, "mid2_gain", "Mid 2 gain", "dB", -18.0f, 18.0f, 0.0f, KnobKind::Continuous,
     "Boost or cut around the second bell's pitch."},
    {kMid2Q, "mid2_q", "Mid 2 width", "", 0.2f, 10.0f, 1.0f, KnobKind::Continuous,
     "Higher = narrower bell."},
    {kHighFreq, "high_freq", "High freq", "Hz", 1000.0f, 20000.0f, 10000.0f, KnobKind::Continuous,
     "Where the treble control starts working."},
    {kHighGain, "high_gain", "High gain", "dB", -18.0f, 18.0f, 0.0f, KnobKind::Continuous,
     "Boost or cut the treble."},
    {kHighQ, "high_q", "High slope", "", 0.3f, 2.0f, 0.7f, KnobKind::Continuous,
     "How sharply the treble control bends."},
    {kOutputGain, "output_gain", "Output", "dB", -24.0f, 24.0f, 0.0f, KnobKind::Continuous,
     "Overall level after the EQ."},
};

} // namespace
} // namespace eq_local

EqEffect::EqEffect() : DeviceNode(eq_local::kKnobs) {}

void EqEffect::prepare(double sampleRate, int) {
    sampleRate_ = sampleRate;
    reset();
}

void EqEffect::reset() {
    for (auto& band : state_)
        for (auto& s : band) s.reset();
    coefficientsValid_ = false;
}

void EqEffect::update_coefficients() {
    using namespace eq_local;
    const double fs = sampleRate_;
    for (int band = 0; band < 4; ++band) {
        const double f = std::clamp(static_cast<double>(lastKnobs_[3 * band]), 10.0, 0.45 * fs);
        const double gain = lastKnobs_[3 * band + 1];
        const double q = lastKnobs_[3 * band + 2];
        switch (band) {
        case 0:
            stages_[0] = dsp::cookbook::low_shelf(f, fs, gain, q);
            break;
        case 3:
            stages_[3] = dsp::cookbook::high_shelf(f, fs, gain, q);
            break;
        default:
            stages_[band] = dsp::cookbook::peaking(f, fs, gain, q);
            break;
        }
    }
    outputGain_ = dsp::db_to_gain(lastKnobs_[kOutputGain]);
    coefficientsValid_ = true;
}

void EqEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                       AudioBuffer& out) {
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    // Recompute only when a knob moved.
    bool changed = !coefficientsValid_;
    for (int k = 0; k < kKnobCount; ++k) {
        const float v = knobs.value(static_cast<uint32_t>(k));
        if (v != lastKnobs_[k]) {
            lastKnobs_[k] = v;
            changed = true;
        }
    }
    if (changed) update_coefficients();

    for (int ch = 0; ch < block.channels; ++ch) {
        const float* in = block.in(ch);
        float* dst = out.channel(ch);
        auto& s = state_;
        for (int i = 0; i < block.frames; ++i) {
            double y = in[i];
            for (int band = 0; band < 4; ++band) y = s[band][ch].process(stages_[band], y);
            dst[i] = static_cast<float>(y) * outputGain_;
        }
    }
}

} // namespace vireon::engine
