#include "engine/effects/modulation/modulated_delay.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

void ModulatedDelay::prepare(double sampleRate, double lineSeconds) {
    sampleRate_ = sampleRate;
    lines_.resize(static_cast<int32_t>(std::ceil(sampleRate * lineSeconds)) + 8);
    firstBlock_ = true;
}

void ModulatedDelay::reset() {
    lines_.clear();
    firstBlock_ = true;
    // The sweep restarts too, so that a reset render repeats exactly.
    phase_.value = 0.0f;
}

void ModulatedDelay::process(const Settings& s, const EffectBlock& block, float* outL,
                             float* outR) {
    const float rate = static_cast<float>(sampleRate_);
    const float increment = s.rateHz * dsp::kTwoPiF / rate;
    const float depth = rate * s.depthMs / 1000.0f;
    const float centre = rate * s.delayMs / 1000.0f;
    if (firstBlock_) {
        smoothedDelay_ = centre;
        smoothedMix_ = s.mix;
        firstBlock_ = false;
    }

    dsp::Rotor lfo;
    lfo.start(phase_.value, increment);
    for (int i = 0; i < block.frames; ++i) {
        const float inL = block.l(i), inR = block.r(i);
        smoothedDelay_ += (centre - smoothedDelay_) * kDelayGlide;
        smoothedMix_ += (s.mix - smoothedMix_) * kMixGlide;

        // A deep sweep around a short centre would reach past the write index.
        const double delayL = std::max<double>(static_cast<float>(lfo.s) * depth + smoothedDelay_,
                                               dsp::kMinimumTapDelay);
        // The right side runs a quarter cycle ahead: sin(phase + pi/2) = cos(phase).
        const double delayR = std::max<double>(static_cast<float>(lfo.c) * depth + smoothedDelay_,
                                               dsp::kMinimumTapDelay);
        const float dL = lines_.tap_left(lines_.position(delayL));
        const float dR = lines_.tap_right(lines_.position(delayR));
        lines_.write(dL * s.feedback + inL, dR * s.feedback + inR);
        lines_.advance();
        phase_.advance(increment);
        lfo.advance();

        outL[i] = (1.0f - smoothedMix_) * inL + smoothedMix_ * dL;
        if (outR) outR[i] = (1.0f - smoothedMix_) * inR + smoothedMix_ * dR;
    }
}

} // namespace vireon::engine
