#pragma once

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

// 10^(dB / 20) through exp, which costs a fraction of pow in the per-frame
// gain computers.
inline float gain_from_db(float db) {
    return std::exp(db * 0.11512925464970229f); // ln(10) / 20
}

// Level in dB with a floor, so silence does not reach log(0). Natural log
// scaled by 20 / ln(10): the float log is much cheaper than log10.
inline float level_db(float level, float floor) {
    return 8.685889638065037f * std::log(level > floor ? level : floor);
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
