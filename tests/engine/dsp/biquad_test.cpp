/*
 * Renders one second of a unit sine through a filter and compares the settled output level with
 * the gain each coefficient formula should give at that frequency. The helper starts from fresh
 * state on each call, so no check depends on another.
 */
#include "engine/dsp/biquad.h"
#include "engine/dsp/dsp_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireon::engine::dsp {
namespace {

// Steady-state gain of a biquad at frequency f: RMS of a rendered sine.
double measured_gain(const BiquadCoefficients& c, double f, double fs) {
    BiquadState s;
    double energy = 0.0;
    const int n = static_cast<int>(fs);
    for (int i = 0; i < n; ++i) {
        const double y = s.process(c, std::sin(kTwoPi * f * i / fs));
        // The first half is left out so that the start-up transient has died away.
        if (i >= n / 2) energy += y * y;
    }
    // A sine of amplitude A has mean square A²/2, so doubling the mean gives A, which is the gain
    // for a unit input.
    return std::sqrt(2.0 * energy / (n - n / 2));
}

TEST(Biquad, CookbookShapesLandWhereAsked) {
    const double fs = 48000.0;
    EXPECT_NEAR(measured_gain(cookbook::peaking(1000, fs, 6.0, 1.0), 1000, fs), db_to_gain(6.0),
                0.01);
    EXPECT_NEAR(measured_gain(cookbook::peaking(1000, fs, 0.0, 1.0), 3000, fs), 1.0, 1e-6);
    EXPECT_NEAR(measured_gain(cookbook::low_shelf(200, fs, -12.0, 0.707), 30, fs),
                db_to_gain(-12.0), 0.01);
    EXPECT_NEAR(measured_gain(cookbook::high_shelf(5000, fs, 6.0, 0.707), 18000, fs),
                db_to_gain(6.0), 0.02);
    EXPECT_NEAR(measured_gain(cookbook::low_pass(1000, fs, 0.7071), 1000, fs), std::sqrt(0.5),
                0.01);
    // Three octaves above the corner, a second-order slope leaves about 1/64, or 0.016.
    EXPECT_LT(measured_gain(cookbook::low_pass(1000, fs, 0.7071), 8000, fs), 0.02);
    EXPECT_NEAR(measured_gain(cookbook::high_pass(1000, fs, 0.7071), 8000, fs), 1.0, 0.01);
    EXPECT_NEAR(measured_gain(cookbook::band_pass(1000, fs, 2.0), 1000, fs), 1.0, 0.01);
    EXPECT_LT(measured_gain(cookbook::notch(1000, fs, 2.0), 1000, fs), 0.01);
    EXPECT_NEAR(measured_gain(cookbook::all_pass(1000, fs, 0.7), 3000, fs), 1.0, 0.01);
}

} // namespace
} // namespace vireon::engine::dsp
