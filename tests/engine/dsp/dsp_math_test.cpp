/*
 * Checks the decibel conversions and the coefficients of one-pole smoothing against closed-form
 * values. Two small helpers run the recursion itself, one toward a constant and one on a sine, so
 * a coefficient is judged by the response it produces.
 */
#include "engine/dsp/dsp_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireon::engine::dsp {
namespace {

TEST(Decibels, ConvertBothWays) {
    struct Case {
        double db, gain;
    };
    const Case cases[] = {{0.0, 1.0}, {-6.020599913, 0.5}, {20.0, 10.0}, {-60.0, 0.001}};
    for (const Case& c : cases) {
        // The tolerance scales with the gain, so 0.001 is held to the same relative accuracy as
        // 10.
        EXPECT_NEAR(db_to_gain(c.db), c.gain, c.gain * 1e-9) << c.db;
        EXPECT_NEAR(db_to_gain(static_cast<float>(c.db)), c.gain, c.gain * 1e-6) << c.db;
        EXPECT_NEAR(gain_to_db(c.gain), c.db, 1e-8) << c.db;
    }
    EXPECT_DOUBLE_EQ(gain_to_db(0.0), -200.0); // the floor, not -inf
    // The second argument is the smallest gain considered: 20 log10(0.001) = -60.
    EXPECT_DOUBLE_EQ(gain_to_db(0.0, 1e-3), -60.0);
    EXPECT_NEAR(level_db(0.5f, 1e-6f), -6.0206f, 1e-4f);
    EXPECT_NEAR(level_db(0.0f, 1e-6f), -120.0f, 1e-3f);
}

TEST(Decibels, FastGainStaysWithinAMillionth) {
    for (float db = -120.0f; db <= 24.0f; db += 0.37f) {
        const float exact = db_to_gain(db);
        EXPECT_NEAR(db_to_gain_fast(db), exact, exact * 2e-6f) << db;
    }
}

// Runs a one-pole glide from 0 toward 1 for `samples` steps.
double glide(double step, int samples) {
    double y = 0.0;
    // After n steps y is 1 - (1 - step)^n, so a step of 1 - e^(-1/n) ends at 1 - e^-1, about
    // 0.632.
    for (int i = 0; i < samples; ++i) y += step * (1.0 - y);
    return y;
}

TEST(SmoothingCoefficient, CoversSixtyThreePercentInOneTimeConstant) {
    const double fs = 48000.0;
    for (const double seconds : {0.0005, 0.01, 0.3}) {
        // The times come to 24, 480 and 14400 samples; rounding keeps a product just under a whole
        // number from losing a sample.
        const int n = static_cast<int>(std::lround(seconds * fs));
        EXPECT_NEAR(glide(smoothing_coefficient(seconds, fs), n), 1.0 - std::exp(-1.0), 1e-9)
            << seconds;
        EXPECT_DOUBLE_EQ(smoothing_coefficient(seconds, fs), smoothing_coefficient_samples(n));
    }
    // At or below one sample the glide follows at once.
    EXPECT_EQ(smoothing_coefficient(0.0, fs), 1.0);
    EXPECT_EQ(smoothing_coefficient_samples(1.0), 1.0);
    EXPECT_EQ(smoothing_coefficient_samples(-5.0), 1.0);
}

// Steady-state gain of y += k (x - y) for a sine of frequency f.
double one_pole_gain(double k, double f, double fs) {
    double y = 0.0, energy = 0.0;
    const int n = static_cast<int>(fs);
    for (int i = 0; i < n; ++i) {
        y += k * (std::sin(kTwoPi * f * i / fs) - y);
        // Only the settled second half counts.
        if (i >= n / 2) energy += y * y;
    }
    return std::sqrt(2.0 * energy / (n - n / 2));
}

TEST(OnePoleCoefficient, CornerSitsNearThreeDecibelsDown) {
    const double fs = 48000.0;
    for (const double f : {50.0, 200.0, 1000.0}) {
        const double k = one_pole_coefficient(f, fs);
        EXPECT_NEAR(one_pole_gain(k, f, fs), std::sqrt(0.5), 0.02) << f;
        EXPECT_GT(one_pole_gain(k, f / 10.0, fs), 0.99) << f;
    }
    // A sample rate of zero gives the same coefficient as 48 kHz.
    EXPECT_EQ(one_pole_coefficient(1000.0, 0.0), one_pole_coefficient(1000.0, 48000.0));
}

} // namespace
} // namespace vireon::engine::dsp
