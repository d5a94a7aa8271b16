#include "tests/support/reference_true_peak.h"

// Kept out of the header: the test code compiles without optimisation under
// the sanitizers, and this loop is most of what several tests run.

namespace vireon::testing {

std::vector<double> reference_true_peak_per_frame(const std::vector<float>& samples,
                                                  int channels) {
    constexpr int kFactor = 32;
    constexpr int kReach = 32;
    constexpr double kBeta = 9.0;
    const auto bessel_i0 = [](double x) { return std::cyl_bessel_i(0.0, x); };
    std::vector<double> taps(static_cast<std::size_t>(kFactor * 2 * kReach));
    for (int p = 1; p < kFactor; ++p) {
        const double t = static_cast<double>(p) / kFactor;
        for (int k = 0; k < 2 * kReach; ++k) {
            // Tap k weighs x[n - kReach + 1 + k] for the point t past x[n].
            const double tau = t + kReach - 1 - k;
            const double r = tau / (kReach + 1.0);
            const double window =
                bessel_i0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / bessel_i0(kBeta);
            const double sinc = std::sin(M_PI * tau) / (M_PI * tau);
            taps[static_cast<std::size_t>(p * 2 * kReach + k)] = sinc * window;
        }
    }
    const std::size_t stride = static_cast<std::size_t>(channels);
    const std::size_t frames = samples.size() / stride;
    std::vector<double> peaks(frames + 1, 0.0);
    std::vector<double> padded(frames + 2 * kReach, 0.0);
    for (std::size_t c = 0; c < stride; ++c) {
        for (std::size_t n = 0; n < frames; ++n) {
            padded[n + kReach] = samples[n * stride + c];
            peaks[n] = std::max(peaks[n], std::fabs(padded[n + kReach]));
        }
        // Every interval from the silence before the first frame to the one after the last.
        for (std::size_t n = kReach - 1; n + kReach < padded.size(); ++n) {
            const double* x = padded.data() + n - kReach + 1;
            for (int p = 1; p < kFactor; ++p) {
                const double* tap = taps.data() + p * 2 * kReach;
                double sum = 0.0;
                for (int k = 0; k < 2 * kReach; ++k) sum += tap[k] * x[k];
                double& slot = peaks[n + 1 - kReach];
                slot = std::max(slot, std::fabs(sum));
            }
        }
    }
    return peaks;
}

} // namespace vireon::testing
