/*
 * Sweeps a chain of first-order all-pass stages per channel and mixes the result with the dry
 * signal; the notches arise where the two cancel. The costly exponential and tangent are worked
 * out only every kCoefficientFrames frames, and the coefficients move in straight lines between
 * those points. Filter memory, feedback, phase and the countdown to the next coefficient carry
 * over between blocks, so the sweep does not depend on where a block ends. A reset clears them and
 * makes the next non-empty block design its starting coefficients afresh.
 */
#include "engine/effects/modulation/phaser_effect.h"

#include "engine/dsp/dsp_math.h"
#include "engine/effects/effect_block.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {
namespace phaser_local {
namespace {

enum : uint32_t { kRate, kDepth, kFreq, kFeedback, kMix };

constexpr KnobSpec kKnobs[] = {
    {kRate, "rate_hz", "Rate", "Hz", 0.02f, 6.0f, 0.4f, KnobKind::Continuous,
     "How fast the notches sweep the spectrum."},
    {kDepth, "depth", "Depth", "%", 0.0f, 1.0f, 0.6f, KnobKind::Continuous,
     "How far the notches travel around the centre frequency. 0 = a fixed filter."},
    {kFreq, "freq_hz", "Freq", "Hz", 100.0f, 8000.0f, 600.0f, KnobKind::Continuous,
     "The middle of the spectrum the notches swing around."},
    {kFeedback, "feedback", "Feedback", "%", 0.0f, 0.9f, 0.2f, KnobKind::Continuous,
     "Feeds the end of the chain back to the start. More = a sharper, more resonant sweep."},
    {kMix, "mix", "Mix", "%", 0.0f, 1.0f, 0.5f, KnobKind::Continuous,
     "Balance between the original sound (0) and the phase-notched copy (1)."},
};

constexpr float kLowestNotch = 40.0f;
constexpr float kHighestNotch = 15000.0f;
// The bilinear all-pass stays stable only below Nyquist; keep a margin under it.
constexpr float kHighestNotchOfRate = 0.45f;

} // namespace
} // namespace phaser_local

PhaserEffect::PhaserEffect() : DeviceNode(phaser_local::kKnobs) {}

void PhaserEffect::prepare(double sampleRate, int /*maxFrames*/) {
    sampleRate_ = sampleRate;
    reset();
}

void PhaserEffect::reset() {
    for (auto& channel : allPass_) std::fill(std::begin(channel), std::end(channel), 0.0f);
    feedbackMemory_[0] = feedbackMemory_[1] = 0.0f;
    phase_.value = 0.0f;
    mix_.reset();
    coefficientValid_ = false;
    framesToUpdate_ = 0;
}

void PhaserEffect::process(const ProcessContext& ctx, std::span<AudioBuffer* const> inputs,
                           AudioBuffer& out) {
    using namespace phaser_local;
    const EffectBlock block = begin_effect_block(knobs, ctx, inputs, out);
    if (block.empty()) return;

    const float rate = static_cast<float>(sampleRate_);
    const float increment = knobs.value(kRate) * dsp::kTwoPiF / rate;
    const float depth = knobs.value(kDepth);
    const float centre = knobs.value(kFreq);
    const KnobRamp feedbackPath = knob_ramp(knobs, kFeedback, block.frames);
    const float mix = knobs.value(kMix);
    // At 48 kHz the limit is 15000 Hz; at 22050 Hz it drops to 9922.5 Hz. The outer max keeps it
    // from falling below kLowestNotch, because std::clamp needs ordered bounds.
    const float highest =
        std::max(kLowestNotch, std::min(kHighestNotch, kHighestNotchOfRate * rate));
    mix_.set_target(mix);

    const float pi = dsp::kTwoPiF * 0.5f;
    // Notch corner at LFO phase theta, swept exponentially around the centre,
    // as an all-pass coefficient.
    const auto coefficient = [&](float theta) {
        // The exponential makes the swing equal in ratio up and down. At full depth the factor is
        // about 5.2, so a 600 Hz centre travels between roughly 115 and 3124 Hz; at depth 0 it
        // stays put.
        const float fc =
            std::clamp(std::exp(std::sin(theta) * depth * 1.65f) * centre, kLowestNotch, highest);
        // A corner at a quarter of the sample rate gives t = 1 and a coefficient of 0; lower
        // corners move the coefficient towards -1.
        const float t = std::tan(pi * fc / rate);
        return (t - 1.0f) / (t + 1.0f);
    };
    // The glide below needs a real starting point. Without this, the first segment after a reset
    // would slide in from whatever coefficient was left over.
    if (!coefficientValid_) {
        coefficient_[0] = coefficient(phase_.value);
        coefficient_[1] = coefficient(phase_.value + 0.5f * pi);
        coefficientValid_ = true;
        framesToUpdate_ = 0;
    }

    for (int i = 0; i < block.frames; ++i) {
        // The LFO moves slowly: land exactly on the swept coefficient every few
        // frames and glide linearly in between.
        if (framesToUpdate_ <= 0) {
            // Aims at where the LFO will be when the segment ends. One subtraction is enough to
            // wrap: at 6 Hz and 48 kHz, 16 frames cover only about 0.013 radians.
            float ahead = phase_.value + increment * kCoefficientFrames;
            if (ahead >= dsp::kTwoPiF) ahead -= dsp::kTwoPiF;
            for (int ch = 0; ch < 2; ++ch) {
                const float target = coefficient(ch == 0 ? ahead : ahead + 0.5f * pi);
                // The step starts from the coefficient actually reached, so rounding does not
                // build up over segments, and a changed depth or centre is approached gradually
                // from the next segment on.
                coefficientStep_[ch] = (target - coefficient_[ch]) / kCoefficientFrames;
            }
            framesToUpdate_ = kCoefficientFrames;
        }
        --framesToUpdate_;

        const float smoothedMix = mix_.process();
        const float feedback = feedbackPath[i];
        if (block.channels == 2) {
            // Both chains side by side: their stages do not wait on each other.
            const float aL = coefficient_[0], aR = coefficient_[1];
            const float dryL = block.l(i), dryR = block.r(i);
            // The feedback is the chain's output from the previous frame, as this frame's output
            // is not known yet.
            float xL = dryL + feedback * feedbackMemory_[0];
            float xR = dryR + feedback * feedbackMemory_[1];
            float* sL = allPass_[0];
            float* sR = allPass_[1];
            for (int stage = 0; stage < kStages; ++stage) {
                // Each stage passes all frequencies at equal level and shifts only their phase.
                // The state must be updated from both the stage's input and its new output before
                // the output moves on to the next stage.
                const float yL = aL * xL + sL[stage];
                const float yR = aR * xR + sR[stage];
                sL[stage] = xL - aL * yL;
                sR[stage] = xR - aR * yR;
                xL = yL;
                xR = yR;
            }
            // Stores the chain's output before mixing, so the mix knob does not alter the amount
            // of feedback.
            feedbackMemory_[0] = xL;
            feedbackMemory_[1] = xR;
            out.channel(0)[i] = (1.0f - smoothedMix) * dryL + smoothedMix * xL;
            out.channel(1)[i] = (1.0f - smoothedMix) * dryR + smoothedMix * xR;
        } else {
            // With one channel only the left chain runs, though the coefficients of both sides
            // keep moving below.
            const float a = coefficient_[0];
            const float dry = block.l(i);
            float x = dry + feedback * feedbackMemory_[0];
            float* s = allPass_[0];
            for (int stage = 0; stage < kStages; ++stage) {
                const float y = a * x + s[stage];
                s[stage] = x - a * y;
                x = y;
            }
            feedbackMemory_[0] = x;
            out.channel(0)[i] = (1.0f - smoothedMix) * dry + smoothedMix * x;
        }
        coefficient_[0] += coefficientStep_[0];
        coefficient_[1] += coefficientStep_[1];
        phase_.advance(increment);
    }
}

} // namespace vireon::engine
