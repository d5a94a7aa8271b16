#include "tests/support/reference_true_peak.h"

#include <cstring>

// Kept out of the header: the test code compiles without optimisation under
// the sanitizers, and this loop is most of what several tests run.

namespace vireon::testing {

namespace {

double reference_kaiser(double r, double beta) {
    const double inside = std::max(0.0, 1.0 - r * r);
    return std::cyl_bessel_i(0.0, beta * std::sqrt(inside)) / std::cyl_bessel_i(0.0, beta);
}

double reference_sinc(double x) {
    return x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
}

// The sum of taps[k] * x[k] over `count` (a multiple of 8) terms, in four
// running sums of two lanes each.
double reference_dot(const double* taps, const double* x, std::size_t count) {
    typedef double Lanes __attribute__((vector_size(16)));
    const auto load = [](const double* from) {
        Lanes v;
        std::memcpy(&v, from, sizeof v);
        return v;
    };
    Lanes a = {}, b = {}, c = {}, d = {};
    for (std::size_t k = 0; k < count; k += 8) {
        a += load(taps + k) * load(x + k);
        b += load(taps + k + 2) * load(x + k + 2);
        c += load(taps + k + 4) * load(x + k + 4);
        d += load(taps + k + 6) * load(x + k + 6);
    }
    const Lanes sum = (a + b) + (c + d);
    return sum[0] + sum[1];
}

} // namespace

std::vector<double> reference_true_peak_per_frame(const std::vector<float>& samples,
                                                  int channels) {
    // First the point halfway between every two frames, through a sinc so long
    // that it passes what lies just under half the rate (hard edges and noise
    // have much there, and their peaks between the samples build up from the
    // sinc's far taps); then 16 points in each half interval of that doubled
    // signal, whose band is the lower half of its own, through a short one.
    constexpr int kLongReach = 2048;
    constexpr double kLongBeta = 12.0;
    constexpr int kFactor = 16;
    constexpr int kReach = 32;
    constexpr double kBeta = 9.0;
    // Tap k weighs x[n - kLongReach + 1 + k] for the point halfway past x[n].
    std::vector<double> half(2 * kLongReach);
    double halfSum = 0.0;
    for (int k = 0; k < 2 * kLongReach; ++k) {
        const double tau = 0.5 + kLongReach - 1 - k;
        half[static_cast<std::size_t>(k)] =
            reference_sinc(tau) * reference_kaiser(tau / (kLongReach + 0.5), kLongBeta);
        halfSum += half[static_cast<std::size_t>(k)];
    }
    for (double& h : half) h /= halfSum;
    std::vector<double> taps(static_cast<std::size_t>(kFactor * 2 * kReach));
    for (int p = 1; p < kFactor; ++p) {
        const double t = static_cast<double>(p) / kFactor;
        for (int k = 0; k < 2 * kReach; ++k) {
            // Tap k weighs y[i - kReach + 1 + k] for the point t past y[i].
            const double tau = t + kReach - 1 - k;
            taps[static_cast<std::size_t>(p * 2 * kReach + k)] =
                reference_sinc(tau) * reference_kaiser(tau / (kReach + 1.0), kBeta);
        }
    }
    const std::size_t stride = static_cast<std::size_t>(channels);
    const std::size_t frames = samples.size() / stride;
    std::vector<double> peaks(frames + 1, 0.0);
    // Frames from -kMargin to frames + kMargin, and their halfway points.
    constexpr std::size_t kMargin = kReach / 2 + 2;
    const std::size_t pad = kLongReach + kMargin;
    std::vector<double> padded(frames + 2 * pad, 0.0);
    std::vector<double> doubled(2 * (frames + 2 * kMargin), 0.0);
    for (std::size_t c = 0; c < stride; ++c) {
        for (std::size_t n = 0; n < frames; ++n) {
            padded[n + pad] = samples[n * stride + c];
            peaks[n] = std::max(peaks[n], std::fabs(padded[n + pad]));
        }
        for (std::size_t j = 0; j < frames + 2 * kMargin; ++j) {
            const std::size_t n = j + pad - kMargin; // frame j - kMargin in `padded`
            doubled[2 * j] = padded[n];
            doubled[2 * j + 1] =
                reference_dot(half.data(), padded.data() + n - kLongReach + 1, 2 * kLongReach);
        }
        // Every interval from the silence before the first frame to the one after the last.
        for (std::size_t e = 0; e <= frames; ++e) {
            const std::size_t j = e + kMargin - 1; // the interval from frame e - 1
            double& slot = peaks[e];
            slot = std::max(slot, std::fabs(doubled[2 * j + 1]));
            for (std::size_t i = 2 * j; i <= 2 * j + 1; ++i) {
                const double* y = doubled.data() + i - kReach + 1;
                for (int p = 1; p < kFactor; ++p) {
                    const double* tap = taps.data() + p * 2 * kReach;
                    slot = std::max(slot, std::fabs(reference_dot(tap, y, 2 * kReach)));
                }
            }
        }
    }
    return peaks;
}

} // namespace vireon::testing
