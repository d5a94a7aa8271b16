/*
 * Runs audio through four biquad bands in series and then an output gain. Each block takes one of
 * two paths: with the knobs at rest, the bands are redesigned only if a value changed, and bands
 * that would do nothing are skipped; with a knob gliding, process_moving redesigns them in short
 * segments and interpolates. Both paths share the filter memory, the last designed knob values and
 * the current coefficients, so either can follow the other without a jump. A reset drops the
 * design, and the next block that gets past the readiness check makes a new one before filtering.
 */
#include "engine/effects/filter/eq_effect.h"
#include "engine/dsp/dsp_math.h"
#include "engine/dsp/fast_math.h"

#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

namespace eq_local {
namespace {

// The order matters: update_coefficients finds a band's frequency, gain and Q at 3 * band, 3 *
// band + 1 and 3 * band + 2. Band 2, for example, reads 6, 7 and 8, which are the kMid2 knobs. The
// output gain follows at 12, and kKnobCount has to equal the length of this list.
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

// Marking the design invalid sends the next block down the still path, so it starts at its own
// knob values instead of gliding from the design used before the reset.
void EqEffect::reset() {
    for (auto& band : state_)
        for (auto& s : band) s.reset();
    coefficientsValid_ = false;
}

// Designs the bands from lastKnobs_, so callers store the wanted knob values there first. It
// overwrites stages_ and outputGain_; process_moving therefore copies both beforehand.
void EqEffect::update_coefficients() {
    using namespace eq_local;
    const double fs = sampleRate_;
    for (int band = 0; band < 4; ++band) {
        // The upper limit keeps the corner below Nyquist at low sample rates. At 44100 Hz it is
        // 19845 Hz, so a high shelf set to 20000 Hz is held there, while at 48000 Hz the limit of
        // 21600 Hz lies beyond the knob's range.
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
    for (int band = 0; band < 4; ++band) {
        const dsp::BiquadCoefficients& c = stages_[band];
        // Equal numerator and denominator cancel to a transfer function of 1. The comparison is
        // exact on purpose: a band that is only nearly flat still changes the signal and must run.
        flat_[band] = c.b0 == 1.0 && c.b1 == c.a1 && c.b2 == c.a2;
    }
    outputGain_ = dsp::db_to_gain(lastKnobs_[kOutputGain]);
    coefficientsValid_ = true;
}

void EqEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                       AudioBuffer& out) {
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (!block.ready_or_clear(out)) return;

    bool moving = false;
    for (int k = 0; k < kKnobCount; ++k) moving = moving || knobs.gliding(static_cast<uint32_t>(k));
    // A glide needs a valid design to start from. Without one, the block falls through and is
    // designed directly at its end values, even if a knob is moving.
    if (moving && coefficientsValid_) {
        process_moving(block, out);
        return;
    }

    // Recompute only when a knob moved.
    bool changed = !coefficientsValid_;
    // After a moving block, lastKnobs_ already holds that block's end values, so a still block
    // that follows finds nothing changed and keeps the design.
    for (int k = 0; k < kKnobCount; ++k) {
        const float v = knobs.block_end(static_cast<uint32_t>(k));
        if (v != lastKnobs_[k]) {
            lastKnobs_[k] = v;
            changed = true;
        }
    }
    if (changed) update_coefficients();

    // A band at 0 dB (b0 = 1, b1 = a1, b2 = a2) whose memory is zero passes its
    // input unchanged and keeps its memory at zero: such bands are skipped.
    const int channels = block.channels;
    std::array<int, 4> bands{};
    int count = 0;
    for (int band = 0; band < 4; ++band) {
        // Being flat is not enough to rest. A band just returned to 0 dB may still hold memory,
        // and with z1 = 0.1 and silent input its next output is 0.1; skipping it then would cut
        // that tail off.
        bool resting = flat_[band];
        for (int ch = 0; ch < channels; ++ch)
            resting = resting && state_[band][ch].z1 == 0.0 && state_[band][ch].z2 == 0.0;
        // Packs the active bands to the front in series order. If only bands 0 and 2 are active,
        // bands starts with 0, 2 and count is 2; with count 0 the loops below apply only the
        // output gain.
        if (!resting) bands[count++] = band;
    }
    const float gain = outputGain_;
    if (channels == 2) {
        // Both channels side by side, each lane the same arithmetic as
        // BiquadState::process, with the memory held in registers.
        using dsp::Double2;
        std::array<Double2, 4> z1{}, z2{};
        std::array<dsp::BiquadCoefficients, 4> c{};
        for (int j = 0; j < count; ++j) {
            const int band = bands[j];
            z1[j] = Double2{state_[band][0].z1, state_[band][1].z1};
            z2[j] = Double2{state_[band][0].z2, state_[band][1].z2};
            c[j] = stages_[band];
        }
        const float* left = block.in(0);
        const float* right = block.in(1);
        float* outLeft = out.channel(0);
        float* outRight = out.channel(1);
        for (int i = 0; i < block.frames; ++i) {
            Double2 x = {left[i], right[i]};
            for (int j = 0; j < count; ++j) {
                // The order is part of the filter: y uses the old z1, and z1 takes the old z2
                // before z2 is replaced. The band's output then becomes the input of the next one.
                const Double2 y = c[j].b0 * x + z1[j];
                z1[j] = c[j].b1 * x - c[j].a1 * y + z2[j];
                z2[j] = c[j].b2 * x - c[j].a2 * y;
                x = y;
            }
            outLeft[i] = static_cast<float>(x[0]) * gain;
            outRight[i] = static_cast<float>(x[1]) * gain;
        }
        // The loop worked on copies, so the memory has to go back for the next block to continue
        // from it. Skipped bands need no write, as their memory is zero already.
        for (int j = 0; j < count; ++j) {
            const int band = bands[j];
            state_[band][0] = {z1[j][0], z2[j][0]};
            state_[band][1] = {z1[j][1], z2[j][1]};
        }
        return;
    }
    const float* in = block.in(0);
    float* dst = out.channel(0);
    for (int i = 0; i < block.frames; ++i) {
        double y = in[i];
        // Here the memory is updated in place, so nothing has to be copied back. Only the first
        // channel is processed on this path.
        for (int j = 0; j < count; ++j) y = state_[bands[j]][0].process(stages_[bands[j]], y);
        dst[i] = static_cast<float>(y) * gain;
    }
}

// Knobs on the move: every kGlideStride frames the bands are designed anew
// for the knobs' values there, and each coefficient runs in a straight line
// from the last design to the next, as does the output gain, so a moving
// knob neither steps nor clicks.
void EqEffect::process_moving(const EffectBlock& block, AudioBuffer& out) {
    const int frames = block.frames;
    const int channels = block.channels;
    std::array<float, kKnobCount> from{}, to{};
    for (int k = 0; k < kKnobCount; ++k) {
        from[k] = knobs.block_start(static_cast<uint32_t>(k));
        to[k] = knobs.block_end(static_cast<uint32_t>(k));
    }
    for (int first = 0; first < frames; first += kGlideStride) {
        // The last segment may be shorter. A block of 40 frames gives segments ending at 16, 32
        // and 40, with t at 0.4, 0.8 and 1.
        const int last = std::min(frames, first + kGlideStride);
        const float t = static_cast<float>(last) / static_cast<float>(frames);
        // The final segment takes the end value itself rather than the interpolated one, whose
        // rounding could differ slightly and make the next still block redesign for nothing.
        for (int k = 0; k < kKnobCount; ++k)
            lastKnobs_[k] = last == frames ? to[k] : from[k] + (to[k] - from[k]) * t;
        const std::array<dsp::BiquadCoefficients, 4> before = stages_;
        const float gainBefore = outputGain_;
        update_coefficients();
        const int length = last - first;
        const double per = 1.0 / length;
        std::array<dsp::BiquadCoefficients, 4> step{};
        for (int band = 0; band < 4; ++band) {
            const dsp::BiquadCoefficients& a = before[band];
            const dsp::BiquadCoefficients& b = stages_[band];
            step[band] = {(b.b0 - a.b0) * per, (b.b1 - a.b1) * per, (b.b2 - a.b2) * per,
                          (b.a1 - a.a1) * per, (b.a2 - a.a2) * per};
        }
        const float gainStep = (outputGain_ - gainBefore) / static_cast<float>(length);
        // Both channels start again from the same earlier design and use the same steps, so their
        // filters stay matched through the segment.
        for (int ch = 0; ch < channels; ++ch) {
            const float* in = block.in(ch);
            float* dst = out.channel(ch);
            for (int i = first; i < last; ++i) {
                // Counting from 1 puts the first frame one step past the previous design and the
                // last frame, where n equals length, on the new one. The next segment continues
                // from there without repeating a value.
                const double n = i - first + 1;
                double y = in[i];
                // Flat bands run here too, because flat_ describes only the design at the
                // segment's end, not the coefficients on the way to it.
                for (int band = 0; band < 4; ++band) {
                    const dsp::BiquadCoefficients& a = before[band];
                    const dsp::BiquadCoefficients& d = step[band];
                    const dsp::BiquadCoefficients c{a.b0 + d.b0 * n, a.b1 + d.b1 * n,
                                                    a.b2 + d.b2 * n, a.a1 + d.a1 * n,
                                                    a.a2 + d.a2 * n};
                    y = state_[band][ch].process(c, y);
                }
                dst[i] = static_cast<float>(y) * (gainBefore + gainStep * static_cast<float>(n));
            }
        }
    }
}

} // namespace vireon::engine
