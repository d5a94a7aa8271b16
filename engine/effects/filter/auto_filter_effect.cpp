#include "engine/effects/filter/auto_filter_effect.h"

#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace {

constexpr KnobSpec kKnobs[] = {
    {0, "cutoff", "Cutoff", "Hz", 20.0f, 20000.0f, 1000.0f, KnobKind::Continuous,
     "The filter's base place: sounds below this are kept, above it are rolled off. The LFO "
     "and the envelope move it from here."},
    {1, "resonance", "Resonance", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How much the cut rings: 0% is a smooth roll-off, 100% is a sharp, singing peak at the "
     "cutoff."},
    {2, "rate", "Rate", "Hz", 0.1f, 20.0f, 1.0f, KnobKind::Continuous,
     "How often the sweep rocks up and down each second."},
    {3, "depth", "Depth", "oct", 0.0f, 4.0f, 1.5f, KnobKind::Continuous,
     "How far the sweep moves the cutoff, in octaves above and below the base. 0 octaves "
     "keeps it still."},
    {4, "envelope", "Envelope", "oct", 0.0f, 4.0f, 0.0f, KnobKind::Continuous,
     "How far a louder incoming sound pushes the cutoff open (octaves). 0 octaves ignores the "
     "loudness."},
};

constexpr double kTwoPiFloat = 6.2831854820251465; // 2π at float precision
constexpr double kPi = 3.141592653589793;

} // namespace

AutoFilterEffect::AutoFilterEffect() : DeviceNode(kKnobs) {}

void AutoFilterEffect::prepare(double sampleRate, int) {
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    reset();
}

void AutoFilterEffect::reset() {
    phase_ = 0.0;
    envelope_ = 0.0;
    for (int ch = 0; ch < 2; ++ch) ic1_[ch] = ic2_[ch] = 0.0;
}

void AutoFilterEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                               AudioBuffer& out) {
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const double fs = sampleRate_;
    const double base = std::clamp(static_cast<double>(knobs.value(0)), 20.0, 20000.0);
    const double res = std::min(static_cast<double>(knobs.value(1)), 0.98);
    const double k = 2.0 - 2.0 * res;
    const double depth = std::clamp(static_cast<double>(knobs.value(3)), 0.0, 4.0);
    const double envDepth = std::clamp(static_cast<double>(knobs.value(4)), 0.0, 4.0);
    const double phaseStep = knobs.value(2) / fs;
    const double e = 1.0 - std::exp(-1.0 / (0.02 * fs));

    // Inputs beyond the processed channels are not read.
    const float* detectLeft = block.left;
    const float* detectRight = block.channels > 1 ? block.right : block.left;
    const float* src[2] = {block.left, block.right};
    float* dst[2] = {out.channel(0), block.channels > 1 ? out.channel(1) : nullptr};

    // The sweep sin(phase · 2π) advances by rotation within the block, anchored
    // on the exact value at the block's start (drift stays near 1e-13).
    double lfoSin = std::sin(phase_ * kTwoPiFloat), lfoCos = std::cos(phase_ * kTwoPiFloat);
    const double stepSin = std::sin(phaseStep * kTwoPiFloat);
    const double stepCos = std::cos(phaseStep * kTwoPiFloat);

    double previousCutoff = -1.0;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    for (int i = 0; i < block.frames; ++i) {
        // Follow the loudness.
        const double detector = (std::fabs(detectLeft[i]) + std::fabs(detectRight[i])) / 2.0;
        envelope_ += (detector - envelope_) * e;

        // Place the cutoff and recompute only when it moved.
        double f = base * std::exp2(lfoSin * depth + envelope_ * envDepth);
        f = std::clamp(f, 10.0, 0.45 * fs);
        if (f != previousCutoff) {
            const double g = std::tan(kPi * f / fs);
            a1 = 1.0 / (1.0 + g * (g + k));
            a2 = g * a1;
            a3 = g * a2;
            previousCutoff = f;
        }

        for (int ch = 0; ch < block.channels; ++ch) {
            const double x = src[ch][i];
            const double h = x - ic2_[ch];
            const double bp = a1 * ic1_[ch] + a2 * h;
            const double lp = ic2_[ch] + a2 * ic1_[ch] + a3 * h;
            ic1_[ch] = 2.0 * bp - ic1_[ch];
            ic2_[ch] = 2.0 * lp - ic2_[ch];
            dst[ch][i] = static_cast<float>(lp);
            if (std::fabs(ic1_[ch]) < 1e-20) ic1_[ch] = 0.0;
            if (std::fabs(ic2_[ch]) < 1e-20) ic2_[ch] = 0.0;
        }

        phase_ += phaseStep;
        if (phase_ > 1e6) phase_ -= 1e6;
        const double nextSin = lfoSin * stepCos + lfoCos * stepSin;
        lfoCos = lfoCos * stepCos - lfoSin * stepSin;
        lfoSin = nextSin;
    }
}

} // namespace vireon::engine
