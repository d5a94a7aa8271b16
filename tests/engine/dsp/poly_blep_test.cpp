#include "engine/dsp/poly_blep.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireon::engine::dsp {
namespace {

TEST(PolyBlep, CorrectsOnlyTheSamplesBesideTheStep) {
    const double dt = 0.01;
    EXPECT_DOUBLE_EQ(poly_blep(0.0, dt), -1.0); // half the step, just after it
    EXPECT_DOUBLE_EQ(poly_blep(0.005, dt), -0.25);
    EXPECT_NEAR(poly_blep(0.995, dt), 0.25, 1e-12); // just before it
    EXPECT_DOUBLE_EQ(poly_blep(0.5, dt), 0.0);
    EXPECT_DOUBLE_EQ(poly_blep(dt, dt), 0.0);
    EXPECT_NEAR(poly_blep(1.0 - 1e-12, dt), 1.0, 1e-9);
}

TEST(PolyBlep, SmoothsASawIntoAContinuousRamp) {
    // Naive saw plus correction: the jump of 2 at the wrap is spread over the
    // two samples beside it.
    const double dt = 0.013;
    double worst = 0.0, worstNaive = 0.0, previous = 0.0, previousNaive = 0.0, phase = 0.7;
    for (int i = 0; i < 1000; ++i) {
        const double naive = 2.0 * phase - 1.0;
        const double y = naive - poly_blep(phase, dt);
        if (i > 0) {
            worst = std::max(worst, std::fabs(y - previous));
            worstNaive = std::max(worstNaive, std::fabs(naive - previousNaive));
        }
        previous = y;
        previousNaive = naive;
        phase += dt;
        if (phase >= 1.0) phase -= 1.0;
    }
    EXPECT_GT(worstNaive, 1.9);
    EXPECT_LT(worst, 1.55);
}

} // namespace
} // namespace vireon::engine::dsp
