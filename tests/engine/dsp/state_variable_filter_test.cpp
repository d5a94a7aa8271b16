#include "engine/dsp/state_variable_filter.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vireon::engine::dsp
