#pragma once

// Constants, decibels and smoothing coefficients shared by every device.
//
// Smoothing convention: a one-pole glide toward a target x moves by a fixed
// fraction of the remaining distance each sample,
//
//     y += step * (x - y),        0 < step <= 1,
//
// and every coefficient helper below returns that `step`. A step of 1 follows
// at once; a smaller step is slower. For a time constant of n samples the step
// is 1 - e^(-1/n): after n samples the glide has covered 63 % of the distance.

#include <cmath>
#include <numbers>

namespace vireon::engine::dsp {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr float kPiF = std::numbers::pi_v<float>;
inline constexpr float kTwoPiF = 2.0f * std::numbers::pi_v<float>;

// 10^(dB / 20).
inline float db_to_gain(float db) {
    return std::pow(10.0f, db / 20.0f);
}
inline double db_to_gain(double db) {
    return std::pow(10.0, db / 20.0);
}

// 10^(dB / 20) through exp: a fraction of the cost of pow, for gain computers
// that run per frame; within a few parts per million of db_to_gain.
inline float db_to_gain_fast(float db) {
    return std::exp(db * 0.11512925464970229f); // ln(10) / 20
}

// 20 log10(gain), with gains at or below `floor` read as the floor so that
// silence does not reach log(0).
inline double gain_to_db(double gain, double floor = 1e-10) {
    return 20.0 * std::log10(gain > floor ? gain : floor);
}

// The same in float through the natural log, which is much cheaper than
// log10 in the per-frame detectors.
inline float level_db(float level, float floor) {
    return 8.685889638065037f * std::log(level > floor ? level : floor); // 20 / ln(10)
}

// Step for a time constant of `samples` samples; 1 (follow at once) at or
// below one sample.
inline double smoothing_coefficient_samples(double samples) {
    return samples > 1.0 ? 1.0 - std::exp(-1.0 / samples) : 1.0;
}

// Step for a time constant in seconds at the given sample rate.
inline double smoothing_coefficient(double seconds, double sampleRate) {
    return smoothing_coefficient_samples(seconds * sampleRate);
}

// Step of a one-pole low-pass with its corner at `hz` (1 - e^(-2 pi f / fs)).
// A rate that is not positive reads as 48 kHz.
inline double one_pole_coefficient(double hz, double sampleRate) {
    if (!(sampleRate > 0.0)) sampleRate = 48000.0;
    return 1.0 - std::exp(-kTwoPi * hz / sampleRate);
}

} // namespace vireon::engine::dsp
