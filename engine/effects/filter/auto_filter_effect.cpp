#include "engine/effects/filter/auto_filter_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/dsp/fast_math.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vireon::engine {

namespace auto_filter_local {
namespace {

enum : uint32_t { kCutoff, kResonance, kRate, kDepth, kEnvelope };

constexpr KnobSpec kKnobs[] = {
    {kCutoff, "cutoff", "Cutoff", "Hz", 20.0f, 20000.0f, 1000.0f, KnobKind::Continuous,
     "The filter's base place: sounds below this are kept, above it are rolled off. The LFO "
     "and the envelope move it from here."},
    {kResonance, "resonance", "Resonance", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "How much the cut rings: 0% is a smooth roll-off, 100% is a sharp, singing peak at the "
     "cutoff."},
    {kRate, "rate", "Rate", "Hz", 0.1f, 20.0f, 1.0f, KnobKind::Continuous,
     "How often the sweep rocks up and down each second."},
    {kDepth, "depth", "Depth", "oct", 0.0f, 4.0f, 1.5f, KnobKind::Continuous,
     "How far the sweep moves the cutoff, in octaves above and below the base. 0 octaves "
     "keeps it still."},
    {kEnvelope, "envelope", "Envelope", "oct", 0.0f, 4.0f, 0.0f, KnobKind::Continuous,
     "How far a louder incoming sound pushes the cutoff open (octaves). 0 octaves ignores the "
     "loudness."},
};

constexpr double kTwoPiFloat = dsp::kTwoPiF; // 2π at float precision

} // namespace
} // namespace auto_filter_local

AutoFilterEffect::AutoFilterEffect() : DeviceNode(auto_filter_local::kKnobs) {}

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
    using namespace auto_filter_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    const double fs = sampleRate_;
    const double base = std::clamp(static_cast<double>(knobs.value(kCutoff)), 20.0, 20000.0);
    const double res = std::min(static_cast<double>(knobs.value(kResonance)), 0.98);
    const double k = 2.0 - 2.0 * res;
    const double depth = std::clamp(static_cast<double>(knobs.value(kDepth)), 0.0, 4.0);
    const double envDepth = std::clamp(static_cast<double>(knobs.value(kEnvelope)), 0.0, 4.0);
    const double phaseStep = knobs.value(kRate) / fs;
    const double e = dsp::smoothing_coefficient(0.02, fs);

    // Inputs beyond the processed channels are not read.
    const int channels = block.channels;
    const float* src[2] = {block.left, channels > 1 ? block.right : block.left};
    float* dst[2] = {out.channel(0), channels > 1 ? out.channel(1) : nullptr};

    // The sweep sin(phase · 2π) advances by rotation within the block, anchored
    // on the exact value at the block's start (drift stays near 1e-13).
    double lfoSin = std::sin(phase_ * kTwoPiFloat), lfoCos = std::cos(phase_ * kTwoPiFloat);
    const double stepSin = std::sin(phaseStep * kTwoPiFloat);
    const double stepCos = std::cos(phaseStep * kTwoPiFloat);
    double envelope = envelope_;
    // Envelope and sweep of frame i: the cutoff's distance from the base in octaves.
    auto modulation = [&](int i) {
        const double detector = (std::fabs(src[0][i]) + std::fabs(src[1][i])) / 2.0;
        envelope += (detector - envelope) * e;
        const double octaves = lfoSin * depth + envelope * envDepth;
        const double nextSin = lfoSin * stepCos + lfoCos * stepSin;
        lfoCos = lfoCos * stepCos - lfoSin * stepSin;
        lfoSin = nextSin;
        phase_ += phaseStep;
        if (phase_ > 1e6) phase_ -= 1e6;
        return octaves;
    };

    // Frames go in runs. The cutoffs and coefficients of a run's frames do not
    // depend on one another and are computed two at a time; the filter and the
    // next run's modulation are each a chain from frame to frame and run
    // interleaved in one loop.
    constexpr int kRun = 64;
    double octaves[2][kRun + 1];
    double cutoff[kRun + 1], m11[kRun + 1], a2[kRun + 1], a3[kRun + 1]; // m11 = 2·a1 − 1
    const double radiansPerHz = dsp::kPi / fs;
    const dsp::Double2 lowest = {10.0, 10.0}, highest = {0.45 * fs, 0.45 * fs};
    dsp::Double2 ic1 = {ic1_[0], channels > 1 ? ic1_[1] : ic1_[0]};
    dsp::Double2 ic2 = {ic2_[0], channels > 1 ? ic2_[1] : ic2_[0]};
    for (int j = 0; j < std::min(kRun, block.frames); ++j) octaves[0][j] = modulation(j);
    for (int start = 0, run = 0; start < block.frames; start += kRun, run ^= 1) {
        const int count = std::min(kRun, block.frames - start);
        const int nextCount = std::clamp(block.frames - start - kRun, 0, kRun);
        double* here = octaves[run];
        double* next = octaves[run ^ 1];

        // A run whose cutoff stays put (no sweep, no envelope, or a cutoff held
        // at a limit) computes its coefficients once.
        if (count % 2 == 1) here[count] = here[count - 1];
        bool still = true;
        for (int j = 0; j < count; j += 2) {
            dsp::Double2 f = base * dsp::exp2_accurate(dsp::Double2{here[j], here[j + 1]});
            f = f > lowest ? f : lowest;
            f = f < highest ? f : highest;
            cutoff[j] = f[0];
            cutoff[j + 1] = f[1];
            still = still && f[0] == cutoff[0] && f[1] == cutoff[0];
        }
        for (int j = 0; j < (still ? 1 : count); j += 2) {
            // g = tan(πf/fs) = s/c gives a1 = 1/(1 + g(g + k)) = c²/(c² + s(s + kc)),
            // a2 = sc/(…), a3 = s²/(…): one division, and sin and cos as short
            // polynomials (πf/fs stays below 0.45π).
            const dsp::Double2 f = {cutoff[j], cutoff[j + 1]};
            dsp::Double2 sn, cs;
            dsp::sin_cos_accurate(f * radiansPerHz, sn, cs);
            const dsp::Double2 inverse = 1.0 / (cs * cs + sn * (sn + k * cs));
            const dsp::Double2 c1 = cs * cs * inverse, c2 = sn * cs * inverse,
                               c3 = sn * sn * inverse;
            m11[j] = 2.0 * c1[0] - 1.0;
            m11[j + 1] = 2.0 * c1[1] - 1.0;
            a2[j] = c2[0];
            a2[j + 1] = c2[1];
            a3[j] = c3[0];
            a3[j + 1] = c3[1];
        }
        if (still)
            for (int j = 1; j < count; ++j) {
                m11[j] = m11[0];
                a2[j] = a2[0];
                a3[j] = a3[0];
            }

        // Both channels side by side in one vector (a mono output runs its
        // channel twice and keeps one).
        for (int j = 0; j < count; ++j) {
            const int i = start + j;
            const dsp::Double2 x = {src[0][i], src[1][i]};
            const dsp::Double2 h = x - ic2;
            const dsp::Double2 lp = ic2 + a2[j] * ic1 + a3[j] * h;
            // ic1 = 2·bp − ic1 and ic2 = 2·lp − ic2 with bp and lp written out:
            // the chain from one frame to the next is a multiply and an add.
            const double twoA2 = 2.0 * a2[j], twoA3 = 2.0 * a3[j];
            const dsp::Double2 next1 = m11[j] * ic1 + twoA2 * h;
            ic2 = (ic2 + twoA2 * ic1) + twoA3 * h;
            ic1 = next1;
            dst[0][i] = static_cast<float>(lp[0]);
            if (channels > 1) dst[1][i] = static_cast<float>(lp[1]);
            // Integrators below 1e-20 are set to 0.
            ic1 = std::bit_cast<dsp::Double2>(std::bit_cast<dsp::Int64x2>(ic1) &
                                              (dsp::abs(ic1) >= 1e-20));
            ic2 = std::bit_cast<dsp::Double2>(std::bit_cast<dsp::Int64x2>(ic2) &
                                              (dsp::abs(ic2) >= 1e-20));
            if (j < nextCount) next[j] = modulation(i + kRun);
        }
    }
    envelope_ = envelope;
    for (int ch = 0; ch < channels; ++ch) {
        ic1_[ch] = ic1[ch];
        ic2_[ch] = ic2[ch];
    }
}

} // namespace vireon::engine
