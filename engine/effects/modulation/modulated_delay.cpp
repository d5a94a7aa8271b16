/*
 * Sweeps a pair of delay lines with a sine LFO and blends what they return with the dry input. For
 * each frame the taps are read, mixed with the input through the feedback and written back, and
 * then the lines and the LFO advance together. Line contents, phase and smoothers persist between
 * blocks, so consecutive blocks join up.
 */
#include "engine/effects/modulation/modulated_delay.h"

#include "engine/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine {

void ModulatedDelay::prepare(double sampleRate, double lineSeconds) {
    sampleRate_ = sampleRate;
    lines_.prepare(static_cast<int32_t>(std::ceil(sampleRate * lineSeconds)) + 8);
    mix_.reset();
    delay_.reset();
}

void ModulatedDelay::reset() {
    lines_.reset();
    mix_.reset();
    delay_.reset();
    // The sweep restarts too, so that a reset render repeats exactly.
    phase_.value = 0.0f;
}

void ModulatedDelay::process(const Settings& s, const EffectBlock& block, float* outL,
                             float* outR) {
    const float rate = static_cast<float>(sampleRate_);
    const float increment = s.rateHz * dsp::kTwoPiF / rate;
    // Converts milliseconds to frames: a depth of 3 ms at 48 kHz is 144 frames either side of the
    // centre.
    const float depth = rate * s.depthMs / 1000.0f;
    const float centre = rate * s.delayMs / 1000.0f;
    delay_.set_target(centre);
    mix_.set_target(s.mix);

    dsp::Rotor lfo;
    // The rotor supplies sine and cosine for this block only. phase_ advances alongside it and
    // seeds the rotor of the next block.
    lfo.start(phase_.value, increment);
    for (int i = 0; i < block.frames; ++i) {
        const float inL = block.l(i), inR = block.r(i);
        const float smoothedDelay = delay_.process();
        const float smoothedMix = mix_.process();
        const float feedback = s.feedback[i];

        // A deep sweep around a short centre would reach past the write index.
        const double delayL = std::max<double>(static_cast<float>(lfo.s) * depth + smoothedDelay,
                                               dsp::kMinimumTapDelay);
        // The right side runs a quarter cycle ahead: sin(phase + pi/2) = cos(phase).
        const double delayR = std::max<double>(static_cast<float>(lfo.c) * depth + smoothedDelay,
                                               dsp::kMinimumTapDelay);
        const float dL = lines_.tap_left(lines_.position(delayL));
        const float dR = lines_.tap_right(lines_.position(delayR));
        // The taps must be read first, since the value written contains them scaled by the
        // feedback.
        lines_.write(dL * feedback + inL, dR * feedback + inR);
        lines_.advance();
        phase_.advance(increment);
        lfo.advance();

        outL[i] = (1.0f - smoothedMix) * inL + smoothedMix * dL;
        if (outR) outR[i] = (1.0f - smoothedMix) * inR + smoothedMix * dR;
    }
}

} // namespace vireon::engine
