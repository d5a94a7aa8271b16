#pragma once

// A reference true-peak meter that oversamples 32 times through long
// Kaiser-windowed sincs, and hard material for a true-peak limiter.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vireon::testing {

inline double peak_to_db(double linear) {
    return 20.0 * std::log10(std::max(linear, 1e-12));
}

// The reference meter, in double, silence on either side: the point halfway
// between two frames through a 4096-tap Kaiser-windowed sinc (beta 12), which
// passes nearly all of the band up to half the rate, then 16 points in each
// half interval through a 64-tap one (beta 9): 32 points per sample interval.
// Entry f is the peak of frame f and of the points between it and the frame
// before; the last entry, of the points after the last frame.
std::vector<double> reference_true_peak_per_frame(const std::vector<float>& samples,
                                                  int channels);

inline double reference_true_peak_db(const std::vector<float>& samples, int channels) {
    const std::vector<double> peaks = reference_true_peak_per_frame(samples, channels);
    return peak_to_db(peaks.empty() ? 0.0 : *std::max_element(peaks.begin(), peaks.end()));
}

// Material whose true peaks lie between the samples, an eighth of a second of
// each part at `rate`, half a second in all: a loud bright mix of clipped tones; a sine at a
// quarter of the rate at 45 degrees (every sample 3 dB under the peak); a hard-clipped square-ish
// tone; a tone near the top of the band, beating against a lower one. Full scale at gain 1; each
// part starts abruptly.
inline float inter_sample_peak_material(std::int64_t n, double rate, int channel) {
    const double t = static_cast<double>(n) / rate;
    const auto part = static_cast<int>(std::floor(t / 0.125)) % 4;
    const double c = channel;
    double v = 0.0;
    switch (part) {
    case 0: {
        const double swell = 0.6 + 0.5 * std::sin(2 * M_PI * 9.7 * t);
        v = swell *
            (1.6 * std::sin(2 * M_PI * 997.0 * t + c) + 0.6 * std::sin(2 * M_PI * 11025.3 * t) +
             0.4 * std::sin(2 * M_PI * 16001.7 * t + 2.0 * c) +
             0.3 * std::sin(2 * M_PI * 993.3 * t));
        v = std::clamp(v, -1.0, 1.0);
        break;
    }
    case 1:
        v = std::sin(M_PI / 2.0 * static_cast<double>(n) + M_PI / 4.0 + c * M_PI / 2.0);
        break;
    case 2:
        v = std::clamp(4.0 * std::sin(2 * M_PI * 2711.0 * t + c), -1.0, 1.0);
        break;
    default:
        v = 0.55 * std::sin(2 * M_PI * 0.43 * rate * t + c) + 0.5 * std::sin(2 * M_PI * 5000.0 * t);
        break;
    }
    return static_cast<float>(v);
}

} // namespace vireon::testing
