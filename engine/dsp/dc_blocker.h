#pragma once

#include "engine/dsp/biquad.h"

namespace vireon::engine::dsp {

// Removes a steady offset the way a coupled analogue output does: a
// second-order Butterworth high-pass at 5 Hz, run in double so that it stays
// exact so far below the sample rate. Above 20 Hz it changes the level by less
// than 0.02 dB; an offset dies away within about 0.3 s.
struct DcBlocker {
    static constexpr double kCornerHz = 5.0;

    void prepare(double sampleRate) {
        coefficients = cookbook::high_pass(kCornerHz, sampleRate, 0.70710678118654752);
        state.reset();
    }
    void reset() { state.reset(); }
    float process(float x) { return static_cast<float>(state.process(coefficients, x)); }

    BiquadCoefficients coefficients;
    BiquadState state;
};

} // namespace vireon::engine::dsp
