/*
 * Builds the repeatable signals that the analysis tests measure: sines, white and pink noise,
 * silence, and two signals joined end to end. Levels are given in dB and turned into amplitudes by
 * db_to_level, except in white_noise, which takes a plain level. The noise depends on nothing but
 * its seed, so expected readings stay the same from run to run.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vireon::services::testing {

// Interleaved test signals.
struct Signal {
    // Holds frames x channels values; channel c of frame f is at f * channels + c. Code that
    // changes one of the three must keep this true.
    std::vector<float> samples;
    size_t frames = 0;
    int channels = 1;
    double rate = 48000.0;
};

// Amplitude, not power: -20 dB gives 0.1 and -6 dB about 0.501.
inline double db_to_level(double db) {
    return std::pow(10.0, db / 20.0);
}

// The same sine on every channel; `channelGains` scales each channel.
inline Signal sine(double hz, double db, double seconds, double rate, int channels,
                   double phase = 0.0, std::vector<double> channelGains = {}) {
    Signal s;
    s.rate = rate;
    s.channels = channels;
    // Rounded rather than cut, so a product that lands just below a whole number does not lose a
    // frame.
    s.frames = static_cast<size_t>(std::llround(seconds * rate));
    s.samples.resize(s.frames * static_cast<size_t>(channels));
    const double amplitude = db_to_level(db);
    for (size_t f = 0; f < s.frames; ++f) {
        const double x =
            amplitude * std::sin(2.0 * std::numbers::pi * hz * double(f) / rate + phase);
        // A non-empty channelGains must have an entry for each channel, since it is indexed
        // without a check.
        for (int c = 0; c < channels; ++c)
            s.samples[f * size_t(channels) + size_t(c)] = static_cast<float>(
                x * (channelGains.empty() ? 1.0 : channelGains[static_cast<size_t>(c)]));
    }
    return s;
}

// Seeded white noise in [-level, level).
inline std::vector<float> white_noise(size_t count, double level, uint32_t seed) {
    std::vector<float> out(count);
    for (float& x : out) {
        // The unsigned 32-bit product wraps by definition, which gives the same sequence on every
        // platform.
        seed = seed * 1664525u + 1013904223u;
        // Dividing by 2^31 gives 0 up to just under 2, and taking 1 away centres the range on
        // zero.
        x = static_cast<float>(level * (seed / 2147483648.0 - 1.0));
    }
    return out;
}

// Seeded pink noise (Paul Kellett's economy filter over white noise), about
// `db` RMS, independent per channel.
inline Signal pink_noise(double db, double seconds, double rate, int channels, uint32_t seed) {
    Signal s;
    s.rate = rate;
    s.channels = channels;
    s.frames = static_cast<size_t>(std::llround(seconds * rate));
    s.samples.resize(s.frames * static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        const std::vector<float> white = white_noise(s.frames, 1.0, seed + uint32_t(c) * 7919u);
        // The filter's memory starts at zero for each channel, so nothing carries over from the
        // one before.
        double b0 = 0, b1 = 0, b2 = 0;
        const double gain = db_to_level(db) / 0.17;
        for (size_t f = 0; f < s.frames; ++f) {
            b0 = 0.99765 * b0 + white[f] * 0.0990460;
            b1 = 0.96300 * b1 + white[f] * 0.2965164;
            b2 = 0.57000 * b2 + white[f] * 1.0526913;
            s.samples[f * size_t(channels) + size_t(c)] =
                static_cast<float>(gain * (b0 + b1 + b2 + white[f] * 0.1848) * 0.25);
        }
    }
    return s;
}

// `a` followed by `b` (same rate and channels).
inline Signal join(Signal a, const Signal& b) {
    // `a` was taken by value, so the caller's signal keeps its length.
    a.samples.insert(a.samples.end(), b.samples.begin(), b.samples.end());
    a.frames += b.frames;
    return a;
}

inline Signal silence(double seconds, double rate, int channels) {
    Signal s;
    s.rate = rate;
    s.channels = channels;
    s.frames = static_cast<size_t>(std::llround(seconds * rate));
    s.samples.assign(s.frames * static_cast<size_t>(channels), 0.0f);
    return s;
}

} // namespace vireon::services::testing
