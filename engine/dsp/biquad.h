/*
 * Designs second-order filters and runs them one sample at a time. A cookbook function turns a
 * frequency, sample rate and Q, plus a gain for shelves and bells, into coefficients that
 * normalise divides by a0. BiquadState then applies them and holds only the signal memory, so
 * coefficients can be replaced without clearing it. No argument is checked: f between 0 and fs / 2
 * with a positive q keeps alpha positive and the filter stable.
 */
#pragma once

#include "engine/dsp/dsp_math.h"

#include <cmath>

namespace vireon::engine::dsp {

// Biquad coefficients normalised by a0 (Audio EQ Cookbook forms).
struct BiquadCoefficients {
    // The defaults pass the input through unchanged.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// One channel's memory, transposed direct form II.
struct BiquadState {
    double z1 = 0.0, z2 = 0.0;

    // z1 must be updated before z2, because it needs the z2 left by the previous sample.
    double process(const BiquadCoefficients& c, double x) {
        const double y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }
    void reset() { z1 = z2 = 0.0; }
};

namespace cookbook {

// Takes the three b terms first, then a0, a1 and a2; a0 must not be zero.
inline BiquadCoefficients normalise(double b0, double b1, double b2, double a0, double a1,
                                    double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Shelves take Q in the same alpha formula as the bells.
inline BiquadCoefficients low_shelf(double f, double fs, double gainDb, double q) {
    // A is the square root of the linear gain, since the shelf reaches A squared at 0 Hz: 12 dB
    // gives A of about 2 and a gain of about 4. At 0 dB both polynomials match and the signal
    // passes unchanged.
    const double A = std::pow(10.0, gainDb / 40.0), w0 = kTwoPi * f / fs, cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q), s = 2.0 * std::sqrt(A) * alpha;
    return normalise(A * ((A + 1) - (A - 1) * cw + s), 2 * A * ((A - 1) - (A + 1) * cw),
                     A * ((A + 1) - (A - 1) * cw - s), (A + 1) + (A - 1) * cw + s,
                     -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - s);
}

inline BiquadCoefficients high_shelf(double f, double fs, double gainDb, double q) {
    // Mirrors the low shelf by flipping the sign of cw, so the full gain falls at fs / 2 and 0 Hz
    // stays at unity.
    const double A = std::pow(10.0, gainDb / 40.0), w0 = kTwoPi * f / fs, cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q), s = 2.0 * std::sqrt(A) * alpha;
    return normalise(A * ((A + 1) + (A - 1) * cw + s), -2 * A * ((A - 1) + (A + 1) * cw),
                     A * ((A + 1) + (A - 1) * cw - s), (A + 1) - (A - 1) * cw + s,
                     2 * ((A - 1) - (A + 1) * cw), (A + 1) - (A - 1) * cw - s);
}

inline BiquadCoefficients peaking(double f, double fs, double gainDb, double q) {
    // The gain at f is A squared, as alpha is multiplied by A above and divided by it below.
    const double A = std::pow(10.0, gainDb / 40.0), w0 = kTwoPi * f / fs, cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    return normalise(1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A);
}

inline BiquadCoefficients low_pass(double f, double fs, double q) {
    // Gain is 1 at 0 Hz, zero at fs / 2 and q at f, so a q of 0.7071 puts f at -3 dB.
    const double w0 = kTwoPi * f / fs, cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    return normalise((1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
}

inline BiquadCoefficients high_pass(double f, double fs, double q) {
    const double w0 = kTwoPi * f / fs, cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    return normalise((1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
}

// Band-pass with 0 dB peak gain.
inline BiquadCoefficients band_pass(double f, double fs, double q) {
    const double w0 = kTwoPi * f / fs, cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    return normalise(alpha, 0.0, -alpha, 1 + alpha, -2 * cw, 1 - alpha);
}

inline BiquadCoefficients notch(double f, double fs, double q) {
    // The numerator is the denominator without alpha, which puts its zeros on the unit circle and
    // cancels f completely.
    const double w0 = kTwoPi * f / fs, cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    return normalise(1.0, -2 * cw, 1.0, 1 + alpha, -2 * cw, 1 - alpha);
}

inline BiquadCoefficients all_pass(double f, double fs, double q) {
    // The numerator is the denominator reversed, so every frequency keeps its level and only the
    // phase moves.
    const double w0 = kTwoPi * f / fs, cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    return normalise(1 - alpha, -2 * cw, 1 + alpha, 1 + alpha, -2 * cw, 1 - alpha);
}

} // namespace cookbook
} // namespace vireon::engine::dsp
