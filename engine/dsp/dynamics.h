#pragma once

#include "engine/dsp/dsp_math.h"

namespace vireon::engine::dsp {

// Envelope followers. Their steps follow the smoothing convention of
// dsp_math.h: the fraction of the remaining distance covered per sample.

// Peak follower with instant attack: a level above the envelope replaces it,
// otherwise the envelope falls toward it by the release step.
inline float follow_peak(float envelope, float level, float releaseStep) {
    if (level > envelope) return level;
    return envelope + (level - envelope) * releaseStep;
}

// Attack/release follower: the attack step while the detector rises above
// the envelope, the release step while it falls.
inline float follow_attack_release(float envelope, float detector, float attackStep,
                                   float releaseStep) {
    const float step = detector > envelope ? attackStep : releaseStep;
    return envelope + (detector - envelope) * step;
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

// The master bus limiter: instant attack, a one-pole release (a longer time
// falls more slowly) and the gain law above, one gain per frame.
struct MasterLimiter {
    void setup(float thresholdDb, float ceilingDb, float releaseMs, double sampleRate) {
        threshold = db_to_gain(static_cast<double>(thresholdDb));
        ceiling = db_to_gain(static_cast<double>(ceilingDb));
        release = static_cast<float>(
            smoothing_coefficient(static_cast<double>(releaseMs) / 1000.0, sampleRate));
    }
    // Gain for a frame whose largest absolute sample is `peak`.
    float next_gain(float peak) {
        envelope = follow_peak(envelope, peak, release);
        return static_cast<float>(limiter_gain(envelope, threshold, ceiling));
    }

    double threshold = 1.0;
    double ceiling = 1.0;
    float release = 1.0f;
    float envelope = 0.0f;
};

} // namespace vireon::engine::dsp
