#pragma once

#include <cmath>

namespace vireon::engine::dsp {

inline float db_to_gain(float db) {
    return std::pow(10.0f, db / 20.0f);
}
inline double db_to_gain(double db) {
    return std::pow(10.0, db / 20.0);
}

// Coefficient of a one-pole low-pass y += k (x - y) at cutoff f.
inline double one_pole_coefficient(double f, double fs) {
    if (!(fs > 0.0)) fs = 48000.0;
    return 1.0 - std::exp(-6.283185307179586 * f / fs);
}

// Per-sample smoothing factor for a time constant, in the form y += c (x - y):
// a longer time is slower.
inline double smoothing_coefficient(double seconds, double fs) {
    const double samples = seconds * fs;
    return samples > 1.0 ? 1.0 - std::exp(-1.0 / samples) : 1.0;
}

} // namespace vireon::engine::dsp
