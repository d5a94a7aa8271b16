#pragma once

#include "engine/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace vireon::engine::dsp {

// Coefficient of a one-pole follower y = k·y + (1 − k)·x for a time constant
// of `samples`: longer is slower, and below one sample it follows at once.
inline float time_constant_coefficient(double samples) {
    return samples > 0.0 ? static_cast<float>(std::exp(-1.0 / samples)) : 0.0f;
}

// The same coefficient in float, for a time constant of at least one sample.
inline float follower_coefficient(float samples) {
    return std::exp(-1.0f / std::max(samples, 1.0f));
}

// Peak follower with instant attack: a level above the envelope replaces it,
// otherwise the envelope falls toward it with the release coefficient.
inline float follow_peak(float envelope, float level, float releaseCoefficient) {
    if (level > envelope) return level;
    return envelope + (level - envelope) * (1.0f - releaseCoefficient);
}

// Attack/release follower: the attack coefficient while the detector rises
// above the envelope, the release coefficient while it falls.
inline float follow_attack_release(float envelope, float detector, float attackCoefficient,
                                   float releaseCoefficient) {
    const float k = detector > envelope ? attackCoefficient : releaseCoefficient;
    return (1.0f - k) * detector + envelope * k;
}

// Peak limiter gain law for a detector value d, threshold T and ceiling C
// (linear): above the threshold the gain bends toward C / d, and C / d always
// caps the output peak at the ceiling.
inline double limiter_gain(double d, double threshold, double ceiling) {
    const double cap = ceiling / (d > 1e-9 ? d : 1e-9);
    if (d > threshold) {
        const double knee = d > 1e-9 ? 1.0 - (1.0 - ceiling / d) * (1.0 - threshold / d) : 1.0;
        return cap < knee ? cap : knee;
    }
    return cap < 1.0 ? cap : 1.0;
}

} // namespace vireon::engine::dsp
