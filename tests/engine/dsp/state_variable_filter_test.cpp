#include "engine/dsp/state_variable_filter.h"
#include "engine/dsp/xorshift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vireon::engine::dsp {
namespace {

// Steady-state amplitude of each output for a sine at `hz`.
StateVariableFilter::Outputs response(StateVariableFilter& f, double hz) {
    f.reset();
    StateVariableFilter::Outputs peak{0, 0, 0};
    const double rate = f.sample_rate();
    for (int i = 0; i < 48000; ++i) {
        const auto y = f.process(std::sin(kTwoPi * hz * i / rate));
        if (i < 24000) continue;
        peak.low = std::max(peak.low, std::fabs(y.low));
        peak.band = std::max(peak.band, std::fabs(y.band));
        peak.high = std::max(peak.high, std::fabs(y.high));
    }
    return peak;
}

TEST(StateVariableFilter, OutputsAtTheCutoffAndFarFromIt) {
    StateVariableFilter f;
    f.prepare(48000.0);
    const double k = 0.5; // Q = 2
    f.set(1000.0, k);
    const auto at = response(f, 1000.0);
    EXPECT_NEAR(at.low, 1.0 / k, 0.01);
    EXPECT_NEAR(at.high, 1.0 / k, 0.01);
    EXPECT_NEAR(at.band, 1.0 / k, 0.01); // all three outputs peak at Q = 1/k
    const auto low = response(f, 50.0);
    EXPECT_NEAR(low.low, 1.0, 0.01);
    EXPECT_LT(low.high, 0.01);
    const auto high = response(f, 15000.0);
    EXPECT_LT(high.low, 0.01);
    EXPECT_NEAR(high.high, 1.0, 0.02);
}

TEST(StateVariableFilter, ResetClearsTheIntegratorsAndTinyStatesFlushToZero) {
    StateVariableFilter f;
    f.prepare(44100.0);
    f.set(300.0, 1.0);
    std::vector<double> first;
    for (int i = 0; i < 64; ++i) first.push_back(f.process(i == 0 ? 1.0 : 0.0).low);
    for (int i = 0; i < 100; ++i) f.process(0.3);
    f.reset();
    for (int i = 0; i < 64; ++i) ASSERT_EQ(f.process(i == 0 ? 1.0 : 0.0).low, first[i]);
    // Decaying to silence reaches exact zeros rather than denormals.
    for (int i = 0; i < 200000; ++i) f.process(0.0);
    EXPECT_EQ(f.process(0.0).low, 0.0);
}

// The same filter with std::tan in its coefficients, as the reference.
struct ExactTanSvf {
    double rate, k = 2.0, a1 = 1.0, a2 = 0.0, a3 = 0.0, ic1 = 0.0, ic2 = 0.0;
    void set(double hz, double damping) {
        k = damping;
        const double g = std::tan(kPi * hz / rate);
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    StateVariableFilter::Outputs process(double x) {
        const double d = x - ic2;
        const double band = a1 * ic1 + a2 * d;
        const double low = ic2 + a2 * ic1 + a3 * d;
        ic1 = 2.0 * band - ic1;
        ic2 = 2.0 * low - ic2;
        return {low, band, x - k * band - low};
    }
};

// Noise through a cutoff swept every sample from 10 Hz to just under half the
// rate and back, at mild and strong resonance: the three outputs stay within a
// millionth of the exact-tan filter's peak over the whole sweep.
TEST(StateVariableFilter, PerSampleSweepMatchesTheExactTangent) {
    for (double k : {1.4, 0.04}) {
        SCOPED_TRACE(k);
        StateVariableFilter f;
        f.prepare(48000.0);
        ExactTanSvf exact{48000.0};
        Xorshift32 noise;
        double worst = 0.0, peak = 0.0;
        constexpr int kFrames = 96000;
        for (int i = 0; i < kFrames; ++i) {
            const double sweep = 1.0 - std::fabs(2.0 * i / kFrames - 1.0); // 0 .. 1 .. 0
            const double hz = 10.0 * std::pow(23999.0 / 10.0, sweep);
            f.set(hz, k);
            exact.set(hz, k);
            const double x = noise.next_bipolar();
            const auto y = f.process(x);
            const auto e = exact.process(x);
            ASSERT_TRUE(std::isfinite(y.low) && std::isfinite(y.band) && std::isfinite(y.high));
            worst = std::max({worst, std::fabs(y.low - e.low), std::fabs(y.band - e.band),
                              std::fabs(y.high - e.high)});
            peak = std::max({peak, std::fabs(e.low), std::fabs(e.band), std::fabs(e.high)});
        }
        EXPECT_GT(peak, 1.0);
        EXPECT_LT(worst, 1e-6 * peak);
    }
}

} // namespace
} // namespace vireon::engine::dsp
